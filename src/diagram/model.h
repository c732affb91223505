#pragma once
// The filter diagram as plain data: node and connection records, the node
// kinds with their sizes, port positions and wire curves, and the diagram
// record (DiagramState) that leaves and enters the editor.
//
// Records are JSON objects (ordered_json), so that a record read from a
// document keeps its keys in their order, keeps keys it does not know about,
// and keeps integers apart from reals: a restored record dumps back byte for
// byte.
//
// Node record keys: id ("n" and a number), type ("filter", "and", "or", "not",
// "result"), x, y (world position of the top-left corner), w, h, label,
// in_count (number of input ports), data (a filter's settings, else {}).
// Connection record keys: id ("c" and a number), src, src_p (0), dst, dst_p.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "filters/conditions.h"

namespace diagram {

using Json = nlohmann::ordered_json;
// The records, by the names the rest of the program knows them by.
using DiagramState = Json;       // {"version": 1, "nodes": [...], "conns": [...]}
using DiagramNode = Json;        // one entry of "nodes"
using DiagramConnection = Json;  // one entry of "conns"
using FilterNodeData = Json;     // a filter node's "data"

// Sizes in world units.
inline constexpr int FW = 192, FH = 98;  // filter node
inline constexpr int GW = 118, GH = 66;  // AND and OR gates
inline constexpr int NW = 118, NH = 56;  // NOT gate
inline constexpr int RW = 138, RH = 52;  // RESULT node
inline constexpr int HH = 26;            // header band of every node
inline constexpr int PR = 8;             // port radius
inline constexpr int SCROLL = 4000;      // world extent of the editor's drawing area

// The most input ports a node is drawn or restored with; a record read from a
// file may claim any number.
inline constexpr int kMaxInputCount = 100;

struct NodeKind {
  std::string_view type;
  int w, h, in_count;
  std::string_view title;  // the NICE title, also the label of a new gate
};

// The five kinds: filter, and, or, not, result.
const std::array<NodeKind, 5>& node_kinds();
const NodeKind* find_kind(std::string_view type);
// NICE: node type -> title ("[F] Filter", "[&] AND", "[|] OR", "[!] NOT",
// "[>] RESULT"); nullopt for another type.
std::optional<std::string_view> NICE(std::string_view type);

// A record that lacks what an operation needs.
class DiagramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key a record's id value stands for in a node map: a text as it is, an
// integer in decimal; nullopt for anything else.
std::optional<std::string> node_key(const Json& id);
// The node key that the field `field` of `rec` holds ("id", "src", "dst");
// nullopt when the field is missing or holds no key.
std::optional<std::string> key_field(const Json& rec, std::string_view field);

// Node records by id, in insertion order. Putting a record under an id that
// is there already replaces it at its place.
class NodeMap {
 public:
  using Entry = std::pair<std::string, Json>;

