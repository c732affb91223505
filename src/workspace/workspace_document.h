#pragma once
// Workspace documents (.vkworks): one whole work session of a main window, the
// filters tab, the change rules, the rename history and the item list, as one
// JSON object:
//
//   {"version": 1, "filters": <filters-tab record>, "changes": {"changes": [...]},
//    "history": <history record>, "items": [{"path", "is_dir", "mode"}, ...]}
//
// written with an indent of 2, members in this order, ASCII only (every other
// character and every byte that is not UTF-8 escaped, platform/json.h).
//
// Reading takes the whole document apart and checks every part into fresh
// values before anything is handed back; the window swaps them in only when
// the whole document was good, so a bad part never leaves a window half
// loaded. Members are optional (an absent or null one leaves that part of the
// window as it is); unknown members and "version" are ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_rule.h"
#include "filters/filter_tab.h"
#include "history/undo_manager.h"
#include "items/item_record.h"

namespace workspace {

using Json = nlohmann::ordered_json;

// ------------------------------------------------------------------ texts

inline constexpr std::string_view kWorkspaceExtension = ".vkworks";
inline constexpr std::string_view kWorkspaceTypeLabel = "Brisquel Workspace";
inline constexpr std::string_view kWorkspacePattern = "*.vkworks";
inline constexpr std::string_view kAllFilesLabel = "All";
inline constexpr std::string_view kAllFilesPattern = "*.*";
inline constexpr std::string_view kSaveWorkspaceTitle = "Save Workspace";
inline constexpr std::string_view kOpenWorkspaceTitle = "Open Workspace";
inline constexpr std::string_view kOpenRecentTitle = "Open Recent";
inline constexpr std::string_view kMissingFilesTitle = "Missing Files";
inline constexpr std::string_view kUnknownModesTitle = "Unknown Item Modes";

// "Brisquel — <last component of path>"
std::string window_title(std::string_view path);
// "Workspace saved: <last component>", "Workspace loaded: <last component>"
std::string saved_status(std::string_view path);
std::string loaded_status(std::string_view path);
// "File not found:\n<path>"
std::string file_not_found_text(std::string_view path);

// Whether a file or folder is at `path` (links followed, so a dangling link
// is nothing); false for an empty path and one holding a NUL character.
bool path_exists(const std::string& path);

// ------------------------------------------------------------------ the document

// A workspace as read: each part present only when the document has it.
struct WorkspaceDocument {
  std::optional<filters::FilterTabRecord> filters;
  std::optional<std::vector<changes::ChangeRule>> changes;
  std::optional<history::HistoryStacks> history;
  std::optional<std::vector<items::SelectedItem>> items;
};

// What a save writes, read from the window's models without copying them.
struct WorkspaceContent {
  const filters::FilterTabRecord& filters;  // FilterTab::to_dict()
  const std::vector<changes::ChangeRule>& rules;
  const history::UndoManager& history;
  const std::vector<items::SelectedItem>& items;  // in list order
};

// Writes `bytes` to `path` atomically: either the whole new document is there
// afterwards or the old file is untouched. nullopt when done, else why not.
std::optional<std::string> write_document(const std::string& path, std::string_view bytes);

// The document text (all five members, no final line break).
std::string dump_workspace(const WorkspaceContent& content);
// Writes the document with write_document.
std::optional<std::string> save_workspace(const std::string& path, const WorkspaceContent& content);

// An item of a document, read with the defaults of a missing member: "path"
// "" , "is_dir" false, "mode" "rename" (null counts as missing). Throws
// std::invalid_argument when the element is not an object or a member has
// the wrong type; other members are ignored.
items::SelectedItem item_from_document(const Json& element);

// A document read and checked: every part, or why it cannot be loaded
// ("Filter load error: ...", "Changes load error: ...", "History load
// error: ...", "Items load error: ..." name the failing part). Items keep the
// document's values here (see resolve_items).
struct ParsedWorkspace {
  std::optional<WorkspaceDocument> document;
  std::string error;
  bool ok() const { return document.has_value(); }
};
ParsedWorkspace parse_workspace(std::string_view bytes);

// An item whose mode is none of "rename", "contents", "contents_shallow" and
// "contents_deep"; it is added in mode "rename".
struct UnknownMode {
  std::string path;
  std::string mode;  // as the document had it
  bool operator==(const UnknownMode&) const = default;
};

// The document's items checked against the disk, in document order.
struct ResolvedItems {
  // The items whose path exists (links followed), each with "is_dir" as the
  // disk has it now and an unknown mode replaced by "rename". A path listed
  // twice stays twice; the item list keeps the first.
  std::vector<items::SelectedItem> present;
  // The paths where nothing exists (an empty path, one holding a NUL
  // character, a dangling link).
  std::vector<std::string> missing;
  std::vector<UnknownMode> unknown_modes;
};
ResolvedItems resolve_items(std::vector<items::SelectedItem> document_items);

// A workspace file read, checked and resolved, ready to be swapped in.
struct LoadedWorkspace {
  WorkspaceDocument document;  // items: the present ones of resolve_items
  std::vector<std::string> missing;
  std::vector<UnknownMode> unknown_modes;
};

struct WorkspaceLoad {
  enum class Status {
    loaded,
    not_found,  // nothing at the path: "File not found:" (kOpenRecentTitle)
    failed,     // unreadable or refused: `error` (kOpenWorkspaceTitle)
  };
  Status status = Status::failed;
  std::optional<LoadedWorkspace> workspace;
  std::string error;
};
WorkspaceLoad load_workspace(const std::string& path);

// The "Missing Files" warning: the count, a hint, an empty line, the first 15
// paths, and "… and N more" when there are more than 15.
std::string missing_files_message(const std::vector<std::string>& missing);
// The note about items added in mode "rename" because their mode was unknown,
// listed like the missing files.
std::string unknown_modes_message(const std::vector<UnknownMode>& unknown);

}  // namespace workspace
