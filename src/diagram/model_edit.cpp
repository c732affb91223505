// Editing the graph: adding and deleting nodes, the selection, filter nodes
// for the names of a typed expression, hit tests and palette placement.

#include <algorithm>
#include <unordered_set>

#include "diagram/model.h"
#include "filters/logic.h"

namespace diagram {
namespace {

bool is_result(const Json& n) {
  const Json* t = member(n, "type");
  return t && *t == "result";
}

bool within(double wx, double wy, std::pair<double, double> port) {
  // The hit circle reaches 4 world units past the port radius PR, and comparing squared distances
  // spares a square root. A point exactly on the rim still counts.
  const double dx = wx - port.first, dy = wy - port.second, r = PR + 4;
  return dx * dx + dy * dy <= r * r;
}

// The connections that neither start nor end at a node of `gone`, in order.
void drop_wires(ConnList& conns, const std::unordered_set<std::string>& gone) {
  // A connection whose src or dst can't be read as a key is kept, unless its other end names a
  // node in `gone`.
  std::erase_if(conns, [&](const Json& c) {
    const auto s = key_field(c, "src"), d = key_field(c, "dst");
    return (s && gone.contains(*s)) || (d && gone.contains(*d));
  });
}

}  // namespace

std::string DiagramModel::_add_node(std::string_view type, double wx, double wy, const Json* data) {
  const std::string nid = _new_nid();
  const NodeKind* kind = find_kind(type);
  if (!kind) throw DiagramError("Unknown node type \"" + std::string(type) + "\"");
  Json n = Json::object();
  n["id"] = nid;
  n["type"] = std::string(type);
  n["x"] = wx;
  n["y"] = wy;
  n["w"] = kind->w;
  n["h"] = kind->h;
  n["label"] = kind->type == "filter" ? _filter_label() : std::string(kind->title);
  n["in_count"] = kind->in_count;
  // A null pointer, a non-object and an empty object all end as a fresh empty object. A node made
  // here therefore always carries a map in "data", which the painter demands of filter nodes.
  n["data"] = data && data->is_object() && !data->empty() ? *data : Json::object();
  n["items"] = Json::array();
  nodes.put(nid, std::move(n));
  return nid;
}

DiagramModel::Deleted DiagramModel::delete_node(std::string_view nid) {
  const Json* n = nodes.find(nid);
  if (!n) return Deleted::no_such_node;
  if (is_result(*n)) return Deleted::refused_result;
  // The caller's view may point into the stored key or into _sel, and both can vanish below, so
  // the id is copied first.
  const std::string id(nid);
  drop_wires(conns, {id});
  nodes.erase(id);
  if (_sel == id) _sel.reset();
  _sel_set.erase(id);
  return Deleted::deleted;
}

// Collects the ids before erasing anything, because the loop below shrinks _sel_set. RESULT nodes
// and ids without a node are passed over and stay selected. The single selection _sel is consulted
// only when the set yields nothing deletable.
bool DiagramModel::delete_selected_nodes() {
  std::unordered_set<std::string> ids;
  for (const std::string& id : _sel_set)
    if (const Json* n = nodes.find(id); n && !is_result(*n)) ids.insert(id);
  if (ids.empty() && _sel)
    if (const Json* n = nodes.find(*_sel); n && !is_result(*n)) ids.insert(*_sel);
  if (ids.empty()) return false;
  drop_wires(conns, ids);
  for (const std::string& id : ids) {
    nodes.erase(id);
    _sel_set.erase(id);
  }
  if (_sel && ids.contains(*_sel)) _sel.reset();
  return true;
}

// Without append, the selection is replaced. With append, nid is toggled: with a and b selected,
// appending a leaves b in the set and makes b the current one.
void DiagramModel::_select(const std::optional<std::string>& nid, bool append) {
  if (!append) {
    _sel = nid;
    _sel_set.clear();
    if (nid && nodes.contains(*nid)) _sel_set.insert(*nid);
    return;
  }
  // erase returns 0 when the id was not in the set, and only then is it inserted.
  if (nid && !_sel_set.erase(*nid)) _sel_set.insert(*nid);
  if (nid && _sel_set.contains(*nid))
    _sel = nid;
  else
    _sel = _sel_set.empty() ? std::nullopt : std::optional<std::string>(*_sel_set.begin());
}

bool DiagramModel::is_selected(std::string_view nid) const {
  return (_sel && *_sel == nid) || _sel_set.contains(std::string(nid));
}

bool DiagramModel::has_result() const {
  return std::any_of(nodes.begin(), nodes.end(), [](const NodeMap::Entry& e) { return is_result(e.second); });
}

std::vector<std::string> DiagramModel::add_missing_filters(std::string_view expr) {
  std::vector<std::string> names;
  try {
    names = filters::_walk_names(filters::_parse(filters::_tokenize(expr)));
  } catch (const std::exception&) {
    return {};
  }
  // Holds the labels of existing filters and also each name handled below, so a name used twice in
  // the expression gets one node.
  std::unordered_set<std::string> known;
  for (const auto& [id, n] : nodes)
    if (const Json* t = member(n, "type"); t && *t == "filter")
      if (const Json* l = member(n, "label"); l && l->is_string()) known.insert(l->get<std::string>());
  std::vector<std::string> added;
  double x = 80;
  for (const std::string& name : names) {
    if (!known.insert(name).second) continue;
    const Json data = {{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}};
    // _add_node gives the filter a generated label, which is then overwritten with the name from
    // the expression.
    const std::string id = _add_node("filter", x, 100, &data);
    (*nodes.find(id))["label"] = name;
    added.push_back(id);
    // Only added nodes move the position on, so they stand in a row at x = 80, 300, 520.
    x += 220;
  }
  return added;
}

std::optional<std::string> DiagramModel::_hit_node(double wx, double wy) const {
  // Walks backwards because later nodes are painted over earlier ones, so the topmost node under
  // the point wins.
  for (auto it = nodes.end(); it != nodes.begin();) {
    const Json& n = (--it)->second;
    const double x = num_field(n, "x"), y = num_field(n, "y");
    if (x <= wx && wx <= x + num_field(n, "w") && y <= wy && wy <= y + num_field(n, "h")) return it->first;
  }
  return std::nullopt;
}

std::optional<PortHit> DiagramModel::_hit_port(double wx, double wy) const {
  for (auto it = nodes.end(); it != nodes.begin();) {
    const auto& [id, n] = *--it;
    if (!is_result(n) && within(wx, wy, _out_pos(n))) return PortHit{id, "out", 0};
    // The same count the painter uses, so a port can be hit exactly where one is drawn.
    const long long k = drawn_inputs(n);
    for (long long i = 0; i < k; ++i)
      if (within(wx, wy, _in_pos(n, static_cast<int>(i), k))) return PortHit{id, "in", static_cast<int>(i)};
  }
  return std::nullopt;
}

std::pair<double, double> palette_position(double cx, double cy, long long nid) {
  // The double modulo keeps negative ids in 0 to 5. Offsets run from -70 to 70 in steps of 28: nid
  // 7 gives 28 - 70 = -42, and nid -1 gives 140 - 70 = 70.
  const double offset = static_cast<double>(((nid % 6) + 6) % 6 * 28) - 70;
  return {cx + offset, cy + offset};
}

}  // namespace diagram
