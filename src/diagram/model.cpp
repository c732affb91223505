/*
 * Holds the diagram's records and moves them in and out of the editor. An incoming record is first
 * repaired into a separate copy, nodes before connections because a wire is checked against the
 * nodes that survived, and only then replaces the live graph. The dump goes the other way and
 * leaves the canvas-only keys behind. Field access comes in two strengths: a lookup that answers
 * with null, used where damage is expected, and strict readers that throw, used by the geometry
 * and after a value has been checked. The node map keeps a list for order and an index for lookup,
 * which must change together.
 */
#include "diagram/model.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace diagram {
namespace {

constexpr std::array<NodeKind, 5> kKinds{{
    {"filter", FW, FH, 0, "[F] Filter"},
    {"and", GW, GH, 2, "[&] AND"},
    {"or", GW, GH, 2, "[|] OR"},
    {"not", NW, NH, 1, "[!] NOT"},
    {"result", RW, RH, 1, "[>] RESULT"},
}};

// Ids beyond this are still kept; they only stop raising the counters, which
// would otherwise overflow.
constexpr long long kIdNumberCap = 1'000'000'000'000'000LL;

std::string what_record(const Json& rec) {
  if (rec.is_object()) {
    const auto it = rec.find("id");
    if (it != rec.end() && it->is_string()) return "\"" + it->get<std::string>() + "\"";
    if (it != rec.end() && it->is_number_integer()) return it->dump();
  }
  return "without id";
}

// The strict readers dereference their pointer right after this call, so it must not return.
[[noreturn]] void missing(const Json& rec, std::string_view key, std::string_view kind) {
  throw DiagramError("Damaged diagram: record " + what_record(rec) + " has no " + std::string(kind) + " \"" +
                     std::string(key) + "\"");
}

// The number after `prefix` when `id` is the prefix and one or more decimal
// digits; nullopt otherwise.
std::optional<long long> id_number(const Json& id, char prefix) {
  if (!id.is_string()) return std::nullopt;
  const std::string& s = id.get_ref<const std::string&>();
  // The prefix alone is no numbered id, so at least one digit is required. Leading zeros are
  // accepted: "n007" gives 7.
  if (s.size() < 2 || s[0] != prefix) return std::nullopt;
  long long n = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // Capping at each digit keeps the next step in range: from the cap, n * 10 plus a digit is at
    // most 10^16 + 9, however long the id is.
    n = std::min(kIdNumberCap, n * 10 + (s[i] - '0'));
  }
  return n;
}

// The entries of the list `key` of `state` that are records, each with the
// name notes give it ("node 3"); the others, and a `key` that is no list, are
// noted and passed over.
std::vector<std::pair<std::string, const Json*>> records_of(const Json& state, const char* key, const char* what,
                                                            std::vector<std::string>& notes) {
  // The pointers lead into `state`, which must outlive the returned list.
  std::vector<std::pair<std::string, const Json*>> out;
  const Json* list = member(state, key);
  // A missing list counts as an empty one and leaves no note.
  if (!list) return out;
  if (!list->is_array()) {
    notes.push_back("\"" + std::string(key) + "\" is not a list: none restored");
    return out;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    std::string where = std::string(what) + " " + std::to_string(i);
    if ((*list)[i].is_object())
      out.emplace_back(std::move(where), &(*list)[i]);
    else
      notes.push_back(where + " is not a record: dropped");
  }
  return out;
}

// "f" and the smallest number that no filter label in `nodes` uses.
std::string free_filter_label(const NodeMap& nodes) {
  // Labels f1 and f3 give f2. Only text labels of filters count, so a gate labelled "f1" does not
  // block that name.
  std::unordered_set<std::string> used;
  for (const auto& [id, n] : nodes)
    if (const Json* t = member(n, "type"); t && *t == "filter")
      if (const Json* l = member(n, "label"); l && l->is_string()) used.insert(l->get<std::string>());
  for (long long i = 1;; ++i)
    if (std::string cand = "f" + std::to_string(i); !used.contains(cand)) return cand;
}

}  // namespace

const std::array<NodeKind, 5>& node_kinds() { return kKinds; }

const NodeKind* find_kind(std::string_view type) {
  for (const NodeKind& k : kKinds)
    if (k.type == type) return &k;
  return nullptr;
}

std::optional<std::string_view> NICE(std::string_view type) {
  if (const NodeKind* k = find_kind(type)) return k->title;
  return std::nullopt;
}

