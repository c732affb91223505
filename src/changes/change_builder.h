#pragma once
// The change-rules panel: a labelled frame "Changes" with the ordered list of
// rule rows, the buttons that add rules and save or load them as a change
// document (*.change.json), and a sample line that shows what the rules do to
// "File_name", the changed characters marked.
//
// The rules themselves are plain data (changes::ChangeRule); the panel reads
// them from its rows and hands them to the core for every computation.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_row.h"
#include "changes/change_rule.h"
#include "tk/tk.h"

namespace app {
class BrisquelApp;
}

namespace changes {

class ChangeBuilder {
 public:
  // Builds the panel inside `parent` and packs it there. No rule yet; the sample
  // line starts empty.
  ChangeBuilder(tk::Interp& in, const std::string& parent);
  ~ChangeBuilder();
  ChangeBuilder(const ChangeBuilder&) = delete;
  ChangeBuilder& operator=(const ChangeBuilder&) = delete;

  tk::Widget frame;        // the labelled frame
  tk::Widget preview_txt;  // the sample line
  tk::Widget canvas;       // scrolls the rule list
  tk::Widget sf;           // inside canvas: one holder frame per row
  std::vector<std::shared_ptr<ChangeRow>> changes;  // in order of application
  // The main window, once it has set itself here; asked to refresh its live
  // preview after every sample refresh.
  app::BrisquelApp* app = nullptr;

  // Appends a row; it takes the type and mode of the last row, not its values.
  void add_change();
  // Drops the row from the list and destroys its holder (also when it was not listed).
  void _remove(ChangeRow& row);
  void move_row_up(ChangeRow& row);
  void move_row_down(ChangeRow& row);
  void _repack_rows();

  // "Save JSON": a failure shows "Save Error" with its text.
  void save_json();
  // "Load JSON": a document that cannot be read or is not a rule list leaves
  // the rules as they are and shows "Load Error" with the reason.
  void load_file();

  // The rules as the rows hold them now, in order.
  std::vector<ChangeRule> rules() const;
  // The new full name of stem `name` + extension `ext` under all rules.
  std::string apply_all(std::string_view name, std::string_view ext,
                        const std::string& path = {}) const;
  nlohmann::ordered_json to_dict() const;
  // Replaces every row by the rules of `data`. The whole record is read first:
  // when it is not a rule list, RuleError is thrown and the rows stay.
  void from_dict(const nlohmann::ordered_json& data);
  // Replaces every row by one row per rule.
  void set_rules(const std::vector<ChangeRule>& rules);

  void refresh_theme();
  void _refresh_rename_preview();

 private:
  void clear_rows();

  tk::Interp* in_;
  // Points at this panel until it is destroyed; callbacks hold a copy.
  std::shared_ptr<ChangeBuilder*> self_;
};

}  // namespace changes
