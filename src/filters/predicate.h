#pragma once
// What the filters hand the rename pipeline: the scope of a run (which kinds
// of entry it renames at all) and the predicate that says whether one path is
// renamed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace filters {

// The scope chosen in the filters tab.
enum class Scope { only_files, only_folders, files_and_folders };
inline constexpr std::string_view kScopeFiles = "only files";
inline constexpr std::string_view kScopeFolders = "only folders";
inline constexpr std::string_view kScopeBoth = "files and folders";

// The scope for one of the three texts above; nothing for any other text.
inline std::optional<Scope> scope_from_text(std::string_view text) {
  if (text == kScopeFiles) return Scope::only_files;
  if (text == kScopeFolders) return Scope::only_folders;
  if (text == kScopeBoth) return Scope::files_and_folders;
  return std::nullopt;
}

// The scope a scope text stands for in a run. A text that is none of the
// three (only a loaded record brings one) counts as "files and folders"
// everywhere: the targets take files and folders alike and the scope test
// lets every path pass.
inline Scope scope_in_force(std::string_view text) { return scope_from_text(text).value_or(Scope::files_and_folders); }

// The text of a scope, as the scope choice shows it.
inline std::string_view scope_text(Scope scope) {
  return scope == Scope::only_files ? kScopeFiles : scope == Scope::only_folders ? kScopeFolders : kScopeBoth;
}

// A concrete file or folder that a run may rename, as the items expand into
// them: what the filters tab counts and the predicate judges.
struct RenameTarget {
  std::string path;  // the item's path as stored, or a child joined with '/'
  bool is_dir = false;
  bool operator==(const RenameTarget&) const = default;
};

// The filters: whether a path is renamed at all. An empty function accepts
// every path. A callback that throws ends the computation with an error
// result; nothing is moved.
using PredicateFn = std::function<bool(const std::string& path)>;

}  // namespace filters
