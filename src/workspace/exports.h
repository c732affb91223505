#pragma once
// The exports of the File menu and the history import. The three JSON exports
// hold exactly the records a workspace keeps under "filters", "changes" and
// "history" (indent 2, record order, ASCII only, no final line break):
//   .vekfilt     filters::dump_filter_document(filter tab's to_dict())
//   .vekchanges  changes::dump_document(rules)  ({"changes": [...]})
//   .vekhistory  history_document(um)           (as the session file)
// The item list is one path per line, each followed by "\n".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/undo_manager.h"
#include "items/item_record.h"

namespace workspace {

// What the save dialog of an export offers and what the status line says
// after it.
struct ExportSpec {
  std::string_view extension;  // the dialog's default extension
  std::string_view type_label;
  std::string_view pattern;  // offered before "All" "*.*"
  std::string_view done_status;
};
inline constexpr ExportSpec kFiltersExport{".vekfilt", "VK Filter", "*.vekfilt", "Filters exported"};
inline constexpr ExportSpec kChangesExport{".vekchanges", "VK Changes", "*.vekchanges", "Changes exported"};
inline constexpr ExportSpec kHistoryExport{".vekhistory", "VK History", "*.vekhistory", "History exported"};
inline constexpr ExportSpec kItemListExport{".txt", "Text file", "*.txt", "Item list exported"};
inline constexpr std::string_view kExportErrorTitle = "Export";

// The history import.
inline constexpr std::string_view kLoadHistoryDialogTitle = "Load History File";
inline constexpr std::string_view kLoadHistoryErrorTitle = "Load History";
inline constexpr std::string_view kHistoryLoadedStatus = "History loaded";
// A history file refused (unreadable, not a history) or not wanted over the
// history there is: nothing changed.
inline constexpr std::string_view kHistoryNotLoadedStatus = "History not loaded";

// The item-list export: every item's path exactly as stored, each followed by
// a line feed, in list order; empty for an empty list.
std::string item_list_text(const std::vector<items::SelectedItem>& list);

// Whether loading a history file replaces one that has entries (and so asks
// first), and the question it asks.
bool import_replaces_history(const history::UndoManager& um);
std::string replace_history_question(const history::UndoManager& um);

}  // namespace workspace
