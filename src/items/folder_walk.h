#pragma once
// Reading folders for the item tree and the counters: a folder's entries in
// order, the rows that listing a folder produces (one level or the whole
// subtree), and the file and folder counts of the items.
//
// Names are bytes: an entry name is kept exactly as the folder gives it, and a
// child path is the folder's path joined with the name by '/' (none is added
// when the folder's path already ends in one). Names are ordered as byte
// strings, which for UTF-8 is code-point order: "A" < "_x" < "a.txt" < "b.txt".
//
// Nothing here reports an error. A folder that cannot be read has no entries;
// an entry that vanishes between the listing and the test of its kind is
// skipped alone. Links to folders count as folders. A walk never enters a
// folder that is one of its own ancestors, enters the target of a link only
// when that folder was not entered before in the same walk, and stops at
// kMaxDepth levels, so link loops and bind-mount loops end.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "items/item_list.h"
#include "items/item_record.h"

namespace items {

inline constexpr int kMaxDepth = 256;

// A folder's identity on disk.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

// One entry of a folder, after its kind was found out.
struct Entry {
  std::string name;
  bool is_dir = false;   // a folder, or a link to one
  bool is_link = false;  // a symbolic link (dangling ones included)
  bool is_file = false;  // a regular file, or a link to one
};

// The entries of one folder, sorted by name. Opening follows a link given as
// `path`. `ok` is false (and `entries` empty) when the folder cannot be read.
struct FolderListing {
  bool ok = false;
  int error = 0;  // errno of the failure
  FolderId id;
  std::vector<Entry> entries;
};
FolderListing read_folder(const std::string& path);
// The entry called `name` in entries sorted by name (as read_folder gives
// them), or null.
const Entry* find_entry(const std::vector<Entry>& entries, std::string_view name);

// Something worked out once per folder path (its listing, say) and kept for
// the rest of a run, with the folder asked last at hand: a run asks about the
// entries of one folder after another.
template <class T>
class PerFolder {
 public:
  // The value for `folder`; `make(folder)` gives it the first time.
  template <class Make>
  T& get(std::string_view folder, Make&& make) {
    if (!last_ || last_key_ != folder) {
      auto it = values_.find(folder);
      if (it == values_.end()) it = values_.emplace(std::string(folder), make(folder)).first;
      last_key_ = it->first;  // nodes stay put when the map grows
      last_ = &it->second;
    }
    return *last_;
  }

 private:
  std::unordered_map<std::string, T, PathHash, std::equal_to<>> values_;
  std::string_view last_key_;
  T* last_ = nullptr;
};

// A row of the item tree. Row identifiers are paths.
struct Row {
  std::string path;    // identifier
  std::string parent;  // the parent row's path; for a top-level row, empty
  std::string name;    // text of the tree column
  bool is_dir = false; // Type column: "Folder" or "File"
  int depth = 0;       // 0 for an item's own row, 1 for its direct entries, ...
  // Item rows only: the Mode column text and whether the path was missing
  // (tag "missing" instead of "normal") when the item was added.
  std::string mode_text;
  bool missing = false;
  // A folder row listed without contents because its folder was already shown
  // elsewhere in the same listing (a link loop, or a second link to it).
  bool sealed = false;

  std::string_view type_text() const { return is_dir ? "Folder" : "File"; }
  // The Mode column: the item's mode text, or "(inside)" for a child row.
  std::string_view mode_column() const { return depth == 0 ? std::string_view(mode_text) : "(inside)"; }
};

// The child path of `name` in `folder`.
std::string child_path(std::string_view folder, std::string_view name);

// The rows that list `folder` under the row `folder` (parent of the depth-1
// rows): its entries in name order, and with `deep` each folder's entries
// right after its row, depth first. Excluded paths are left out with
// everything below them.
std::vector<Row> list_folder_rows(const std::string& folder, bool deep, const Exclusions& excluded);

// The same listing, for callers that keep rows of their own. Rows are appended
// to `out` with depths from `depth` on. `skip(path)` leaves out an entry (and
// everything below it), for instance one that already has a row elsewhere;
// `ancestors` are the identities of the folders above `folder`, which the walk
// will not enter again.
using SkipFn = std::function<bool(const std::string& path)>;
// Returns false, listing nothing, when `folder` itself is one of `ancestors`.
bool list_folder_into(const std::string& folder, bool deep, int depth, const Exclusions& excluded,
                      const std::vector<FolderId>& ancestors, const SkipFn& skip, std::vector<Row>& out);

struct Counts {
  int64_t files = 0;
  int64_t folders = 0;
  bool operator==(const Counts&) const = default;
  Counts& operator+=(const Counts& o) {
    files += o.files;
    folders += o.folders;
    return *this;
  }
};

// What one item adds to the counters, read from the disk now:
//  - a folder item listed one level: its direct entries that are not excluded,
//    folders (links to folders included) and files apart; the folder itself is
//    not counted;
//  - a folder item listed deep: every entry below it that is not excluded; a
//    link to a folder is counted as a folder and not entered; a subfolder that
//    cannot be read is counted, its contents are not;
//  - any other folder item: 1 folder; a file item, whatever its mode: 1 file.
// A listed folder that cannot be read adds nothing.
Counts count_item(const SelectedItem& item, const Exclusions& excluded);
Counts count_items(const ItemList& list);

}  // namespace items
