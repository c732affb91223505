#pragma once
// The rename history as a document: the session history file, the history
// export (.vekhistory) and its import, and the "history" part of a workspace
// all hold one history record ({"undo_stack": [...], "redo_stack": [...]}).
//
// Reading checks the whole record before anything is handed back, including
// that every rename names two absolute paths: undoing a rename with an empty or
// relative path would move files relative to whatever folder the program runs
// in.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/undo_manager.h"

namespace workspace {

using Json = nlohmann::ordered_json;

// A history read and checked: the stacks, or why they cannot be loaded.
struct LoadedHistory {
  std::optional<history::HistoryStacks> history;
  std::string error;
  bool ok() const { return history.has_value(); }
};

// The document text of the history: its record as JSON with an indent of 2,
// members in record order, ASCII only (platform/json.h), no final line break.
std::string history_document(const history::UndoManager& um);
// About how long that text is (a little more), to make room for it at once.
size_t history_text_size(const history::UndoManager& um);

// Why these stacks may not be loaded, nullopt when they may: a rename (single
// or a batch member) whose old or new path is empty, not absolute, or holds a
// NUL character (which the system would take as the end of the path). The text
// names the rename and where it stands ("undo stack, entry 3, rename 2").
std::optional<std::string> history_path_error(const history::HistoryStacks& stacks);

// The stacks of a history record, checked as above.
LoadedHistory history_from_record(const Json& record);
// The same for a document text; text that is not JSON is refused too.
LoadedHistory parse_history_document(std::string_view bytes);
// The same for the file at `path` (a file that cannot be read is refused).
LoadedHistory read_history_file(const std::string& path);

}  // namespace workspace
