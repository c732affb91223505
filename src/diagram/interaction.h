#pragma once
// The mouse on the diagram, decided on world points without a window: what a
// left press starts (a wire from a port, a drag of nodes, a rubber band),
// what each motion changes and what the release makes of it; the wire rules;
// the right button's click or pan; gate inputs and wire deletion; the node
// context menu's entries.
//
// Each press makes exactly one decision. A press on a node that is already
// selected keeps the selection (so that all of it can be dragged); a release
// without motion then narrows it to that node, or with Shift takes the node
// out of it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagram/model.h"

namespace diagram {

// A right press and release closer than this on both axes, in widget
// pixels, are a click; farther apart, a pan.
inline constexpr int kClickTolerance = 6;
// A gate grows by this much per input port, and keeps at least this many.
inline constexpr int kInputStep = 18;
inline constexpr int kMinGateInputs = 2;
// The rubber band's outline, fixed in every theme.
inline constexpr const char* kBandColour = "#58a6ff";
// The hover ring's colour when the theme has no "success" colour.
inline constexpr const char* kRingFallback = "#16825d";

// Canvas sizes of the gesture items at zoom z: the band's outline,
// the temporary wire, the hover ring's outline and radius.
struct GestureSizes {
  int band_width;   // max(1, floor(1.5 z))
  int wire_width;   // max(1, floor(2 z))
  int ring_width;   // max(2, floor(3 z))
  int ring_radius;  // max(8, floor(10 z))
};
GestureSizes gesture_sizes(double z);

// ------------------------------------------------------------------ left button

struct LeftPress {
  enum class Kind { wire, drag, band };
  Kind kind = Kind::band;
  bool selection_changed = false;
};
// A left press at a world point, Shift held or not. A port starts a wire
// (its node selected, toggled with Shift); a node's body starts a drag of the
// selection when the node is in it, else of the node (selected, or toggled
// in with Shift); anything else starts a rubber band and leaves the
// selection. `item_node` is the node whose drawn item is under the pointer,
// for a press on a part of it outside its rectangle (its shadow). Any
// gesture left over from an earlier press is dropped.
LeftPress left_press(DiagramModel& m, double wx, double wy, bool shift,
                     const std::optional<std::string>& item_node = std::nullopt);

// What a motion with the left button held changed.
struct LeftMotion {
  enum class Kind { none, drag, band, wire };
  Kind kind = Kind::none;
  std::vector<std::string> moved;  // drag: the nodes that moved (those still there)
  // wire: the temporary wire from its port to the pointer, and the centre of
  // the hover ring when the pointer is on a port it may end at (world units).
  std::vector<double> curve;
  std::optional<std::pair<double, double>> ring;
};
// Dragged nodes go to their press positions plus the pointer's way since the
// press; a band stretches to the pointer; a wire follows it.
LeftMotion left_motion(DiagramModel& m, double wx, double wy);

struct LeftRelease {
  enum class Kind { none, wire, band, drag };
  Kind kind = Kind::none;
  bool changed = false;            // a wire was made, or nodes were moved: one history step
  bool selection_changed = false;  // the band's selection, or a pending click applied
};
// Ends the gesture at a world point: a wire is made when the rules allow it;
// a band selects every node it touches (replacing the selection, or adding to
// it when Shift was held at the press); a drag that moved nothing applies the
// pending click.
LeftRelease left_release(DiagramModel& m, double wx, double wy);

// Whether a wire started at `from` may end at the port `to`: an output to an
// input or an input to an output, of two different nodes. Whether the input
// is fed already is not looked at (the hover ring shows over it).
bool valid_target(const PendingWire& from, const PortHit& to);
// The wire `from` makes when dropped on `to`, stored output to input; nullopt
// when the rules refuse it: ports of one kind, one node, or an input that a
// wire feeds already (an existing wire is never replaced). Not added.
std::optional<DiagramConnection> wire_for(const DiagramModel& m, const PendingWire& from, const PortHit& to);
// The wire record starting at the port `hit` of `m`.
PendingWire wire_from(const DiagramModel& m, const PortHit& hit);

// The nodes a band between two corners touches, in node order: a node counts
// when its rectangle and the band's overlap or meet (borders included).
std::vector<std::string> band_hits(const NodeMap& nodes, double x0, double y0, double x1, double y1);

// ------------------------------------------------------------------ right button

// A right press in widget pixels: a pan starts; `wire` is the wire drawn
// under the pointer, if any.
void right_press(DiagramModel& m, int x, int y, std::optional<std::string> wire);
struct RightRelease {
  bool click = false;               // released within kClickTolerance of the press
  std::optional<std::string> wire;  // a click's wire, to delete
};
// Ends the pan. A release without a pan in progress is no click.
RightRelease right_release(DiagramModel& m, int x, int y);

// ------------------------------------------------------------------ edits

// One more input port on node `nid` (18 taller): false when there is no such
// node. Neither the kind nor a limit is looked at.
bool add_input_port(DiagramModel& m, const std::string& nid);
// The lowest input port of `nid` goes, with the wire into it; false (and
// nothing changes) for a node with two inputs or fewer.
bool remove_input_port(DiagramModel& m, const std::string& nid);
// Removes the wire with id `cid`; false when there is none.
bool delete_conn(DiagramModel& m, const std::string& cid);

// The entries of a node's context menu, in order.
struct MenuEntry {
  enum class Action { delete_node, add_input, remove_input };
  std::string label;
  Action action;
};
// "Delete  [<label>]" for every node; AND and OR add "+ Add input port", and
// with three inputs or more "- Remove last input".
std::vector<MenuEntry> context_entries(const Json& node);

}  // namespace diagram
