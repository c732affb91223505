/*
 * Expands the chosen items into a flat list of paths to rename, as the scope and the exclusions
 * allow, and holds the path rules for such lists. build_targets works in item order and hands
 * whole trees to TreeWalk, while read_item_folders asks for the folders' listings in parallel, one
 * level at a time. Sorting by depth is a separate step on the finished list. The depth, key and
 * name helpers look at the text only and do not read the disk.
 */
#include "items/targets.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <system_error>

#include "items/folder_walk.h"
#include "platform/parallel.h"

namespace items {

namespace {

// Notes a folder that could not be listed.
void note_unread(std::vector<UnreadFolder>* unread, const std::string& folder, const FolderListing& listing) {
  if (unread && !listing.ok) unread->push_back({folder, listing.error});
}

// An empty reader means the folder is read directly.
SharedListing read_with(const platform::FolderReader& read, const std::string& path) {
  return read ? read(path) : platform::read_shared(path);
}

// A folder tree's targets, in two passes: the folders first, one after
// another (what is entered, in which order, and each folder's subfolders),
// then the entries of each folder, on all threads for a large tree, put
// together in walk order.
struct TreeWalk {
  const Exclusions& excluded;
  bool add_files;
  bool add_folders;
  std::vector<RenameTarget>& out;
  std::vector<UnreadFolder>* unread;
  const platform::FolderReader& read;
  // The ids of the folders from the top down to the one being walked; an id met again here means
  // the tree leads back into itself.
  std::vector<FolderId> chain;

  // One folder met by the walk: its targets are its files (first, in name
  // order) and then its subfolders, each in name order.
  struct Segment {
    std::string folder;
    SharedListing listing;
    std::vector<std::string> subfolders;
    // Counted before the exclusions are applied, so it is an upper limit on the folder's file
    // targets.
    size_t files = 0;  // entries that are not folders
  };
  std::vector<Segment> segments;

  void run(const std::string& top) {
    walk(top, 1);
    size_t entries = 0;
    for (const Segment& s : segments) entries += s.files + s.subfolders.size();
    std::vector<std::vector<RenameTarget>> parts(segments.size());
    // Small trees stay on the calling thread.
    const unsigned threads = entries >= 4096 ? platform::worker_threads() : 1;
    // Several chunks per thread even out folders of different sizes: 1000 folders on 8 threads
    // give 1000 / 65 = 15 folders a chunk. The max keeps the chunk at 1 when there are few
    // folders.
    const size_t chunk = std::max<size_t>(1, segments.size() / (size_t{threads} * 8 + 1));
    platform::parallel_chunks(segments.size(), chunk, threads, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i) fill(segments[i], parts[i]);
    });
    size_t total = 0;
    // Where each part starts in the joined list: parts of 3, 0 and 2 targets start at 0, 3 and 3,
    // with a total of 5.
    std::vector<size_t> at(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      at[i] = total;
      total += parts[i].size();
    }
    const size_t base = out.size();
    // The list gets its full size before the threads start, so each part is moved into a range of
    // its own and no lock is needed. Targets of earlier items stay in front, below `base`.
    out.resize(base + total);
    platform::parallel_chunks(parts.size(), chunk, threads, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i)
        std::move(parts[i].begin(), parts[i].end(), out.begin() + static_cast<std::ptrdiff_t>(base + at[i]));
    });
  }

  // Notes `folder` and then walks each real subfolder that is not excluded.
  void walk(const std::string& folder, int depth) {
    if (depth > kMaxDepth) return;
    SharedListing shared = read_with(read, folder);
    const FolderListing& listing = *shared;
    note_unread(unread, folder, listing);
    // A folder that cannot be listed adds no segment, but its own path may still be a target
    // through its parent's subfolders.
    if (!listing.ok) return;
    // Only the way down to this folder is checked, so a folder reached through two separate
    // branches is walked in both.
    if (std::find(chain.begin(), chain.end(), listing.id) != chain.end()) return;
    chain.push_back(listing.id);
    // Exclusions are rare; test each child only when some could apply.
    const bool test = !excluded.empty();
    // An index and not a reference, because the walks below append to `segments` and may move its
    // elements.
    const size_t me = segments.size();
    segments.push_back({folder, shared, {}, 0});
    std::vector<bool> enter;
    for (const Entry& e : listing.entries) {
      if (!e.is_dir) {
        ++segments[me].files;
        continue;
      }
      std::string path = child_path(folder, e.name);
      if (test && excluded.is_excluded(path)) continue;
      // A linked folder stays a target itself but is not entered. `enter` runs parallel to
      // `subfolders`, so both grow only for children that pass the exclusions.
      enter.push_back(!e.is_link);
      segments[me].subfolders.push_back(std::move(path));
    }
    for (size_t i = 0; i < enter.size(); ++i)
      if (enter[i]) {
        const std::string sub = segments[me].subfolders[i];  // `segments` grows meanwhile
        walk(sub, depth + 1);
      }
    // Every early return comes before the push, so each push is matched by this pop and siblings
    // see the same chain.
    chain.pop_back();
  }

  // The targets of one folder.
  void fill(Segment& s, std::vector<RenameTarget>& part) const {
    part.reserve((add_files ? s.files : 0) + (add_folders ? s.subfolders.size() : 0));
    const bool test = !excluded.empty();
    if (add_files)
      for (const Entry& e : s.listing->entries) {
        if (e.is_dir) continue;
        std::string path = child_path(s.folder, e.name);
        if (test && excluded.is_excluded(path)) continue;
        part.push_back({std::move(path), false});
      }
    // The paths are moved out of the segment, so a segment can be filled only once.
    if (add_folders)
      for (std::string& p : s.subfolders) part.push_back({std::move(p), true});
  }
};

}  // namespace

