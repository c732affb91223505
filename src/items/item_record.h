#pragma once
// The item record: one file or folder the user collected for renaming, with the
// mode that says whether the entry itself or what lies inside it is renamed.
// Also the small pure helpers around adding items by a typed path.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace items {

inline constexpr std::string_view kModeRename = "rename";
inline constexpr std::string_view kModeShallow = "contents_shallow";
inline constexpr std::string_view kModeDeep = "contents_deep";
inline constexpr std::string_view kModeContents = "contents";  // older name of contents_shallow

struct SelectedItem {
  std::string path;  // exactly as given; never normalised
  bool is_dir = false;
  std::string mode;  // one of the kMode* texts, or anything else (handled like "rename")
  bool operator==(const SelectedItem&) const = default;
};

// How an item's folder is listed in the tree: not at all, one level, or the
// whole subtree. A file item, or a folder in "rename" or an unknown mode, is
// never listed; "contents" lists like "contents_shallow".
enum class Listing { none, shallow, deep };
Listing listing_of(const SelectedItem& item);
Listing listing_of_mode(std::string_view mode);

// The text of the tree's Mode column for an item row: "Directory" for
// "contents_shallow", "Contents (Deep)" for "contents_deep", the mode itself
// otherwise ("rename", "contents", unknown texts).
std::string mode_column_text(std::string_view mode);

// The last component of a path text (after the last '/'); empty for a path
// that ends in '/'.
std::string row_name(std::string_view path);

// Stored form: {"path": ..., "is_dir": ..., "mode": ...} in that order.
nlohmann::ordered_json to_json(const SelectedItem& item);
// Reads the stored form. Throws std::invalid_argument naming the key when a
// key is missing or has the wrong type; other keys are ignored.
SelectedItem item_from_json(const nlohmann::ordered_json& j);
nlohmann::ordered_json to_json(const std::vector<SelectedItem>& list);
// The whole list or nothing: throws std::invalid_argument on the first bad record.
std::vector<SelectedItem> items_from_json(const nlohmann::ordered_json& j);

// The "Add by Path" cleaning of typed text: surrounding white space is removed,
// then every leading and trailing double quote, then every leading and trailing
// single quote, each step once and in that order. Quotes inside the text, and
// white space uncovered by removing quotes, stay.
std::string clean_typed_path(std::string_view text);

// Makes `path` absolute against `cwd` and resolves it as the kernel would,
// without following the last component: empty and "." components go, and ".."
// goes to the parent of the folder reached so far, so ".." after a symbolic link
// leads to the parent of the link's target ("/t/x/lnk/../data" with lnk ->
// /t/y/sub is "/t/y/data"), never lexically back to "/t/x". ".." at "/" stays
// there. Nothing when ".." follows something that is not a folder or does not
// exist. Other links on the way stay as written. `cwd` should be absolute.
std::optional<std::string> absolute_path(std::string_view path, std::string_view cwd);

// The item for an existing entry: (path, true, folder_mode) for a folder (links
// followed), (path, false, "rename") for a regular file (or a link to one);
// nothing for anything else (a FIFO, a socket, a device node) and for nothing
// at all.
std::optional<SelectedItem> item_for_existing_path(const std::string& path, std::string_view folder_mode);

// What "Add by Path" adds for typed text and the chosen folder mode. The text is
// cleaned (clean_typed_path) and made absolute against `cwd` (absolute_path);
// that absolute path is what is tested and what is stored, so the item never
// depends on the working folder later. A text that ends in "/" must name a
// folder. Then as item_for_existing_path; nothing for an empty text.
std::optional<SelectedItem> item_for_typed_path(std::string_view text, std::string_view folder_mode,
                                               std::string_view cwd);
// The same against the process's current working folder; a relative text gives
// nothing when that folder cannot be read.
std::optional<SelectedItem> item_for_typed_path(std::string_view text, std::string_view folder_mode);

}  // namespace items
