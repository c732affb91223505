/*
 * Turns one change rule into a strip of Tk widgets and keeps a plain rule record in step with what
 * the user does there. A keystroke or choice in an editor writes a Tcl variable, the variable's
 * hook stores the text in the rule and passes it to on_edit, and the widget event that follows
 * tells on_update to refresh. The type and mode choosers have no variable: their handlers read
 * them, report the edit and rebuild the editors. Changes from outside come in through set_rule,
 * which mutes the variable hooks while it writes. Creation must fill the rule, then the variables,
 * then the widgets, as each step reads the one before.
 */
#include "changes/change_row.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "changes/change_builder.h"
#include "ui/scroll.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace changes {
namespace {

using tk::Obj;

using ui::str;

// The chosen string itself goes into the rule's metadata field, so renaming an entry here changes
// what new rules contain, not just the label.
const std::vector<std::string> kMetaChoices = {"Creation Date", "Modification Date", "File Size",
                                               "EXIF Date Taken", "Location"};
const std::vector<std::string> kPositions = {"start", "end", "To middle"};

// These two types insert at a single point, so their render has no End spinbox and offers the
// Position chooser when the mode is not "slice".
bool is_add_kind(const std::string& t) { return t == "Add" || t == "Add Metadata"; }

// The child list is fetched once, before the first destroy, so the loop does not walk a list that
// shrinks under it. The parent itself stays and can be filled again.
void destroy_children(tk::Interp& in, const std::string& w) {
  for (const std::string& child : in.call({"winfo", "children", w}).strings())
    in.call({"destroy", child});
}

}  // namespace

// The hooks are stored before _build runs, because building ends in a render, and a render of some
// types already calls on_update.
std::shared_ptr<ChangeRow> ChangeRow::create(tk::Interp& in, const std::string& parent,
                                             RemoveFn remove_cb, std::function<void()> on_update,
                                             ChangeBuilder* builder, const ChangeRule& rule, EditFn on_edit) {
  std::shared_ptr<ChangeRow> row(new ChangeRow(in));
  row->master = parent;
  row->frame = tk::Widget(in, in.new_path(parent, "row"));
  in.call({"frame", row->frame.path(), "-relief", "ridge", "-bd", 1, "-padx", 2, "-pady", 2, "-bg",
           str(ui::C().bg)});
  row->remove_cb = std::move(remove_cb);
  row->on_update = std::move(on_update);
  row->on_edit = std::move(on_edit);
  row->builder = builder;
  row->rule_ = rule;
  const std::vector<std::string> modes = modes_for_type(rule.type);
  // The mode chooser is readonly and lists what the type offers, so a mode outside that list is
  // replaced by its first entry. This needs modes_for_type to return at least one mode.
  if (std::find(modes.begin(), modes.end(), rule.mode) == modes.end()) row->rule_.mode = modes.front();
  // One variable per field, for as long as the row: the editors of each render
  // show them, and every write goes into the rule.
  const tk::Guard g = row->life_.guard();
  // The hook is kept by a variable that belongs to the row, so it captures a raw pointer plus a
  // guard. A shared_ptr here would make the row own itself and never be freed.
  ChangeRow* raw = row.get();
  for (int f = 0; f < kFields; ++f) {
    const Field field = static_cast<Field>(f);
    // The variable gets its starting text before the hook is attached, so filling it in is not
    // reported as an edit.
    row->vars_[f] = in.var(Obj(row->shown_text(field)), row->frame.path());
    row->vars_[f].on_write([g, raw, field] {
      if (g) raw->take(field);
    });
  }
  row->pos_var = row->vars_[f_position];
  row->_build(parent);
  return row;
}

// Wraps a member function for use as a Tk callback or idle task. Such a call can arrive after the
// row is destroyed; the guard then reads false and `this` is not touched.
std::function<void()> ChangeRow::guarded(void (ChangeRow::*fn)()) {
  const tk::Guard g = life_.guard();
  return [g, this, fn] {
    if (g) (this->*fn)();
  };
}

std::vector<std::string> ChangeRow::_modes_for_type(std::string_view type) {
  return modes_for_type(type);
}

// ------------------------------------------------------------------ the rule

