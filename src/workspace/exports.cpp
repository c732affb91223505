/*
 * Builds the item list text and, from the entries on both history stacks, decides whether an
 * import must ask first and words the question.
 */
#include "workspace/exports.h"

namespace workspace {

std::string item_list_text(const std::vector<items::SelectedItem>& list) {
  size_t size = 0;
  // The first pass sums the exact length, so "/a" and "/bc" reserve 3 + 4 = 7 bytes and appending
  // does not reallocate.
  for (const items::SelectedItem& item : list) size += item.path.size() + 1;
  std::string out;
  out.reserve(size);
  for (const items::SelectedItem& item : list) {
    out += item.path;
    out += '\n';
  }
  return out;
}

bool import_replaces_history(const history::UndoManager& um) { return um.can_undo() || um.can_redo(); }

std::string replace_history_question(const history::UndoManager& um) {
  // A batch counts as one entry, however many renames it holds.
  const size_t n = um.undo_stack().size() + um.redo_stack().size();
  return "The rename history has " + std::to_string(n) +
         (n == 1 ? " entry" : " entries") +
         ". Loading this file replaces all of it, including what can be redone.\n\nReplace the current history?";
}

}  // namespace workspace
