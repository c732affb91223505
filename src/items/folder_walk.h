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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "items/item_list.h"
#include "items/item_record.h"
#include "platform/listing.h"

namespace items {

inline constexpr int kMaxDepth = 256;

// Folder listings come from the platform layer.
using platform::Entry;
using platform::find_entry;
using platform::FolderId;
using platform::FolderListing;
using platform::FolderReader;
using platform::PerFolder;
using platform::read_folder;
using platform::SharedListing;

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
// will not enter again. Folders are read through `read` (the disk when empty).
using SkipFn = std::function<bool(const std::string& path)>;
// Returns false, listing nothing, when `folder` itself is one of `ancestors`.
// A walk that would give more than `limit` rows (or read more folders) stops
// there and appends nothing; `over` then tells so.
bool list_folder_into(const std::string& folder, bool deep, int depth, const Exclusions& excluded,
                      const std::vector<FolderId>& ancestors, const SkipFn& skip, std::vector<Row>& out,
                      const FolderReader& read = {}, size_t limit = SIZE_MAX, bool* over = nullptr);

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
// A listed folder that cannot be read adds nothing. Folders are read through
// `read` (the disk when empty).
Counts count_item(const SelectedItem& item, const Exclusions& excluded, const FolderReader& read = {});
Counts count_items(const ItemList& list, const FolderReader& read = {});

}  // namespace items