std::string ChangeRow::shown_text(Field f) const {
  // Numbers are written in decimal and texts go through display_text. take(), set_rule() and
  // _safe_get() compare editor texts with this result to tell an untouched field from an edited
  // one, so those comparisons depend on it staying the same for the same rule.
  switch (f) {
    case f_start: return std::to_string(rule_.start);
    case f_end: return std::to_string(rule_.end);
    case f_text: return tk::display_text(rule_.text);
    case f_old: return tk::display_text(rule_.old_text);
    case f_new: return tk::display_text(rule_.new_text);
    case f_ext: return tk::display_text(rule_.ext);
    case f_meta: return tk::display_text(rule_.metadata);
    case f_position: return tk::display_text(rule_.position);
    case kFields: break;
  }
  return {};
}

// Runs on each write of a field's variable. It returns early while set_rule is writing, since that
// would send the list's own change back to it as a user edit.
void ChangeRow::take(Field f) {
  if (showing_) return;
  const std::string text = vars_[f].str();
  if (f == f_start || f == f_end) {
    // The editor keeps the text as typed ("-", "abc"); the rule its number.
    long long& value = f == f_start ? rule_.start : rule_.end;
    // Comparing numbers keeps half-typed input quiet: with start at 0, typing "-" reads as 0 and
    // reports nothing, and going on to "-3" stores -3 and reports one edit.
    const long long now = safe_int(text);
    if (now == value) return;
    value = now;
    edited();
    return;
  }
  // An editor that still shows its field leaves the exact text alone.
  if (text == shown_text(f)) return;
  // The field is picked first and written once below, so the text fields share a single
  // store-and-report path. The two numeric fields have already returned above.
  std::string* field = nullptr;
  switch (f) {
    case f_text: field = &rule_.text; break;
    case f_old: field = &rule_.old_text; break;
    case f_new: field = &rule_.new_text; break;
    case f_ext: field = &rule_.ext; break;
    case f_meta: field = &rule_.metadata; break;
    case f_position: field = &rule_.position; break;
    default: return;
  }
  *field = text;
  edited();
}

// Reports the rule as it stands now, so callers store the new value first. Unlike _notify_update,
// it lets an exception from the hook pass on to the caller.
void ChangeRow::edited() {
  if (!on_edit) return;
  const EditFn cb = on_edit;  // the owner may replace the hook meanwhile
  cb(*this, rule_);
}

// Matches by widget path. Editors missing from the current render are empty handles and are
// skipped, and a widget that is none of the eight editors gives kFields.
ChangeRow::Field ChangeRow::field_of(const tk::Widget& w) const {
  const std::pair<const tk::Widget*, Field> editors[] = {{&ss, f_start},  {&se, f_end},   {&text_e, f_text},
                                                        {&old_e, f_old},  {&new_e, f_new}, {&ext_e, f_ext},
                                                        {&meta_cb, f_meta}, {&pos_cb, f_position}};
  for (const auto& [editor, field] : editors)
    if (*editor && editor->path() == w.path()) return field;
  return kFields;
}

// ------------------------------------------------------------------ widgets

tk::Widget ChangeRow::make_entry(const std::string& parent, int width, bool entry_fg, Field field) {
  const ui::ColourTable& c = ui::C();
  tk::Widget e(*in_, in_->new_path(parent, "entry"));
  // The entry is tied to the row's variable, so it opens with the current text and a paste reaches
  // the rule without a key event of its own.
  in_->call({"entry", e.path(), "-width", width, "-bg", str(c.entry_bg), "-fg",
             str(entry_fg ? c.entry_fg : c.fg), "-insertbackground", str(c.fg), "-textvariable", var(field).name()});
  return e;
}

tk::Widget ChangeRow::make_spinbox(const std::string& parent, Field field) {
  const ui::ColourTable& c = ui::C();
  tk::Widget s(*in_, in_->new_path(parent, "spin"));
  // The range limits the arrows, not typing: a Tk spinbox without validation accepts other text,
  // and take() does not clamp the number it reads.
  in_->call({"spinbox", s.path(), "-from", -999, "-to", 999, "-increment", 1, "-width", 5, "-bg",
             str(c.entry_bg), "-fg", str(c.entry_fg), "-insertbackground", str(c.fg)});
  // Tied once its range is set: setting the range would put -999 into a
  // variable that holds no number.
  s.configure({"-textvariable", var(field).name()});
  // The variable hook has already stored the value by the time a key or mouse button is released;
  // these two bindings just tell the owner that the gesture is complete.
  bind_notify(s, "<KeyRelease>");
  bind_notify(s, "<ButtonRelease-1>");
  return s;
}

