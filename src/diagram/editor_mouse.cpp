// The editor's mouse on the canvas: the left button's wires, drags and rubber
// band, panning with the right and middle buttons, the node context menu, and
// the edits they lead to (gate inputs, deleting a wire).

#include <cmath>

#include "diagram/colours.h"
#include "diagram/editor.h"
#include "diagram/interaction.h"
#include "diagram/paint.h"
#include "ui/theme.h"

namespace diagram {
namespace {

using tk::Obj;

constexpr unsigned kShiftMask = 1;
constexpr const char* kPanCursor = "fleur";


}  // namespace

// ------------------------------------------------------------------ left button

void FilterDiagramEditor::_on_ldown(const tk::Event& e) {
  tk::Interp& in = *in_;
  ++view_taken_;
  in.call({"focus", cv.path()});
  const auto [wx, wy] = _c2w(e.x, e.y);
  const bool shift = (e.state & kShiftMask) != 0;
  // The drawn item under the pointer: the "+" handle of a gate, or a node's
  // part outside its rectangle (its shadow).
  const ItemTarget target = item_target(cv.call({"gettags", "current"}).strings());
  std::optional<std::string> item_node;
  if (target.kind == ItemTarget::Kind::node || target.kind == ItemTarget::Kind::add_input) item_node = target.id;
  const LeftPress press = left_press(model, wx, wy, shift, item_node);
  if (press.selection_changed) _selection_shown();
  switch (press.kind) {
    case LeftPress::Kind::drag:
      if (target.kind == ItemTarget::Kind::add_input && model.nodes.contains(target.id)) {
        _add_input_port(target.id);
      } else if (model._drag) {
        std::vector<std::string> ids;
        for (const NodeDrag::Start& s : model._drag->nodes) ids.push_back(s.id);
        _drag_begin_drawn(ids);
      }
      break;
    case LeftPress::Kind::band: {
      // Four lines rather than one rectangle: a moved rectangle makes the
      // canvas paint everything inside it again, a moved line only the strip
      // it sweeps.
      const double z = _zoom;
      const Obj x(wx * z), y(wy * z), dash = Obj::list({6, 4}), width(gesture_sizes(z).band_width);
      for (long long& line : band_lines_)
        line = cv.call({"create", "line", x, y, x, y, "-fill", kBandColour, "-width", width, "-dash", dash, "-tags",
                        "selbox"})
                   .to_wide();
      model._box_sel->item = band_lines_[0];
      break;
    }
    case LeftPress::Kind::wire:
      break;
  }
}

void FilterDiagramEditor::_on_lmove(const tk::Event& e) {
  const auto [wx, wy] = _c2w(e.x, e.y);
  const LeftMotion motion = left_motion(model, wx, wy);
  const double z = _zoom;
  switch (motion.kind) {
    case LeftMotion::Kind::none:
      return;
    case LeftMotion::Kind::drag:
      _move_drawn_nodes(motion.moved);
      return;
    case LeftMotion::Kind::band: {
      const BoxSelection& b = *model._box_sel;
      if (!b.item) return;
      const Obj x0(b.x0 * z), y0(b.y0 * z), x1(b.x1 * z), y1(b.y1 * z);
      const Obj edges[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x0, y1, x1, y1}, {x0, y0, x0, y1}};
      // Each edge is shown before the next one moves, so that the canvas
      // paints the thin strips they sweep one by one instead of the box
      // round all of them.
      for (size_t k = 0; k < band_lines_.size(); ++k) {
        cv.call({"coords", band_lines_[k], edges[k][0], edges[k][1], edges[k][2], edges[k][3]});
        in_->update_idletasks();
      }
      return;
    }
    case LeftMotion::Kind::wire: {
      cv.call({"delete", "tmpwire"});
      cv.call({"delete", "porthover"});
      const GestureSizes sizes = gesture_sizes(z);
      if (motion.ring) {
        const double cx = motion.ring->first * z, cy = motion.ring->second * z, r = sizes.ring_radius;
        std::string colour(ui::C().success);
        if (colour.empty()) colour = kRingFallback;
        cv.call({"create", "oval", cx - r, cy - r, cx + r, cy + r, "-outline", colour, "-width", sizes.ring_width,
                 "-tags", "porthover"});
      }
      std::vector<Obj> words{cv.path(), "create", "line"};
      for (double v : motion.curve) words.emplace_back(v * z);
      for (Obj w : {Obj("-fill"), Obj(editor_colours().WIRE_TMP), Obj("-width"), Obj(sizes.wire_width), Obj("-dash"),
                    Obj::list({6, 4}), Obj("-smooth"), Obj(0), Obj("-tags"), Obj("tmpwire")})
        words.push_back(std::move(w));
      model._wire->item = in_->call(std::span<const Obj>(words)).to_wide();
      return;
    }
  }
}

