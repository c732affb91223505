#pragma once
// The change-rules panel: a labelled frame "Changes" with the ordered list of
// rule rows, the buttons that add rules and save or load them as a change
// document (*.change.json), and a sample line that shows what the rules do to
// "File_name", the changed characters marked.
//
// The rules live in a RuleList (owned by the main window): the rows mirror it
// and write every edit through to it as it happens, and a change of the list
// from anywhere (a load, set_rules, a move, an edit) shows in the rows. The
// panel reads the rules from the list, never from its rows.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_row.h"
#include "changes/change_rule.h"
#include "changes/rule_list.h"
#include "tk/guard.h"
#include "tk/tk.h"
#include "ui/panel_host.h"

namespace changes {

class ChangeBuilder {
 public:
  // Builds the panel inside `parent`, packs it there with one row per rule of
  // `rules`, and registers its theme refresh with `host`.
  ChangeBuilder(tk::Interp& in, const std::string& parent, RuleList& rules, ui::PanelHost& host);
  // Destroys the panel's widgets.
  ~ChangeBuilder();
  ChangeBuilder(const ChangeBuilder&) = delete;
  ChangeBuilder& operator=(const ChangeBuilder&) = delete;

  tk::Widget frame;        // the labelled frame
  tk::Widget preview_txt;  // the sample line
  tk::Widget canvas;       // scrolls the rule list
  tk::Widget sf;           // inside canvas: one holder frame per row
  std::vector<std::shared_ptr<ChangeRow>> changes;  // one per rule, in the list's order

  // The model the rows mirror.
  RuleList& model() { return rules_; }

  // Appends a rule; it takes the type and mode of the last rule, not its values.
  void add_change();
  // Drops the row's rule from the list and destroys the row's holder (also
  // when it was not listed).
  void _remove(ChangeRow& row);
  void move_row_up(ChangeRow& row);
  void move_row_down(ChangeRow& row);
  void _repack_rows();

  // "Save JSON": a failure shows "Save Error" with its text.
  void save_json();
  // "Load JSON": a document that cannot be read or is not a rule list leaves
  // the rules as they are and shows "Load Error" with the reason.
  void load_file();

  // The rules, in order.
  const std::vector<ChangeRule>& rules() const { return rules_.rules(); }
  // The new full name of stem `name` + extension `ext` under all rules.
  std::string apply_all(std::string_view name, std::string_view ext,
                        const std::string& path = {}) const;
  nlohmann::ordered_json to_dict() const;
  // Replaces every rule by the rules of `data`. The whole record is read
  // first: when it is not a rule list, RuleError is thrown and the rules stay.
  void from_dict(const nlohmann::ordered_json& data);
  // Replaces every rule.
  void set_rules(const std::vector<ChangeRule>& rules);

  void refresh_theme();
  void _refresh_rename_preview();

 private:
  // Brings the rows in line with one change of the list, then the sample line.
  void follow(const RuleList::Change& change);
  // A row for rule `index`, placed at that position.
  void make_row(size_t index);
  void clear_rows();
  // Forgets the row's hooks and destroys its holder.
  void drop_row(ChangeRow& row);
  // The position of `row` in the list, or nothing.
  std::optional<size_t> index_of(const ChangeRow& row) const;

  // A rule that inserts a photo's capture date or position while the photo
  // reader cannot be loaded says so on the status line, once per such rule
  // list; those values stay empty.
  void warn_if_photos_unreadable();

  tk::Interp* in_;
  RuleList& rules_;
  ui::PanelHost& host_;
  bool photo_warning_shown_ = false;
  bool following_ = false;  // the rows are being brought in line with the list
  tk::Lifetime life_;       // last: ends first
};

}  // namespace changes