tk::Widget ChangeRow::make_combobox(const std::string& path, const std::vector<std::string>& values,
                                    int width) {
  tk::Widget cb(*in_, path);
  // Readonly lets the user pick from the list but not type, so a selection event is enough to
  // notice a choice. A stored value outside the list can still be shown by setting it from code.
  in_->call({"ttk::combobox", path, "-values", Obj::list(values), "-width", width, "-state",
             "readonly"});
  return cb;
}

void ChangeRow::bind_notify(const tk::Widget& w, const char* sequence) {
  in_->bind(w.path(), sequence, guarded(&ChangeRow::_notify_update));
}

// Packing order is layout here: arrows, type, mode, editors' area and remove button each take the
// next place from the left. The render comes last because it packs and fills frames made earlier.
void ChangeRow::_build(const std::string&) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string f = frame.path();

  // No member holds this frame. refresh_theme finds it again by the same ".arrows" suffix, so the
  // two must change together.
  const std::string arrows = f + ".arrows";
  in.call({"frame", arrows, "-bg", str(c.bg)});
  in.call({"pack", arrows, "-side", "left", "-padx", Obj::list({2, 4})});
  const std::string arrow_font = in.font("Segoe UI", 7, "bold");
  btn_up = ui::mk_btn(in, arrows, "\u25B2", guarded(&ChangeRow::_move_up), std::nullopt, str(c.fg),
                      arrow_font, {{"padx", 2}, {"pady", 0}, {"width", 2}});
  btn_up.pack({"-fill", "x", "-pady", Obj::list({0, 1})});
  btn_down = ui::mk_btn(in, arrows, "\u25BC", guarded(&ChangeRow::_move_down), std::nullopt,
                        str(c.fg), arrow_font, {{"padx", 2}, {"pady", 0}, {"width", 2}});
  btn_down.pack({"-fill", "x"});

  std::vector<std::string> types(kChangeTypes.begin(), kChangeTypes.end());
  type = make_combobox(f + ".type", types, 14);
  type.call({"set", tk::display_text(rule_.type)});
  type.pack({"-side", "left", "-padx", 2});
  in.bind(type.path(), "<<ComboboxSelected>>", guarded(&ChangeRow::_on_type_selected));

  mf = tk::Widget(in, f + ".mf");
  in.call({"frame", mf.path(), "-bg", str(c.bg)});
  mf.pack({"-side", "left", "-padx", 2});
  ui::mk_lbl(in, mf.path(), "Mode:").pack({"-side", "left"});
  const std::vector<std::string> modes = _modes_for_type(rule_.type);
  mode = make_combobox(mf.path() + ".mode", modes, 11);
  mode.call({"set", rule_.mode});
  mode.pack({"-side", "left"});
  in.bind(mode.path(), "<<ComboboxSelected>>", guarded(&ChangeRow::_on_mode_selected));

  area = tk::Widget(in, f + ".area");
  in.call({"frame", area.path(), "-bg", str(c.bg)});
  // The area is packed before the remove button so that the button ends up to its right. It is
  // placed after the mode frame, which therefore has to be packed already.
  pack_area(false);

  btn_remove = ui::mk_btn(in, f, "\u00D7", guarded(&ChangeRow::_remove), str(c.bg), str(c.error));
  // A change of the row's size may mean its editors fit on its line again,
  // or no longer do.
  in.bind(f, "<Configure>", guarded(&ChangeRow::fit_to_list));
  btn_remove.pack({"-side", "left", "-padx", 2});
  // Their colours are theme colours: they follow a theme switch.
  const ui::Look arrow_look{{}, ui::Paint::key("fg")};
  for (const tk::Widget& b : {btn_up, btn_down})
    ui::set_state_looks(in, b.path(), arrow_look, arrow_look);
  const ui::Look remove_look{ui::Paint::key("bg"), ui::Paint::key("error")};
  ui::set_state_looks(in, btn_remove.path(), remove_look, remove_look);

  _render();
}

