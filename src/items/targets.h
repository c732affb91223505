#pragma once
// Rename targets: the concrete files and folders that the items stand for under
// the chosen scope, in the order a run renames them (deepest first), and the
// path-text helpers the rename pipeline shares (folder and name, stem and
// extension, the lexical key of a path).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item_list.h"
#include "filters/predicate.h"
#include "items/item_record.h"
#include "platform/listing.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace items {

// The scope chosen in the filters tab (filters/predicate.h).
using filters::kScopeBoth;
using filters::kScopeFiles;
using filters::kScopeFolders;
using filters::Scope;
using filters::scope_from_text;

// A concrete file or folder a run may rename (filters/predicate.h).
using filters::RenameTarget;

// A folder the expansion had to list but could not (permission denied,
// vanished, no longer a folder): nothing inside it became a target.
struct UnreadFolder {
  std::string path;
  int error = 0;  // errno of the failure
  bool operator==(const UnreadFolder&) const = default;
};
// The line that reports it: "Error: cannot read the folder \"<path>\": <reason>".
std::string unread_folder_line(const UnreadFolder& folder);

// Expands the items, in list order, into targets:
//  - a file item (any mode): the file, unless the scope is only folders;
//  - a folder in "rename" mode: the folder itself unless the scope is only
//    files; then, unless the scope is only folders, its whole tree: at each
//    folder first its files, then (files and folders only) its subfolders;
//  - a folder in "contents_shallow" / "contents": its direct entries, files
//    unless only folders, folders unless only files;
//  - a folder in "contents_deep": its whole tree, as for "rename" but without
//    the folder itself and with subfolders unless only files;
//  - a folder in any other mode: nothing.
// Entries are taken in byte order of their names. The tree walk lists links to
// folders as folders but does not enter them, skips folders it cannot read,
// never enters a folder that is one of its own ancestors and stops at kMaxDepth.
// Excluded entries are left out with everything below them; an item's own path
// is never tested against the exclusions. The disk is not asked about the item
// itself (its stored is_dir counts). Duplicates are kept. Each folder that had
// to be listed and could not be is added to `unread` when given, in the order
// met. Folders are read through `read` (the disk when empty).
std::vector<RenameTarget> build_targets(const std::vector<SelectedItem>& items, const Exclusions& excluded,
                                        Scope scope, std::vector<UnreadFolder>* unread = nullptr,
                                        const platform::FolderReader& read = {});
inline std::vector<RenameTarget> build_targets(const ItemList& list, Scope scope,
                                               std::vector<UnreadFolder>* unread = nullptr,
                                               const platform::FolderReader& read = {}) {
  return build_targets(list.items(), list.exclusions(), scope, unread, read);
}

// Reads the folders build_targets will walk for `list` (the folder items and,
// for the modes that walk a tree, every real subfolder below them that is not
// excluded, down to kMaxDepth) into `listings`, a tree level at a time with
// the folders of a level shared out between `threads` threads. A later
// build_targets through listings.reader() then finds them read; its result
// is the same as without.
void read_item_folders(const ItemList& list, platform::RunListings& listings, unsigned threads);

// The number of components of the lexically normalised path: empty and "."
// components do not count, ".." takes back the one before it (never below 0).
// "/a/b/c" -> 3, "/a//b/./c/" -> 3, "/a/b/../c" -> 2, "a\\b" -> 1.
int path_depth(std::string_view path);

// The indices of `targets` in stable path_depth order, deepest first: entries
// inside a folder come before the folder, and targets of equal depth keep
// their order.
std::vector<size_t> deepest_first_order(const std::vector<RenameTarget>& targets);

// Sorts the targets themselves in that order.
void sort_deepest_first(std::vector<RenameTarget>& targets);

// The lexically normalised form of a path (as path_depth counts it): empty and
// "." components dropped, ".." applied, no trailing '/'. "/" stays "/"; an empty
// or all-"." relative path gives ".". Returns the path unchanged when it is
// already in that form. Two texts with the same key name the same entry as far
// as can be told without asking the disk.
std::string lexical_key(std::string_view path);

// Whether lexical_key would return `path` unchanged.
bool is_lexically_normal(std::string_view path);

// A path split into its folder and its name (platform/paths.h).
using platform::PathParts;
using platform::split_path;

// `folder` and `name` joined by one '/' (none when `folder` is empty or already
// ends in '/').
std::string join_name(std::string_view folder, std::string_view name);

// A name split at its extension (platform/text.h).
using platform::NameParts;
using platform::split_name;

// Why `name` cannot be a new name in a folder, or an empty text when it can:
// empty, "." or "..", a '/' or a NUL byte, or longer than 255 bytes.
std::string invalid_name_reason(std::string_view name);

}  // namespace items