std::string unread_folder_line(const UnreadFolder& folder) {
  return "Error: cannot read the folder \"" + folder.path + "\": " + std::generic_category().message(folder.error);
}

std::vector<RenameTarget> build_targets(const std::vector<SelectedItem>& items, const Exclusions& excluded,
                                        Scope scope, std::vector<UnreadFolder>* unread,
                                        const platform::FolderReader& read) {
  const bool files = scope != Scope::only_folders;
  const bool folders = scope != Scope::only_files;
  std::vector<RenameTarget> out;
  for (const SelectedItem& item : items) {
    // An item chosen as a file is taken as it is, without a test against the exclusions.
    if (!item.is_dir) {
      if (files) out.push_back({item.path, false});
      continue;
    }
    // The folder itself comes first, then what is in its tree. With only folders in scope the tree
    // is not walked, and the folder is the single target.
    if (item.mode == kModeRename) {
      if (folders) out.push_back({item.path, true});
      if (files)
        TreeWalk{excluded, true, scope == Scope::files_and_folders, out, unread, read, {}, {}}.run(item.path);
    } else if (item.mode == kModeShallow || item.mode == kModeContents) {
      // One level only: the direct children are targets, the folder itself is not.
      const SharedListing shared = read_with(read, item.path);
      const FolderListing& listing = *shared;
      note_unread(unread, item.path, listing);
      for (const Entry& e : listing.entries) {
        std::string path = child_path(item.path, e.name);
        if (excluded.is_excluded(path)) continue;
        if (e.is_dir ? folders : files) out.push_back({std::move(path), e.is_dir});
      }
    } else if (item.mode == kModeDeep) {
      // The whole tree below the folder, again without the folder itself.
      TreeWalk{excluded, files, folders, out, unread, read, {}, {}}.run(item.path);
    }
  }
  return out;
}

// A level starts only when the one above is done, since its folders come from those listings.
// Items that are files, or folders in another mode, are passed over.
void read_item_folders(const ItemList& list, platform::RunListings& listings, unsigned threads) {
  const Exclusions& excluded = list.exclusions();
  std::vector<std::string> level;
  std::vector<char> deep;  // whether the folder's subfolders are read too
  // A folder met again (a bind mount in its own tree) is not gone into twice.
  std::mutex seen_m;
  platform::FolderIdSet seen;
  for (const SelectedItem& item : list.items()) {
    if (!item.is_dir) continue;
    const bool tree = item.mode == kModeRename || item.mode == kModeDeep;
    if (!tree && item.mode != kModeShallow && item.mode != kModeContents) continue;
    level.push_back(item.path);
    // `deep` and `level` share their indexes.
    deep.push_back(tree);
  }
  for (int depth = 1; !level.empty() && depth <= kMaxDepth; ++depth) {
    std::vector<std::vector<std::string>> below(level.size());
    const size_t chunk = std::max<size_t>(1, level.size() / (size_t{threads} * 4 + 1));
    platform::parallel_chunks(level.size(), chunk, threads, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i) {
        const SharedListing listing = listings.get(level[i]);
        // The listing is asked for before this test, so a shallow folder is read but not gone
        // below. It also leaves no id in `seen`, so a deep item for the same folder is still
        // followed.
        if (!deep[i] || !listing->ok) continue;
        {
          std::lock_guard lock(seen_m);
          if (!seen.insert(listing->id).second) continue;
        }
        for (const Entry& e : listing->entries) {
          if (!e.is_dir || e.is_link) continue;
          std::string path = child_path(level[i], e.name);
          if (!excluded.empty() && excluded.is_excluded(path)) continue;
          // Each index belongs to one thread, so `below` needs no lock, unlike `seen`.
          below[i].push_back(std::move(path));
        }
      }
    });
    level.clear();
    for (auto& folders : below)
      for (auto& f : folders) level.push_back(std::move(f));
    // Folders below the first level come only from deep ones, so all of them are deep too.
    deep.assign(level.size(), 1);
  }
}

