/*
 * Turns presses, motions and releases of two pointer buttons into changes of the model, and holds
 * the edits on ports and wires. The gesture under way lives in the model: a left press starts a
 * wire, a selection band or a node drag, motion follows whichever is set, and release finishes and
 * clears it. The right button keeps a pan start, by which release tells a click from a drag. The
 * left-button functions return the kind of gesture handled and what changed.
 */
#include "diagram/interaction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace diagram {
namespace {

bool is_type(const Json& n, std::string_view type) {
  const Json* t = member(n, "type");
  return t && t->is_string() && t->get_ref<const std::string&>() == type;
}

// Whether a wire already ends at input `port` of `nid`.
bool input_fed(const DiagramModel& m, const std::string& nid, int port) {
  // Ports are compared as doubles, so a stored 1 and 1.0 both match; a wire whose port is missing
  // or no number feeds nothing.
  return std::any_of(m.conns.begin(), m.conns.end(), [&](const Json& c) {
    const auto dst = key_field(c, "dst");
    const Json* p = member(c, "dst_p");
    return dst && *dst == nid && p && p->is_number() && p->get<double>() == port;
  });
}

std::pair<double, double> port_position(const Json& n, const std::string& kind, int index) {
  return kind == "out" ? _out_pos(n) : _in_pos(n, index, drawn_inputs(n));
}

}  // namespace

// Sizes scale with z but keep a lower bound: z = 2 gives 3, 4, 6 and 20, while z = 0.5 gives 1, 1,
// 2 and 8.
GestureSizes gesture_sizes(double z) {
  const auto at_least = [](int low, double v) { return std::max(low, static_cast<int>(std::floor(v))); };
  return {at_least(1, 1.5 * z), at_least(1, 2 * z), at_least(2, 3 * z), at_least(8, 10 * z)};
}

// ------------------------------------------------------------------ left button

PendingWire wire_from(const DiagramModel& m, const PortHit& hit) {
  PendingWire w;
  w.src_nid = hit.nid;
  w.src_type = hit.kind;
  w.src_p = hit.kind == "out" ? 0 : hit.index;
  if (const Json* n = m.nodes.find(hit.nid)) std::tie(w.x0, w.y0) = port_position(*n, hit.kind, w.src_p);
  return w;
}

LeftPress left_press(DiagramModel& m, double wx, double wy, bool shift, const std::optional<std::string>& item_node) {
  // Drops whatever a gesture without a release left behind, so that at most one of wire, band and
  // drag is set after a press.
  m._wire.reset();
  m._drag.reset();
  m._box_sel.reset();
  m._click_select_pending.reset();
  LeftPress out;
  // Ports are tried before node bodies, so where both are hit a wire starts instead of a drag.
  if (const auto port = m._hit_port(wx, wy)) {
    m._wire = wire_from(m, *port);
    m._select(port->nid, shift);
    out.kind = LeftPress::Kind::wire;
    out.selection_changed = true;
    return out;
  }
  std::optional<std::string> nid = m._hit_node(wx, wy);
  // The caller's item serves only where the hit test finds no node, and only if the model still
  // has that node.
  if (!nid && item_node && m.nodes.contains(*item_node)) nid = item_node;
  if (!nid) {
    m._box_sel = BoxSelection{wx, wy, wx, wy, shift, std::nullopt};
    out.kind = LeftPress::Kind::band;
    return out;
  }
  out.kind = LeftPress::Kind::drag;
  if (m._sel_set.contains(*nid)) {
    // Left as it is, so that the whole selection can be dragged; a release
    // without motion decides.
    m._click_select_pending = PendingClick{*nid, shift};
  } else {
    m._select(nid, shift);
    out.selection_changed = true;
  }
  NodeDrag drag;
  drag.mx = wx;
  drag.my = wy;
  const auto capture = [&](const std::string& id) {
    if (const Json* n = m.nodes.find(id)) drag.nodes.push_back({id, num_field(*n, "x"), num_field(*n, "y")});
  };
  // Asked again because _select may have changed the set: a pressed node that is selected takes
  // the whole selection along, otherwise it moves alone.
  if (m._sel_set.contains(*nid)) {
    // In node order, so that a drag moves them alike whatever the set's order.
    for (const auto& [id, n] : m.nodes)
      if (m._sel_set.contains(id)) capture(id);
  } else {
    capture(*nid);
  }
  m._drag = std::move(drag);
  return out;
}