// Existence is checked for each widget because the current render may lack some: an "Add" row, for
// example, has no End spinbox, so `se` is an empty handle.
void ChangeRow::refresh_theme() {
  const ui::ColourTable& c = ui::C();
  // The row's frames have the plain background, which the walk (going by
  // their path inside the panel) would not give them.
  for (const tk::Widget& f : {frame, mf, area, sf, pf, tf, ftf})
    if (f && in_->exists(f.path())) f.configure({"-bg", str(c.bg)});
  if (const std::string arrows = frame.path() + ".arrows"; in_->exists(arrows))
    in_->call({arrows, "configure", "-bg", str(c.bg)});
  for (const tk::Widget& s : {ss, se})
    if (s && in_->exists(s.path()))
      s.configure({"-bg", str(c.entry_bg), "-fg", str(c.entry_fg), "-insertbackground", str(c.fg)});
}

// ------------------------------------------------------------------ render

void ChangeRow::_render() {
  // Rebuilds the editors for the rule's current type and mode. Just the children of `area` are
  // destroyed, so the type and mode choosers survive a render started from their own selection
  // events.
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();

  // What the editors held is in the row's variables: the new editors show it.
  destroy_children(in, area.path());
  // Cleared handles keep field_of, refresh_theme and _safe_get from working with paths of
  // destroyed widgets. The branches below refill those that the type needs.
  ss = se = pos_cb = text_e = old_e = new_e = ext_e = meta_cb = tk::Widget();

  const std::string& t = rule_.type;
  const std::string& m = rule_.mode;
  const std::string a = area.path();

  // The slice, position, text and full-name frames are created in each render, but just those
  // passed to show() or packed by a Replace helper become visible.
  sf = tk::Widget(in, in.new_path(a, "sf"));
  in.call({"frame", sf.path(), "-bg", str(c.bg)});
  ui::mk_lbl(in, sf.path(), "Start:").pack({"-side", "left"});
  ss = make_spinbox(sf.path(), f_start);
  ss.pack({"-side", "left"});
  if (!is_add_kind(t)) {
    ui::mk_lbl(in, sf.path(), "End:").pack({"-side", "left"});
    se = make_spinbox(sf.path(), f_end);
    se.pack({"-side", "left"});
  }

  pf = tk::Widget(in, in.new_path(a, "pf"));
  in.call({"frame", pf.path(), "-bg", str(c.bg)});
  ui::mk_lbl(in, pf.path(), "Position:").pack({"-side", "left"});
  pos_cb = make_combobox(in.new_path(pf.path(), "pos"), kPositions, 8);
  // The variable carries the choice into the rule; the selection binding below only announces it.
  // Since the variable outlives the render, "Add" and "Add Metadata" share one position.
  pos_cb.configure({"-textvariable", pos_var.name()});
  pos_cb.pack({"-side", "left"});
  in.bind(pos_cb.path(), "<<ComboboxSelected>>", guarded(&ChangeRow::_notify_update));

  tf = tk::Widget(in, in.new_path(a, "tf"));
  in.call({"frame", tf.path(), "-bg", str(c.bg)});
  auto text_editor = [&](const char* label, int width, bool entry_fg, Field field) {
    ui::mk_lbl(in, tf.path(), label).pack({"-side", "left"});
    tk::Widget e = make_entry(tf.path(), width, entry_fg, field);
    e.pack({"-side", "left"});
    bind_notify(e, "<KeyRelease>");
    return e;
  };
  // "Replace" matches none of these branches, so `tf` stays empty for it until a _pack_replace_
  // helper fills it according to the mode.
  if (t == "Add" || t == "Remove") {
    text_e = text_editor("Text:", 15, true, f_text);
  } else if (t == "Add Metadata") {
    ui::mk_lbl(in, tf.path(), "Metadata:").pack({"-side", "left"});
    meta_cb = make_combobox(in.new_path(tf.path(), "meta"), kMetaChoices, 16);
    meta_cb.configure({"-textvariable", var(f_meta).name()});
    meta_cb.pack({"-side", "left"});
    in.bind(meta_cb.path(), "<<ComboboxSelected>>", guarded(&ChangeRow::_notify_update));
  } else if (t == "Change Extension") {
    ext_e = text_editor("Ext:", 10, false, f_ext);
  } else if (t == "Lowercase" || t == "Uppercase") {
    text_e = text_editor("Text:", 15, false, f_text);
  }

  ftf = tk::Widget(in, in.new_path(a, "ftf"));
  in.call({"frame", ftf.path(), "-bg", str(c.bg)});
  ui::mk_lbl(in, ftf.path(), "Apply to full name").pack({"-side", "left"});

  auto show = [](const tk::Widget& w) { w.pack({"-side", "left", "-padx", 2}); };

  if (t == "Change Extension") {
    // A single mode: the chooser has nothing to offer.
    in.call({"pack", "forget", mf.path()});
    show(tf);
    _restore_state();
    in.idle(guarded(&ChangeRow::fit_to_list), frame.path());
    return;
  }
  // An earlier "Change Extension" render may have taken the mode frame off the row. Naming the
  // type chooser as anchor puts it back in its old place instead of at the end.
  in.call({"pack", mf.path(), "-side", "left", "-padx", 2, "-after", type.path()});

  if (is_add_kind(t)) {
    // "Add" in slice mode shows a Start number, and in its other modes the Position chooser; the
    // text or metadata editor follows in both cases.
    show(m == "slice" ? sf : pf);
    show(tf);
  } else if (t == "Remove") {
    show(m == "slice" ? sf : tf);
  } else if (t == "Replace") {
    if (m == "slice") {
      show(sf);
      _pack_replace_slice();
    } else if (m == "text") {
      _pack_replace_text_only();
    } else {
      _pack_replace_fullonly();
    }
  } else {
    // Lowercase, Uppercase and types this version does not know.
    show(m == "slice" ? sf : m == "full_text" ? ftf : tf);
  }

  _restore_state();
  // Once the new editors have their sizes (at idle), see whether they fit.
  in.idle(guarded(&ChangeRow::fit_to_list), frame.path());
  // Renders of the remaining types do not notify by themselves. For a user's choice of those, the
  // call at the end of the selection handlers is what reaches on_update.
  if (is_add_kind(t) || t == "Remove" || t == "Replace") _notify_update();
}