std::optional<std::string> node_key(const Json& id) {
  // The integer 3 and the text "3" give the same key, so records using either form refer to the
  // same node.
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return id.dump();
  return std::nullopt;
}

std::optional<std::string> key_field(const Json& rec, std::string_view field) {
  const Json* v = member(rec, field);
  return v ? node_key(*v) : std::nullopt;
}

// ------------------------------------------------------------------ NodeMap

Json& NodeMap::put(const std::string& id, Json node) {
  // A replaced record keeps its position, so the index needs no change. The returned reference
  // lasts only until the map's entries change, since adding one may move the storage.
  if (const auto it = index_.find(id); it != index_.end()) {
    Json& slot = entries_[it->second].second;
    slot = std::move(node);
    return slot;
  }
  index_.emplace(id, entries_.size());
  entries_.emplace_back(id, std::move(node));
  return entries_.back().second;
}

std::optional<size_t> NodeMap::index_of(std::string_view id) const {
  const auto it = index_.find(std::string(id));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

Json* NodeMap::find(std::string_view id) {
  const auto i = index_of(id);
  return i ? &entries_[*i].second : nullptr;
}

const Json* NodeMap::find(std::string_view id) const {
  const auto i = index_of(id);
  return i ? &entries_[*i].second : nullptr;
}

void NodeMap::erase(std::string_view id) {
  const auto i = index_of(id);
  if (!i) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*i));
  // Every entry behind the removed one has moved down by one, so the index is rebuilt. `id` is not
  // read after the removal and may therefore be a view of the removed entry's own key.
  index_.clear();
  for (size_t k = 0; k < entries_.size(); ++k) index_.emplace(entries_[k].first, k);
}

void NodeMap::clear() {
  entries_.clear();
  index_.clear();
}

// ------------------------------------------------------------------ fields

const Json* member(const Json& rec, std::string_view key) {
  // Records from a document can be any JSON value; one that is not an object simply has no
  // members.
  if (!rec.is_object()) return nullptr;
  const auto it = rec.find(key);
  return it == rec.end() ? nullptr : &*it;
}

double num_field(const Json& rec, std::string_view key) {
  const Json* v = member(rec, key);
  if (!v || !v->is_number()) missing(rec, key, "number");
  return v->get<double>();
}

long long int_field(const Json& rec, std::string_view key) {
  const Json* v = member(rec, key);
  // A real such as 2.0 is refused as well; only values stored as integers pass.
  if (!v || !v->is_number_integer()) missing(rec, key, "whole number");
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // Values above the signed range become INT64_MAX. A plain conversion could turn a huge
    // in_count negative and slip past the upper limit.
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<long long>(u);
  }
  return v->get<long long>();
}

const std::string& text_field(const Json& rec, std::string_view key) {
  const Json* v = member(rec, key);
  if (!v || !v->is_string()) missing(rec, key, "text");
  return v->get_ref<const std::string&>();
}

// ------------------------------------------------------------------ geometry

std::pair<double, double> _out_pos(const Json& n) {
  // A filter node at (100, 50), 192 by 98, has its output at (292, 99).
  return {num_field(n, "x") + num_field(n, "w"), num_field(n, "y") + std::floor(num_field(n, "h") / 2)};
}

long long drawn_inputs(const Json& n) { return std::clamp<long long>(int_field(n, "in_count"), 0, kMaxInputCount); }

std::pair<double, double> _in_pos(const Json& n, int idx, std::optional<long long> in_count) {
  const long long k = in_count ? *in_count : int_field(n, "in_count");
  const double x = num_field(n, "x"), y = num_field(n, "y"), h = num_field(n, "h");
  if (k <= 0) return {x, y + std::floor(h / 2)};
  // idx counts from 0. An AND gate 66 high with two inputs has a gap of 22, which puts its ports
  // 22 and 44 below the top. The gap is not rounded, unlike the midpoint used for a node without
  // inputs.
  const double gap = h / static_cast<double>(k + 1);
  return {x, y + gap * (idx + 1)};
}