void FilterDiagramEditor::_on_lup(const tk::Event& e) {
  const auto [wx, wy] = _c2w(e.x, e.y);
  cv.call({"delete", "tmpwire"});
  cv.call({"delete", "porthover"});
  const bool dragging = static_cast<bool>(model._drag);
  const LeftRelease release = left_release(model, wx, wy);
  switch (release.kind) {
    case LeftRelease::Kind::wire:
      _redraw();
      if (release.changed) _hist_after_change();
      return;
    case LeftRelease::Kind::band:
      cv.call({"delete", "selbox"});
      _selection_shown();
      return;
    case LeftRelease::Kind::drag:
      _drag_end_drawn();
      if (release.changed) _hist_after_change();
      if (release.selection_changed) _selection_shown();
      return;
    case LeftRelease::Kind::none:
      if (dragging) _drag_end_drawn();
      return;
  }
}

// ------------------------------------------------------------------ panning

void FilterDiagramEditor::_on_rdown(const tk::Event& e) {
  ++view_taken_;
  // A wire under the pointer is remembered, not deleted: only a click
  // deletes it, a drag pans.
  const ItemTarget target = item_target(cv.call({"gettags", "current"}).strings());
  right_press(model, e.x, e.y,
              target.kind == ItemTarget::Kind::wire ? std::optional<std::string>(target.id) : std::nullopt);
  cv.call({"scan", "mark", e.x, e.y});
  cv.configure({"-cursor", kPanCursor});
}

void FilterDiagramEditor::_on_rmove(const tk::Event& e) {
  if (!model._pan) return;
  cv.call({"scan", "dragto", e.x, e.y, 1});
}

void FilterDiagramEditor::_on_rup(const tk::Event& e) {
  const auto [wx, wy] = _c2w(e.x, e.y);
  const RightRelease release = right_release(model, e.x, e.y);
  cv.configure({"-cursor", ""});
  if (!release.click) return;
  if (release.wire) _delete_conn_by_id(*release.wire);
  if (const auto nid = model._hit_node(wx, wy)) _show_context(e.x_root, e.y_root, *nid);
}

void FilterDiagramEditor::_on_mdown(const tk::Event& e) {
  ++view_taken_;
  cv.call({"scan", "mark", e.x, e.y});
  cv.configure({"-cursor", kPanCursor});
}

void FilterDiagramEditor::_on_mmove(const tk::Event& e) { cv.call({"scan", "dragto", e.x, e.y, 1}); }

void FilterDiagramEditor::_on_mup(const tk::Event&) { cv.configure({"-cursor", ""}); }

// ------------------------------------------------------------------ context menu

void FilterDiagramEditor::_show_context(int rx, int ry, const std::string& nid) {
  if (!is_open()) return;
  const Json* n = model.nodes.find(nid);
  if (!n) return;
  tk::Interp& in = *in_;
  if (!ctx_menu || !ctx_menu.exists()) {
    ctx_menu = tk::Widget(in, win.path() + ".ctx");
    in.call({"menu", ctx_menu.path(), "-tearoff", 0});
    // One command per action, made with the menu; each acts on the node the
    // menu was last opened for.
    ctx_commands_[0] = in.command(guarded([](FilterDiagramEditor& ed) { ed._delete_node(ed.menu_nid_); }),
                                  ctx_menu.path());
    ctx_commands_[1] = in.command(guarded([](FilterDiagramEditor& ed) { ed._add_input_port(ed.menu_nid_); }),
                                  ctx_menu.path());
    ctx_commands_[2] = in.command(guarded([](FilterDiagramEditor& ed) { ed._remove_input_port(ed.menu_nid_); }),
                                  ctx_menu.path());
  }
  const ui::ColourTable& c = ui::C();
  ctx_menu.configure({"-bg", std::string(c.entry_bg), "-fg", std::string(c.fg), "-activebackground",
                      std::string(c.accent)});
  ctx_menu.call({"delete", 0, "end"});
  menu_nid_ = nid;
  for (const MenuEntry& entry : context_entries(*n))
    ctx_menu.call({"add", "command", "-label", tk::shown(entry.label), "-command",
                   ctx_commands_[static_cast<size_t>(entry.action)]});
  in.call({"tk_popup", ctx_menu.path(), rx, ry});
}

// ------------------------------------------------------------------ edits

void FilterDiagramEditor::_add_input_port(const std::string& nid) {
  if (!is_open() || !add_input_port(model, nid)) return;
  _redraw();
  _hist_after_change();
}

void FilterDiagramEditor::_remove_input_port(const std::string& nid) {
  if (!is_open() || !remove_input_port(model, nid)) return;
  _redraw();
  _hist_after_change();
}

void FilterDiagramEditor::_delete_conn_by_id(const std::string& cid) {
  if (!is_open() || !delete_conn(model, cid)) return;
  _redraw();
  _hist_after_change();
}

}  // namespace diagram