void ChangeRow::_restore_state() {
  // The editors show the row's variables by themselves.
  // The editors of this render scroll the rule list like the rest of it.
  ui::bind_scroll_to_canvas(*in_, frame.path());
}

// ------------------------------------------------------------------ width

void ChangeRow::pack_area(bool below) {
  if (below) {
    // A line of its own under the arrows, choosers and remove button: packed
    // first at the bottom, it takes the row's whole width there.
    const std::vector<std::string> slaves = in_->call({"pack", "slaves", frame.path()}).strings();
    // Being first in the packing order is what gives the area the full width, so it is put before
    // the current first part. If it already is the first part, it needs no anchor.
    if (slaves.empty() || slaves.front() == area.path())
      area.pack({"-side", "bottom", "-anchor", "w", "-padx", 2, "-fill", "none", "-expand", 0});
    else
      area.pack({"-side", "bottom", "-anchor", "w", "-padx", 2, "-fill", "none", "-expand", 0, "-before", slaves.front()});
  } else {
    // Tk refuses to pack after a window that is not packed. With "Change Extension" the mode frame
    // is hidden, so the type chooser serves as the anchor instead.
    const bool mode_shown = in_->call({"winfo", "manager", mf.path()}).view() == "pack";
    area.pack({"-side", "left", "-padx", 2, "-fill", "x", "-expand", 1, "-after",
               mode_shown ? mf.path() : type.path()});
  }
  wrapped_ = below;
}

// Adds up requested widths, not actual ones, so the result does not depend on whether the area is
// below at the moment. With a border of 1 and padding of 2, the frame itself counts 2 * (1 + 2) =
// 6. A hidden mode frame is not among the packed parts and adds nothing.
int ChangeRow::one_line_width() const {
  // Every part the row packs, side by side with its padding, inside the
  // frame's border and padding.
  int width = 2 * (in_->call({frame.path(), "cget", "-bd"}).to_int_or(0) +
                   in_->call({frame.path(), "cget", "-padx"}).to_int_or(0));
  for (const std::string& part : in_->call({"pack", "slaves", frame.path()}).strings()) {
    width += in_->call({"winfo", "reqwidth", part}).to_int_or(0);
    const std::vector<tk::Obj> info = in_->call({"pack", "info", part}).elements();
    for (size_t i = 0; i + 1 < info.size(); i += 2) {
      const std::string_view key = info[i].view();
      if (key != "-padx" && key != "-ipadx") continue;
      const std::vector<tk::Obj> pad = info[i + 1].elements();
      // Tk gives padding as one number for both sides or as a pair. The arrows' {2 4} adds 6,
      // while the type chooser's single 2 is used twice and adds 4.
      const int a = pad.empty() ? 0 : pad[0].to_int_or(0), b = pad.size() > 1 ? pad[1].to_int_or(a) : a;
      width += a + b;
    }
  }
  return width;
}