std::vector<double> _bezier_curve(double x1, double y1, double x2, double y2, int steps, bool flipped) {
  if (steps < 1) steps = 1;
  // The control points lie 45 percent of the horizontal distance away, but at least 55, so short
  // or backward wires still bend outwards. A distance of 200 gives 90; a distance of 100 gives 55
  // instead of 45.
  const double m = std::max(55.0, std::abs(x2 - x1) * 0.45);
  double cx1 = x1 + m, cy1 = y1, cx2 = x2 - m, cy2 = y2;
  // Only the control points change places; the curve still runs from the first end to the second.
  if (flipped) {
    std::swap(cx1, cx2);
    std::swap(cy1, cy2);
  }
  std::vector<double> out;
  out.reserve(2 * static_cast<size_t>(steps + 1));
  for (int i = 0; i <= steps; ++i) {
    // At t = 0 and t = 1 a single weight is 1 and the others are 0, so the curve meets both ports
    // exactly. The default 22 steps give 23 points, or 46 numbers.
    const double t = static_cast<double>(i) / steps, mt = 1 - t;
    const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
    out.push_back(a * x1 + b * cx1 + c * cx2 + d * x2);
    out.push_back(a * y1 + b * cy1 + c * cy2 + d * y2);
  }
  return out;
}

// ------------------------------------------------------------------ records

SanitizedDiagram sanitize_diagram(const DiagramState& state) {
  SanitizedDiagram out;
  if (!state.is_object()) {
    out.ok = false;
    out.notes.push_back("not a diagram record");
    return out;
  }
  // Naming waits until all nodes are read, because a later entry may already use the label that
  // looks free now.
  std::vector<std::string> unlabelled;  // filter nodes that get a free label at the end
  for (const auto& [where, entry_ptr] : records_of(state, "nodes", "node", out.notes)) {
    const Json& entry = *entry_ptr;
    const std::optional<std::string> key = key_field(entry, "id");
    if (!key) {
      out.notes.push_back(where + " has no usable id: dropped");
      continue;
    }
    const Json* type = member(entry, "type");
    const NodeKind* kind = type && type->is_string() ? find_kind(type->get_ref<const std::string&>()) : nullptr;
    if (!kind) {
      out.notes.push_back("node " + *key + " has no known type: dropped");
      continue;
    }
    // Repairs go into a copy, which also carries along keys this code does not know.
    Json n = entry;
    const auto fix = [&](const char* field, Json value) {
      // The note is written first because the next line moves the value away.
      out.notes.push_back("node " + *key + ": \"" + field + "\" set to " + value.dump());
      n[field] = std::move(value);
    };
    for (const char* f : {"x", "y"})
      if (const Json* v = member(n, f); !v || !v->is_number()) fix(f, 0);
    if (const Json* v = member(n, "w"); !v || !v->is_number()) fix("w", kind->w);
    if (const Json* v = member(n, "h"); !v || !v->is_number()) fix("h", kind->h);
    if (const Json* v = member(n, "label"); !v || !v->is_string()) {
      if (kind->type == "filter") {
        // The null also keeps this node out of the used labels until it is named.
        n["label"] = nullptr;  // keeps the key's place; named below
        unlabelled.push_back(*key);
      } else {
        fix("label", std::string(kind->title));
      }
    }
    if (const Json* v = member(n, "in_count"); !v || !v->is_number_integer()) {
      fix("in_count", kind->in_count);
    } else {
      // An integer of the wrong size is pulled to the nearest limit rather than reset to the
      // kind's default: 250 becomes 100 and -3 becomes 0.
      const long long k = int_field(n, "in_count");
      if (k < 0 || k > kMaxInputCount) fix("in_count", std::clamp<long long>(k, 0, kMaxInputCount));
    }
    if (const Json* v = member(n, "data"); !v || !v->is_object()) fix("data", Json::object());
    out.nodes.put(*key, std::move(n));
  }
  for (const std::string& key : unlabelled)
    if (Json* n = out.nodes.find(key); n && !(*n)["label"].is_string()) {
      const std::string label = free_filter_label(out.nodes);
      out.notes.push_back("node " + key + ": \"label\" set to \"" + label + "\"");
      (*n)["label"] = label;
    }

  std::unordered_set<std::string> conn_ids;
  std::vector<size_t> renumber;
  for (const auto& [where, entry_ptr] : records_of(state, "conns", "connection", out.notes)) {
    const Json& entry = *entry_ptr;
    const std::optional<std::string> s = key_field(entry, "src");
    const std::optional<std::string> d = key_field(entry, "dst");
    const Json* dst_node = d ? out.nodes.find(*d) : nullptr;
    if (!s || !out.nodes.contains(*s) || !dst_node) {
      out.notes.push_back(where + " leads to no node: dropped");
      continue;
    }
    const Json* port = member(entry, "dst_p");
    // Ports count from 0 to in_count - 1, using the repaired in_count. The type test comes first
    // because int_field throws on anything but an integer.
    if (!port || !port->is_number_integer() || int_field(entry, "dst_p") < 0 ||
        int_field(entry, "dst_p") >= int_field(*dst_node, "in_count")) {
      out.notes.push_back(where + " enters no input port of " + *d + ": dropped");
      continue;
    }
    Json c = entry;
    // A missing src_p is left missing here; the dump fills it in.
    if (const Json* sp = member(c, "src_p"); sp && !sp->is_number_integer()) c["src_p"] = 0;
    const Json* id = member(c, "id");
    // The first connection with an id keeps it and later ones are renumbered. The size before the
    // push is the index this connection is about to get.
    if (!id || !id->is_string() || !conn_ids.insert(id->get<std::string>()).second)
      renumber.push_back(out.conns.size());
    out.conns.push_back(std::move(c));
  }
  // New ids come after every numbered id the record holds.
  long long max_c = 0;
  for (const Json& c : out.conns)
    if (const auto n = id_number(c["id"], 'c')) max_c = std::max(max_c, *n);
  for (size_t i : renumber) {
    std::string id;
    // The counter alone is not enough: ids beyond the cap do not raise it fully, so each candidate
    // is also checked against the ids in use. Adding the new id below keeps the following ones
    // apart.
    do id = "c" + std::to_string(++max_c);
    while (conn_ids.contains(id));
    conn_ids.insert(id);
    out.notes.push_back("connection " + std::to_string(i) + " given the id \"" + id + "\"");
    out.conns[i]["id"] = id;
  }
  return out;
}