namespace {

bool is_dot(std::string_view c) { return c == "."; }
bool is_dotdot(std::string_view c) { return c == ".."; }

}  // namespace

namespace {

// Calls f with each text between slashes, empty ones included.
template <class F>
void each_component(std::string_view path, F&& f) {
  // "/a//b" gives "", "a", "" and "b". A final slash gives no empty text after it, and an empty
  // path gives nothing.
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    f(path.substr(i, j - i));
    i = j + 1;
  }
}

}  // namespace

// "/a/./b/../c" counts 1 for a, 2 for b, back to 1, then 2 for c. A ".." at depth 0 is ignored, so
// "../a" has depth 1.
int path_depth(std::string_view path) {
  int depth = 0;
  each_component(path, [&](std::string_view c) {
    if (c.empty() || is_dot(c)) return;
    if (!is_dotdot(c))
      ++depth;
    else if (depth > 0)
      --depth;
  });
  return depth;
}

// Returns indexes and leaves the targets alone: "/a", "/a/b/c" and "/a/b" have depths 1, 3 and 2,
// which gives 1, 2, 0. Equal depths keep their order, as the sort is stable.
std::vector<size_t> deepest_first_order(const std::vector<RenameTarget>& targets) {
  std::vector<int> depth(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) depth[i] = path_depth(targets[i].path);
  std::vector<size_t> order(targets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] > depth[b]; });
  return order;
}

void sort_deepest_first(std::vector<RenameTarget>& targets) {
  std::vector<RenameTarget> sorted;
  sorted.reserve(targets.size());
  // Each index occurs once in the order, so no target is moved from twice.
  for (size_t i : deepest_first_order(targets)) sorted.push_back(std::move(targets[i]));
  targets = std::move(sorted);
}

bool is_lexically_normal(std::string_view path) {
  if (path.empty()) return false;
  if (path == "/") return true;
  // Tested here because each_component does not report the empty text after a final slash.
  if (path.back() == '/') return false;
  bool normal = true;
  // The leading slash is cut off, or its empty first component would make every absolute path
  // fail.
  each_component(path.front() == '/' ? path.substr(1) : path, [&](std::string_view c) {
    if (c.empty() || is_dot(c) || is_dotdot(c)) normal = false;
  });
  return normal;
}

// Gives different spellings of a path one text to compare: "/a/./b" and "/a//b" both become
// "/a/b". Links are not resolved, so ".." simply removes the name before it.
std::string lexical_key(std::string_view path) {
  if (is_lexically_normal(path)) return std::string(path);
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  each_component(path, [&](std::string_view c) {
    if (c.empty() || is_dot(c)) return;
    // A ".." cancels a name but not another "..": "../a/../b" becomes "../b". With nothing to
    // cancel, an absolute path drops it, so "/../b" becomes "/b".
    if (!is_dotdot(c))
      parts.push_back(c);
    else if (!parts.empty() && !is_dotdot(parts.back()))
      parts.pop_back();
    else if (!absolute)
      parts.push_back(c);  // a relative path may start above its folder
  });
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Reached by a relative path with nothing left, such as "a/..", or by an empty one.
  if (out.empty()) out = ".";
  return out;
}

std::string join_name(std::string_view folder, std::string_view name) { return child_path(folder, name); }

// An empty result means the name is allowed; otherwise it is the reason for the first rule broken.
std::string invalid_name_reason(std::string_view name) {
  if (name.empty()) return "the new name is empty";
  if (name == "." || name == "..") return "the new name \"" + std::string(name) + "\" is not allowed";
  if (name.find('\0') != std::string_view::npos) return "the new name contains a NUL byte";
  if (name.find('/') != std::string_view::npos) return "the new name contains \"/\"";
  // The limit counts bytes, not characters: 128 letters of two bytes each make 256 and are
  // refused.
  if (name.size() > 255) return "the new name is longer than 255 bytes (" + std::to_string(name.size()) + ")";
  return {};
}

}  // namespace items