// Without a builder there is no list width to compare with, so the row stays on one line.
void ChangeRow::fit_to_list() {
  if (!builder || !builder->canvas || !in_->exists(frame.path()) || !in_->exists(builder->canvas.path())) return;
  const int room = in_->call({"winfo", "width", builder->canvas.path()}).to_int_or(0);
  if (room <= 1) return;  // not laid out yet
  // An exact fit stays on one line: a row needing 640 wraps in a list 600 wide and returns to one
  // line at 640.
  const bool below = one_line_width() > room;
  // Repacking can resize the row and so trigger this check again through <Configure>. Acting just
  // on a difference makes that second call end without another repack.
  if (below != wrapped_) pack_area(below);
}

// ------------------------------------------------------------------ Replace layouts

void ChangeRow::_pack_replace_slice() {
  // Clearing first makes the helper repeatable: a second call replaces the label and entry instead
  // of adding another pair.
  destroy_children(*in_, tf.path());
  ui::mk_lbl(*in_, tf.path(), "Text:").pack({"-side", "left"});
  text_e = make_entry(tf.path(), 14, false, f_text);
  text_e.pack({"-side", "left"});
  bind_notify(text_e, "<KeyRelease>");
  tf.pack({"-side", "left", "-padx", 2});
}

// Old and new text have their own rule fields, apart from the one behind "Text:", so switching
// between Replace modes does not overwrite either.
void ChangeRow::_pack_replace_text_only() {
  destroy_children(*in_, tf.path());
  ui::mk_lbl(*in_, tf.path(), "Old:").pack({"-side", "left"});
  old_e = make_entry(tf.path(), 10, false, f_old);
  old_e.pack({"-side", "left"});
  bind_notify(old_e, "<KeyRelease>");
  ui::mk_lbl(*in_, tf.path(), "New:").pack({"-side", "left"});
  new_e = make_entry(tf.path(), 10, false, f_new);
  new_e.pack({"-side", "left"});
  bind_notify(new_e, "<KeyRelease>");
  tf.pack({"-side", "left", "-padx", 2});
}

// Uses the same text field as the slice layout, with a wider entry, so text typed in one of these
// modes appears in the other.
void ChangeRow::_pack_replace_fullonly() {
  destroy_children(*in_, tf.path());
  ui::mk_lbl(*in_, tf.path(), "Text:").pack({"-side", "left"});
  text_e = make_entry(tf.path(), 22, false, f_text);
  text_e.pack({"-side", "left"});
  bind_notify(text_e, "<KeyRelease>");
  tf.pack({"-side", "left", "-padx", 2});
}

// ------------------------------------------------------------------ handlers

void ChangeRow::_on_type_selected() {
  // A type shown with a stand-in stays exact unless another one was chosen.
  const std::string shown = type.call({"get"}).str();
  if (shown != tk::display_text(rule_.type)) rule_.type = shown;
  const std::vector<std::string> modes = _modes_for_type(rule_.type);
  mode.configure({"-values", Obj::list(modes)});
  const std::string current = mode.call({"get"}).str();
  // A mode the new type also offers is kept; otherwise the type's first mode is selected. The
  // chooser is then read back, so rule and widget agree.
  if (std::find(modes.begin(), modes.end(), current) == modes.end())
    mode.call({"set", modes.front()});
  rule_.mode = mode.call({"get"}).str();
  // The edit is reported before the render because the render may already call on_update, and an
  // owner that reads the rules from its list would otherwise refresh from the old type and mode.
  edited();
  _render();
  _notify_update();
}

void ChangeRow::_on_mode_selected() {
  rule_.mode = mode.call({"get"}).str();
  edited();
  // The mode decides which frames are visible, so the editors are rebuilt even though the type is
  // unchanged. Their texts come back from the row's variables.
  _render();
  _notify_update();
}

void ChangeRow::_notify_update() {
  if (!on_update) return;
  const std::function<void()> cb = on_update;  // the owner may replace the hook meanwhile
  try {
    cb();
  } catch (...) {
    // The owner's refresh is best effort; the edit itself stands.
  }
}