std::string DiagramModel::_new_nid() {
  // The counter moves on even when a candidate is taken, so a skipped number is not tried again.
  for (;;)
    if (std::string id = "n" + std::to_string(++_nid); !nodes.contains(id)) return id;
}

std::string DiagramModel::_filter_label() const { return free_filter_label(nodes); }

std::string DiagramModel::_new_cid() {
  // The ids in use are gathered once per call, so passing over several taken numbers does not scan
  // the connections again.
  std::unordered_set<std::string> used;
  for (const Json& c : conns)
    if (const Json* id = member(c, "id"); id && id->is_string()) used.insert(id->get<std::string>());
  for (;;)
    if (std::string id = "c" + std::to_string(++_cid); !used.contains(id)) return id;
}

DiagramState DiagramModel::_diagram_dump() const {
  Json out = Json::object();
  out["version"] = 1;
  Json& ns = out["nodes"] = Json::array();
  for (const auto& [id, n] : nodes) {
    Json entry = Json::object();
    // "items" belongs to the canvas and is set anew on restore; the other keys are copied in their
    // order, unknown ones included.
    for (auto it = n.begin(); it != n.end(); ++it)
      if (it.key() != "items") entry[it.key()] = it.value();
    ns.push_back(std::move(entry));
  }
  // Adding a key to an ordered_json may move its members, so `ns` must not be used from here on.
  Json& cs = out["conns"] = Json::array();
  for (const Json& c : conns) {
    Json entry = Json::object();
    for (const char* key : {"id", "src", "src_p", "dst", "dst_p"}) {
      const Json* v = member(c, key);
      // Missing keys are written as null, except src_p, which becomes 0.
      entry[key] = v ? *v : (std::string_view(key) == "src_p" ? Json(0) : Json());
    }
    cs.push_back(std::move(entry));
  }
  return out;
}

DiagramModel::Restored DiagramModel::_restore_diagram(const DiagramState& state) {
  SanitizedDiagram s = sanitize_diagram(state);
  // This return comes before any member is touched, which is what leaves the present graph intact
  // on failure.
  if (!s.ok) return {false, std::move(s.notes)};
  long long max_n = 0, max_c = 0;
  for (auto& [id, n] : s.nodes) {
    n["items"] = Json::array();
    // Only text ids such as "n7" raise the counter; an integer id 7 does not. With no numbered id
    // the counter ends at 0, and the next new node is n1.
    if (const auto k = id_number(n["id"], 'n')) max_n = std::max(max_n, *k);
  }
  for (Json& c : s.conns) {
    c["item"] = nullptr;
    if (const auto k = id_number(c["id"], 'c')) max_c = std::max(max_c, *k);
  }
  // The live graph is replaced only after both loops have prepared the copy, so records and
  // counters match.
  nodes = std::move(s.nodes);
  conns = std::move(s.conns);
  _nid = max_n;
  _cid = max_c;
  // The selection and the band refer to the old graph, whose ids may be gone or name other nodes
  // now.
  _sel.reset();
  _sel_set.clear();
  _box_sel.reset();
  return {true, std::move(s.notes)};
}

}  // namespace diagram