LeftMotion left_motion(DiagramModel& m, double wx, double wy) {
  LeftMotion out;
  if (m._drag) {
    out.kind = LeftMotion::Kind::drag;
    // Measured from the press, not the last motion, so rounding does not add up: a node at 40
    // pressed at 100 is at 70 with the pointer at 130, and back at exactly 40 when the pointer
    // returns.
    const double dx = wx - m._drag->mx, dy = wy - m._drag->my;
    for (const NodeDrag::Start& s : m._drag->nodes) {
      Json* n = m.nodes.find(s.id);
      if (!n) continue;
      (*n)["x"] = s.x + dx;
      (*n)["y"] = s.y + dy;
      out.moved.push_back(s.id);
    }
    return out;
  }
  if (m._box_sel) {
    out.kind = LeftMotion::Kind::band;
    m._box_sel->x1 = wx;
    m._box_sel->y1 = wy;
    return out;
  }
  if (m._wire) {
    out.kind = LeftMotion::Kind::wire;
    const PendingWire& w = *m._wire;
    // The ring marks a port of the opposite direction on another node; whether an input is already
    // fed is asked by wire_for at release.
    if (const auto hit = m._hit_port(wx, wy); hit && valid_target(w, *hit))
      out.ring = port_position(*m.nodes.find(hit->nid), hit->kind, hit->index);
    out.curve = _bezier_curve(w.x0, w.y0, wx, wy, 22, w.src_type == "in");
  }
  return out;
}

bool valid_target(const PendingWire& from, const PortHit& to) {
  if (to.nid == from.src_nid) return false;
  return (from.src_type == "out" && to.kind == "in") || (from.src_type == "in" && to.kind == "out");
}

// A drag from input 1 of n3 to the output of n1 gives src n1, dst n3, dst_p 1. The id and the item
// are added by left_release.
std::optional<DiagramConnection> wire_for(const DiagramModel& m, const PendingWire& from, const PortHit& to) {
  if (!valid_target(from, to)) return std::nullopt;
  // Stored from an output to an input, whichever end the drag began at.
  const bool forward = from.src_type == "out";
  const std::string& src = forward ? from.src_nid : to.nid;
  const std::string& dst = forward ? to.nid : from.src_nid;
  const int dst_p = forward ? to.index : from.src_p;
  // An input takes one wire at most; an output may feed many.
  if (input_fed(m, dst, dst_p)) return std::nullopt;
  DiagramConnection c = Json::object();
  c["src"] = src;
  c["src_p"] = 0;
  c["dst"] = dst;
  c["dst_p"] = dst_p;
  return c;
}

// Corners may come in any order, and touching edges count: a node at x 100 with width 50 is hit by
// a band starting at 150, provided they also meet vertically.
std::vector<std::string> band_hits(const NodeMap& nodes, double x0, double y0, double x1, double y1) {
  const double xmin = std::min(x0, x1), xmax = std::max(x0, x1), ymin = std::min(y0, y1), ymax = std::max(y0, y1);
  std::vector<std::string> out;
  for (const auto& [id, n] : nodes) {
    const double x = num_field(n, "x"), y = num_field(n, "y");
    if (x <= xmax && x + num_field(n, "w") >= xmin && y <= ymax && y + num_field(n, "h") >= ymin) out.push_back(id);
  }
  return out;
}