  Json& put(const std::string& id, Json node);
  Json* find(std::string_view id);
  const Json* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }
  std::optional<size_t> index_of(std::string_view id) const;
  void erase(std::string_view id);
  void clear();

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry& at(size_t i) { return entries_[i]; }
  const Entry& at(size_t i) const { return entries_[i]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

using ConnList = std::vector<DiagramConnection>;

// Field readers that name the record and the field when it is missing or of
// the wrong kind (DiagramError).
double num_field(const Json& rec, std::string_view key);
long long int_field(const Json& rec, std::string_view key);
const std::string& text_field(const Json& rec, std::string_view key);
// A value's truth as a settings flag: false, 0, "", [], {} and null are false.
using filters::truthy;
// A member of `rec` (an object) or nullptr.
const Json* member(const Json& rec, std::string_view key);

// The input ports a node is drawn and hit with: in_count kept within
// 0..kMaxInputCount.
long long drawn_inputs(const Json& n);

// Output port: the middle of the right edge (half height rounded down).
std::pair<double, double> _out_pos(const Json& n);
// Input port idx: the left edge divided into in_count + 1 equal parts; the
// middle of the left edge when in_count <= 0. `in_count` overrides the
// record's value when given (drawing clamps it).
std::pair<double, double> _in_pos(const Json& n, int idx, std::optional<long long> in_count = std::nullopt);

// A wire from (x1, y1) to (x2, y2): steps + 1 points of a cubic Bézier curve
// leaving the start to the right and entering the end from the left, as a
// flat x, y, x, y ... list. `flipped` swaps the control points. steps >= 1.
std::vector<double> _bezier_curve(double x1, double y1, double x2, double y2, int steps = 22,
                                  bool flipped = false);

// A diagram record made usable: node entries that are not objects, lack a
// usable id or have an unknown type are dropped; missing or mistyped x, y
// (0), w, h, label, in_count (from the kind table) and data ({}) are put
// right; in_count is kept within 0..kMaxInputCount; a later entry with an
// earlier id replaces it at its place. Connections that are not objects, name
// no node at either end or enter a port the node does not have are dropped;
// a mistyped src_p becomes 0; a connection without a text id, or with an id
// used before, gets a new one. Nothing is added that a sound record lacks.
struct SanitizedDiagram {
  bool ok = true;  // false: `state` is not a diagram record at all
  NodeMap nodes;
  ConnList conns;
  std::vector<std::string> notes;  // one line per repair or drop
};
SanitizedDiagram sanitize_diagram(const DiagramState& state);

// The gestures in progress, each from a press to its release; none while the
// mouse is at rest. Positions are world units unless said otherwise.
struct PendingWire {  // a wire being drawn from a port
  std::string src_nid;
  std::string src_type;  // "out" or "in"
  int src_p = 0;
  std::optional<long long> item;  // the temporary line on the canvas
  double x0 = 0, y0 = 0;          // the starting port
};
struct BoxSelection {  // a rubber band
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool append = false;  // Shift held at the press
  std::optional<long long> item;
};
struct NodeDrag {  // nodes being moved
  struct Start {
    std::string id;
    double x = 0, y = 0;
  };
  std::vector<Start> nodes;
  double mx = 0, my = 0;  // the pointer at the press
};
struct PanStart {  // a right-button pan: the press in widget pixels
  int sx = 0, sy = 0;
  // The wire under the pointer at the press; a click (no pan) deletes it.
  std::optional<std::string> wire;
};
// A press on a node that was selected already leaves the selection for a
// drag; a release without motion then decides: `nid` alone (no Shift), or
// `nid` out of the selection (Shift).
struct PendingClick {
  std::string nid;
  bool toggle = false;
};

// A port under a world point: node id, "out" or "in", port index.
struct PortHit {
  std::string nid;
  std::string kind;
  int index = 0;
  bool operator==(const PortHit&) const = default;
};

// The editor's graph: nodes, wires, the id counters, the selection and the
// gesture in progress.
class DiagramModel {
 public:
  NodeMap nodes;
  ConnList conns;
  long long _nid = 0;  // number of the last node id handed out
  long long _cid = 0;
  std::optional<std::string> _sel;  // the primary selection, shown in the properties panel
  std::set<std::string> _sel_set;   // every selected node
  std::optional<NodeDrag> _drag;
  std::optional<PendingWire> _wire;
  std::optional<PanStart> _pan;
  std::optional<BoxSelection> _box_sel;
  std::optional<PendingClick> _click_select_pending;

  // "n" / "c" and the next number; an id a restored record already uses is
  // passed over.
  std::string _new_nid();
  std::string _new_cid();

  // "f" and the smallest number i >= 1 that no filter node has as its label.
  std::string _filter_label() const;

  // Stores a new node of kind `type` with its top-left corner at (wx, wy):
  // the kind's size and inputs, a copy of `data` (an empty map when null or
  // empty), the first free filter label or the kind's title. Returns its id.
  // An unknown kind throws DiagramError, after the id counter has moved on.
  // Neither selects nor records anything.
  std::string _add_node(std::string_view type, double wx, double wy, const Json* data = nullptr);

  // Removes one node and every wire at either end of it, and the node from
  // the selection. RESULT is refused.
  enum class Deleted { no_such_node, refused_result, deleted };
  Deleted delete_node(std::string_view nid);
  // Removes the selected nodes but RESULT (with no multi-selection: the
  // primary one), with their wires; false when there was nothing to remove.
  // A selected RESULT node stays selected.
  bool delete_selected_nodes();

  // Without `append` the selection becomes `nid` alone (nothing for null);
  // with it, `nid` is toggled in or out of the set and the primary selection
  // is `nid` when it is in, else the first member left, or none.
  void _select(const std::optional<std::string>& nid, bool append = false);
  bool is_selected(std::string_view nid) const;

  // Whether a node of kind "result" is there.
  bool has_result() const;

  // The filter node that a typed expression names and the diagram lacks, one
  // per name, in a row at y 100 from x 80 in steps of 220, each with File
  // Type "pdf" settings and the name as label. Nothing for an empty text or
  // one that does not parse. Returns the new ids.
  std::vector<std::string> add_missing_filters(std::string_view expr);

  // The node under a world point: the one drawn on top (the last in node
  // order) whose rectangle, borders included, holds it.
  std::optional<std::string> _hit_node(double wx, double wy) const;
  // The port within PR + 4 world units of a world point, looking at the
  // nodes from the top one down: the output port first (RESULT has none),
  // then the inputs in order.
  std::optional<PortHit> _hit_port(double wx, double wy) const;

  // The diagram record of the graph: version 1, the nodes without "items",
  // the connections with exactly id, src, src_p (0 when absent), dst, dst_p.
  DiagramState _diagram_dump() const;

  // Replaces the graph with the one in `state`, repaired as
  // sanitize_diagram does; every node gets "items" [] and every connection
  // "item" null; the counters end at the largest numbered ids ("n7", "c10");
  // the selection and a rubber band in progress are dropped.
  // When `state` is not a diagram record the graph stays as it was and ok is
  // false. Never throws for the contents of `state`.
  struct Restored {
    bool ok = true;
    std::vector<std::string> notes;
  };
  Restored _restore_diagram(const DiagramState& state);
};

// Where a palette button puts a new node's top-left corner: the world point
// (cx, cy) at the centre of the view, moved by (nid mod 6) * 28 - 70 on both
// axes, where nid is the node counter before the new id is taken.
std::pair<double, double> palette_position(double cx, double cy, long long nid);

}  // namespace diagram
