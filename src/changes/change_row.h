#pragma once
// One change rule on screen: a strip with reorder arrows, the type and mode
// choosers, the editors of the chosen type and mode, and a remove button.
//
// The row keeps what the user typed in every editor (`_saved_state`), so a
// value survives any change of type or mode and comes back whenever an editor
// of the same kind is shown again. Reading the rule goes through the guarded
// readers `_safe_get` / `_safe_int`; the transformation itself is the core's
// (changes::apply on a changes::ChangeRule).
//
// Rows are shared objects: the Tk callbacks of a row hold it weakly and keep it
// alive while they run, so a row whose "×" button destroys it returns safely.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_rule.h"
#include "tk/tk.h"

namespace changes {

class ChangeBuilder;

class ChangeRow : public std::enable_shared_from_this<ChangeRow> {
 public:
  using RemoveFn = std::function<void(ChangeRow&)>;

  // Builds the row as a frame inside `parent` (not packed: the caller places
  // it) with type "Add" and mode "slice". The first render notifies on_update once.
  static std::shared_ptr<ChangeRow> create(tk::Interp& in, const std::string& parent,
                                           RemoveFn remove_cb, std::function<void()> on_update = {},
                                           ChangeBuilder* builder = nullptr);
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
  ChangeBuilder* builder = nullptr;

  // The shared insertion position of "Add" and "Add Metadata" ("start", "end", "To middle").
  tk::Var pos_var;
  // Last text seen in each kind of editor: "ss", "se", "pos_var", "text", "old",
  // "new", "ext", "meta". Entries are overwritten, never removed.
  std::map<std::string, std::string> _saved_state;

  // Fixed widgets.
  tk::Widget btn_up, btn_down, type, mf, mode, area, btn_remove;
  // Widgets of the current render; an editor the type does not have is empty.
  tk::Widget sf, pf, tf, ftf;
  tk::Widget ss, se, pos_cb, text_e, old_e, new_e, ext_e, meta_cb;

  // The new full name for a stem and extension (as split_name gives them).
  std::string apply(std::string_view name, std::string_view ext, const std::string& path = {}) const;
  // The rule as the editors hold it now. Reads the choosers without a guard:
  // throws tk::Error once the row's widgets are gone.
  ChangeRule to_rule() const;
  nlohmann::ordered_json to_dict() const;
  // Shows a stored rule (older forms upgraded); throws RuleError for a record
  // that is not a rule and leaves the row as it was then.
  void from_dict(const nlohmann::ordered_json& record);
  // Shows `rule`: type, mode, and every editor the rule addresses.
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

  // The widget's text, or `fallback` when the field is empty, the widget is
  // gone, or reading fails. A text that came from a rule comes back exactly as
  // stored, even where the widget can only show a stand-in.
  std::string _safe_get(const tk::Widget& field, const std::string& fallback = {}) const;
  long long _safe_int(const tk::Widget& field, long long fallback = 0) const;

 private:
  explicit ChangeRow(tk::Interp& in) : in_(&in) {}
  void _build(const std::string& parent);
  // A callback that runs `fn` on this row while it is alive, keeping it alive.
  std::function<void()> guarded(void (ChangeRow::*fn)());
  tk::Widget make_entry(const std::string& parent, int width, bool entry_fg);
  tk::Widget make_spinbox(const std::string& parent);
  tk::Widget make_combobox(const std::string& parent, const std::vector<std::string>& values,
                           int width);
  // Clears the widget and writes `value` (shown form; the exact text is kept).
  void put(const tk::Widget& w, const std::string& value);
  void put_shown(const tk::Widget& w, const std::string& shown_text);
  void bind_notify(const tk::Widget& w, const char* sequence);
  // Packs the editors' area on the row's line, or below it.
  void pack_area(bool below);
  // The width the row needs with everything on one line.
  int one_line_width() const;

  tk::Interp* in_;
  // Texts from rules that the widgets can only show with stand-ins: shown -> exact.
  std::map<std::string, std::string> exact_;
  bool wrapped_ = false;
};

}  // namespace changes