LeftRelease left_release(DiagramModel& m, double wx, double wy) {
  LeftRelease out;
  if (m._wire) {
    out.kind = LeftRelease::Kind::wire;
    const PendingWire w = *m._wire;
    m._wire.reset();
    if (const auto hit = m._hit_port(wx, wy))
      if (auto c = wire_for(m, w, *hit)) {
        Json made = Json::object();
        // An id is taken only once the wire is accepted, so a failed drop uses none.
        made["id"] = m._new_cid();
        for (auto& [k, v] : c->items()) made[k] = std::move(v);
        made["item"] = nullptr;
        m.conns.push_back(std::move(made));
        out.changed = true;
      }
    return out;
  }
  if (m._box_sel) {
    out.kind = LeftRelease::Kind::band;
    const BoxSelection band = *m._box_sel;
    m._box_sel.reset();
    // From the press to the release point (not to the last motion).
    const std::vector<std::string> hits = band_hits(m.nodes, band.x0, band.y0, wx, wy);
    if (!band.append) {
      m._sel_set.clear();
      m._sel.reset();
    }
    m._sel_set.insert(hits.begin(), hits.end());
    std::erase_if(m._sel_set, [&](const std::string& id) { return !m.nodes.contains(id); });
    // The set is ordered as text, so with n2 and n10 selected _sel becomes n10.
    m._sel = m._sel_set.empty() ? std::nullopt : std::optional<std::string>(*m._sel_set.begin());
    out.selection_changed = true;
    return out;
  }
  if (m._drag) {
    out.kind = LeftRelease::Kind::drag;
    // Compared with the start positions, so a drag that ends where it began counts as no change.
    for (const NodeDrag::Start& s : m._drag->nodes)
      if (const Json* n = m.nodes.find(s.id); n && (num_field(*n, "x") != s.x || num_field(*n, "y") != s.y)) {
        out.changed = true;
        break;
      }
    if (!out.changed && m._click_select_pending && m.nodes.contains(m._click_select_pending->nid)) {
      m._select(m._click_select_pending->nid, m._click_select_pending->toggle);
      out.selection_changed = true;
    }
  }
  m._click_select_pending.reset();
  m._drag.reset();
  return out;
}

// ------------------------------------------------------------------ right button

void right_press(DiagramModel& m, int x, int y, std::optional<std::string> wire) {
  m._pan = PanStart{x, y, std::move(wire)};
}

RightRelease right_release(DiagramModel& m, int x, int y) {
  RightRelease out;
  // Only the end points count: a pan that comes back to within the tolerance on both axes is still
  // a click. Without a press there is none.
  if (m._pan && std::abs(x - m._pan->sx) < kClickTolerance && std::abs(y - m._pan->sy) < kClickTolerance) {
    out.click = true;
    out.wire = m._pan->wire;
  }
  m._pan.reset();
  return out;
}

// ------------------------------------------------------------------ edits

bool add_input_port(DiagramModel& m, const std::string& nid) {
  Json* n = m.nodes.find(nid);
  if (!n) return false;
  (*n)["in_count"] = int_field(*n, "in_count") + 1;
  (*n)["h"] = num_field(*n, "h") + kInputStep;
  return true;
}

bool remove_input_port(DiagramModel& m, const std::string& nid) {
  Json* n = m.nodes.find(nid);
  if (!n) return false;
  const long long count = int_field(*n, "in_count");
  if (count <= kMinGateInputs) return false;
  const long long last = count - 1;
  // Ports count from 0: with three inputs the last is port 2, and its wires go too, or they would
  // end at a port that no longer exists.
  std::erase_if(m.conns, [&](const Json& c) {
    const auto dst = key_field(c, "dst");
    const Json* p = member(c, "dst_p");
    return dst && *dst == nid && p && p->is_number() && p->get<double>() == static_cast<double>(last);
  });
  (*n)["in_count"] = count - 1;
  (*n)["h"] = num_field(*n, "h") - kInputStep;
  return true;
}

bool delete_conn(DiagramModel& m, const std::string& cid) {
  return std::erase_if(m.conns, [&](const Json& c) {
           const auto id = key_field(c, "id");
           return id && *id == cid;
         }) > 0;
}

std::vector<MenuEntry> context_entries(const Json& node) {
  const Json* label = member(node, "label");
  std::vector<MenuEntry> out{
      {"Delete  [" + (label && label->is_string() ? label->get<std::string>() : filters::text_of(label ? *label : Json())) +
           "]",
       MenuEntry::Action::delete_node}};
  if (is_type(node, "and") || is_type(node, "or")) {
    out.push_back({"+ Add input port", MenuEntry::Action::add_input});
    // Uses the same minimum at which remove_input_port refuses, so that menu and edit agree.
    const Json* k = member(node, "in_count");
    if (k && k->is_number() && k->get<double>() > kMinGateInputs)
      out.push_back({"- Remove last input", MenuEntry::Action::remove_input});
  }
  return out;
}

}  // namespace diagram
