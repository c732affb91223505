#pragma once
// One change rule on screen: a strip with reorder arrows, the type and mode
// choosers, the editors of the chosen type and mode, and a remove button.
//
// The row mirrors one rule (a changes::ChangeRule, its plain data). Every
// editor is tied to a Tcl variable of the row, and every write of one (a key,
// a paste, a spin, a choice) goes into the rule at once and on to `on_edit`,
// which the change-rules panel points at its RuleList. The rule keeps every
// field whatever the type and mode, so a value survives any change of type or
// mode and comes back whenever an editor of the same kind is shown again.
// Texts the widgets can only show with a stand-in (tk::display_text) stay
// exact in the rule: a field is replaced only when the user edits its editor.
// `on_update` hears of each completed user gesture (a key released, a choice
// made, a spin arrow released), when what depends on the rules refreshes.
//
// Reading the rule never touches a widget: to_rule() is the rule. The guarded
// readers `_safe_get` / `_safe_int` read an editor itself.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_rule.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace changes {

class ChangeBuilder;

class ChangeRow {
 public:
  using RemoveFn = std::function<void(ChangeRow&)>;
  using EditFn = std::function<void(ChangeRow&, const ChangeRule&)>;

  // Builds the row as a frame inside `parent` (not packed: the caller places
  // it) showing `rule` (by default a new rule: type "Add", mode "slice"). The
  // first render notifies on_update once.
  static std::shared_ptr<ChangeRow> create(tk::Interp& in, const std::string& parent,
                                           RemoveFn remove_cb, std::function<void()> on_update = {},
                                           ChangeBuilder* builder = nullptr, const ChangeRule& rule = {},
                                           EditFn on_edit = {});
  ~ChangeRow() = default;
  ChangeRow(const ChangeRow&) = delete;
  ChangeRow& operator=(const ChangeRow&) = delete;

  tk::Interp& interp() const { return *in_; }
  // The row's own frame, and the widget that holds it.
  tk::Widget frame;
  std::string master;

  // Owner hooks; the builder clears them when it goes away.
  RemoveFn remove_cb;
  std::function<void()> on_update;
  EditFn on_edit;
  ChangeBuilder* builder = nullptr;

  // The shared insertion position of "Add" and "Add Metadata" ("start", "end", "To middle").
  tk::Var pos_var;

  // Fixed widgets.
  tk::Widget btn_up, btn_down, type, mf, mode, area, btn_remove;
  // Widgets of the current render; an editor the type does not have is empty.
  tk::Widget sf, pf, tf, ftf;
  tk::Widget ss, se, pos_cb, text_e, old_e, new_e, ext_e, meta_cb;

  // The new full name for a stem and extension (as platform::split_name gives them).
  std::string apply(std::string_view name, std::string_view ext, const std::string& path = {}) const;
  // The rule the row holds: what the user set, exactly.
  const ChangeRule& to_rule() const { return rule_; }
  nlohmann::ordered_json to_dict() const;
  // Shows a stored rule (older forms upgraded); throws RuleError for a record
  // that is not a rule and leaves the row as it was then.
  void from_dict(const nlohmann::ordered_json& record);
  // Shows `rule` (a mode its type does not offer becomes the type's default):
  // type, mode, and every editor. Editors that show it already are left alone.
  // Nothing is written back through on_edit.
  void set_rule(const ChangeRule& rule);

  static std::vector<std::string> _modes_for_type(std::string_view type);

  void _on_type_selected();
  void _on_mode_selected();
  void _render();
  void _restore_state();
  void _notify_update();
  void _move_up();
  void _move_down();
  void _remove();

  // After the recolouring walk: what it leaves alone (the spinboxes) or colours
  // otherwise (the row's frames keep the plain background).
  void refresh_theme();

  void _pack_replace_slice();
  void _pack_replace_text_only();
  void _pack_replace_fullonly();

  // The editors stand on the row's line while the whole row fits the width of
  // the rule list, and on a second line below it otherwise, so that nothing
  // is cut off. Checked whenever the row or the list changes size.
  void fit_to_list();
  bool editors_below() const { return wrapped_; }

  // The editor's text, or `fallback` when the field is empty, the widget is
  // gone, or reading fails. The text of an editor that still shows its rule's
  // field comes back exactly as the rule holds it, even where the widget can
  // only show a stand-in.
  std::string _safe_get(const tk::Widget& field, const std::string& fallback = {}) const;
  long long _safe_int(const tk::Widget& field, long long fallback = 0) const;

 private:
  // The fields an editor writes.
  enum Field { f_start, f_end, f_text, f_old, f_new, f_ext, f_meta, f_position, kFields };

  explicit ChangeRow(tk::Interp& in) : in_(&in) {}
  void _build(const std::string& parent);
  // A callback that runs `fn` on this row while it lives.
  std::function<void()> guarded(void (ChangeRow::*fn)());
  tk::Widget make_entry(const std::string& parent, int width, bool entry_fg, Field field);
  tk::Widget make_spinbox(const std::string& parent, Field field);
  tk::Widget make_combobox(const std::string& parent, const std::vector<std::string>& values,
                           int width);
  void bind_notify(const tk::Widget& w, const char* sequence);
  // Packs the editors' area on the row's line, or below it.
  void pack_area(bool below);
  // The width the row needs with everything on one line.
  int one_line_width() const;
  // The variable of a field, what it shows for the rule, and taking its
  // text into the rule.
  const tk::Var& var(Field f) const { return vars_[f]; }
  std::string shown_text(Field f) const;
  void take(Field f);
  // The rule changed from the row's side: on to on_edit.
  void edited();
  // Which field the editor `w` writes, or kFields.
  Field field_of(const tk::Widget& w) const;

  tk::Interp* in_;
  ChangeRule rule_;
  tk::Var vars_[kFields];
  bool showing_ = false;  // the row writes its own variables: nothing to take
  bool wrapped_ = false;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace changes
