#pragma once
// Sample sessions for the workspace tests: renames with fixed time stamps, a
// history with both stacks, rules, a filters-tab record and items.

#include <string>
#include <string_view>
#include <vector>

#include "changes/change_rule.h"
#include "history/undo_manager.h"
#include "items/item_record.h"
#include "platform/json.h"

namespace workspace_test {

using Json = nlohmann::ordered_json;

// A rename made on 2024-03-05 at 14:07:<second>.<micro>.
inline history::RenameOperation rename_at(std::string from, std::string to, int second, int micro = 0) {
  history::RenameOperation op(std::move(from), std::move(to));
  op.timestamp = {2024, 3, 5, 14, 7, second, micro};
  return op;
}

// undo: a single rename, then a batch of two; redo: one single rename.
// `micro` gives the time stamps microseconds (0: none are written).
inline history::HistoryStacks sample_stacks(int micro) {
  history::RenameBatchOperation batch(
      {rename_at("/data/IMG 1.jpg", "/data/IMG_1.jpg", 2, micro), rename_at("/data/Köln.jpg", "/data/K.jpg", 3)});
  batch.timestamp = {2024, 3, 5, 14, 7, 4, micro};
  history::HistoryStacks s;
  s.undo = {history::HistoryEntry(rename_at("/data/a.txt", "/data/b.txt", 1, micro)), history::HistoryEntry(batch)};
  s.redo = {history::HistoryEntry(rename_at("/data/c", "/data/d", 5, micro))};
  return s;
}

inline history::UndoManager sample_history(int micro) {
  history::UndoManager um;
  um.replace(sample_stacks(micro));
  return um;
}

inline std::vector<changes::ChangeRule> sample_rules() {
  changes::ChangeRule add;
  add.type = "Add";
  add.mode = "position";
  add.position = "start";
  add.text = "2024_";
  changes::ChangeRule replace;
  replace.type = "Replace";
  replace.mode = "text";
  replace.old_text = " ";
  replace.new_text = "_";
  return {add, replace};
}

inline Json sample_filters() {
  return platform::parse_json(R"({"scope": "files and folders", "editor_expr": "f1",
    "diagram": {"version": 1, "nodes": [{"id": "n1", "x": 40, "y": 60, "w": 170, "h": 70, "items": []}],
                "conns": []}})");
}

inline std::vector<items::SelectedItem> sample_items() {
  return {{"/data/Fotos", true, "contents_deep"}, {"/data/a.txt", false, "rename"}};
}

// The changes document of sample_rules().
constexpr const char* kSampleChanges = R"({
  "changes": [
    {
      "type": "Add",
      "mode": "position",
      "position": "start",
      "text": "2024_"
    },
    {
      "type": "Replace",
      "mode": "text",
      "old": " ",
      "new": "_"
    }
  ]
})";

// The history document of sample_history(250): time stamps to the
// microsecond, except the batch member the sample leaves at a whole second.
constexpr const char* kSampleHistoryMicro = R"({
  "undo_stack": [
    {
      "type": "rename",
      "old_path": "/data/a.txt",
      "new_path": "/data/b.txt",
      "timestamp": "2024-03-05T14:07:01.000250"
    },
    {
      "type": "batch",
      "timestamp": "2024-03-05T14:07:04.000250",
      "ops": [
        {
          "type": "rename",
          "old_path": "/data/IMG 1.jpg",
          "new_path": "/data/IMG_1.jpg",
          "timestamp": "2024-03-05T14:07:02.000250"
        },
        {
          "type": "rename",
          "old_path": "/data/K\u00f6ln.jpg",
          "new_path": "/data/K.jpg",
          "timestamp": "2024-03-05T14:07:03"
        }
      ]
    }
  ],
  "redo_stack": [
    {
      "type": "rename",
      "old_path": "/data/c",
      "new_path": "/data/d",
      "timestamp": "2024-03-05T14:07:05.000250"
    }
  ]
})";;

// The same text with no microseconds, as sample_history(0) is written.
inline std::string without_micro(std::string text) {
  for (size_t at; (at = text.find(".000250")) != std::string::npos;) text.erase(at, 7);
  return text;
}

// `text` with every line after the first indented by `spaces`: a document
// as it stands nested in another.
inline std::string nested(std::string_view text, int spaces) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(static_cast<size_t>(spaces), ' ');
  }
  return out;
}

}  // namespace workspace_test