void ChangeRow::_move_up() {
  // Order belongs to the list, not to the row, so a row created without a builder ignores its
  // arrows.
  if (builder) builder->move_row_up(*this);
}

void ChangeRow::_move_down() {
  if (builder) builder->move_row_down(*this);
}

void ChangeRow::_remove() {
  const tk::Guard g = life_.guard();
  // The owner may let go of this row: the hook runs from a copy, and nothing
  // of the row is touched after it unless the row is still there.
  if (remove_cb) {
    const RemoveFn cb = remove_cb;
    cb(*this);
  }
  // The guard is tested first because in_ and frame are members of the row and may be gone. If the
  // hook has already destroyed the holder, the existence check prevents a second destroy.
  if (g && in_->exists(frame.path())) frame.destroy();
}

// ------------------------------------------------------------------ reading

std::string ChangeRow::_safe_get(const tk::Widget& field, const std::string& fallback) const {
  if (!field) return fallback;
  try {
    if (!in_->exists(field.path())) return fallback;
    std::string text = field.call({"get"}).str();
    // Each text field returns the rule's exact value while the editor shows its displayed form,
    // and the editor's own text once they differ. Spinboxes, the position chooser and widgets that
    // are not editors of this row return what they show.
    switch (field_of(field)) {
      case f_text: return text == shown_text(f_text) ? rule_.text : text;
      case f_old: return text == shown_text(f_old) ? rule_.old_text : text;
      case f_new: return text == shown_text(f_new) ? rule_.new_text : text;
      case f_ext: return text == shown_text(f_ext) ? rule_.ext : text;
      case f_meta: return text == shown_text(f_meta) ? rule_.metadata : text;
      default: return text;
    }
  } catch (const std::exception&) {
    return fallback;
  }
}

long long ChangeRow::_safe_int(const tk::Widget& field, long long fallback) const {
  // A missing or unreadable editor gives an empty text here, which goes through safe_int with
  // `fallback` like any other input.
  return safe_int(_safe_get(field), fallback);
}

std::string ChangeRow::apply(std::string_view name, std::string_view ext,
                             const std::string& path) const {
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  return changes::apply(rule_, name, ext, path);
}

nlohmann::ordered_json ChangeRow::to_dict() const { return changes::to_dict(rule_); }

// The record is converted completely before set_rule starts, so an exception from the conversion
// comes before the first change to the row.
void ChangeRow::from_dict(const nlohmann::ordered_json& record) { set_rule(rule_from_dict(record)); }

void ChangeRow::set_rule(const ChangeRule& rule) {
  // Works on a copy because the mode may have to be corrected and the caller's rule must stay as
  // it is.
  ChangeRule r = rule;
  const std::vector<std::string> modes = _modes_for_type(r.type);
  if (std::find(modes.begin(), modes.end(), r.mode) == modes.end()) r.mode = modes.front();
  // Compared before rule_ is overwritten. When type and mode are the same, the existing editors
  // are kept, so an edit that comes back from the list does not destroy the entry the user is
  // typing in.
  const bool layout = r.type != rule_.type || r.mode != rule_.mode;
  // The new rule has to be in place before the loop, since shown_text reads from it.
  rule_ = std::move(r);
  // The variables take the rule's texts; a spin text that reads as the
  // rule's number ("-" for 0) is left as typed.
  showing_ = true;
  try {
    for (int f = 0; f < kFields; ++f) {
      const Field field = static_cast<Field>(f);
      const std::string now = vars_[f].str();
      if (field == f_start || field == f_end) {
        if (safe_int(now) != (field == f_start ? rule_.start : rule_.end)) vars_[f].set(Obj(shown_text(field)));
      } else if (now != shown_text(field)) {
        vars_[f].set(Obj(shown_text(field)));
      }
    }
  } catch (...) {
    // If the flag stayed set after a failed write, take() would ignore the user's later edits for
    // as long as the row lives.
    showing_ = false;
    throw;
  }
  showing_ = false;
  if (!layout) return;
  // Setting a combobox from code raises no selection event, so the handlers do not run and on_edit
  // is not called. The render still notifies on_update for the types that do so.
  type.call({"set", tk::display_text(rule_.type)});
  mode.configure({"-values", Obj::list(modes)});
  mode.call({"set", rule_.mode});
  _render();
}

}  // namespace changes
