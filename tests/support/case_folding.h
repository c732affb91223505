#pragma once
// A folder that ignores the case of ASCII letters, as some mounts do, played
// over a real folder under platform::rename_entry (this machine has no such
// file system to mount). The entries are kept on disk under their names in
// lower case; the spelling each was last given is remembered here. Only paths
// directly in the folder are folded; all others go to the disk as they are.
//
// While one exists it is the file system of every rename_entry: keep renames
// on other threads away.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/paths.h"
#include "support/xvfb.h"

namespace testing_support {

class CaseFoldingFolder {
 public:
  explicit CaseFoldingFolder(std::string dir) : dir_(std::move(dir)) {
    system_.move = [this](const std::string& from, const std::string& to) { return move(from, to); };
    system_.probe = [this](const std::string& path) { return platform::probe_entry(fold(path)); };
    platform::detail::set_rename_system(&system_);
  }
  ~CaseFoldingFolder() { platform::detail::set_rename_system(nullptr); }
  CaseFoldingFolder(const CaseFoldingFolder&) = delete;
  CaseFoldingFolder& operator=(const CaseFoldingFolder&) = delete;

  const std::string& path() const { return dir_; }
  // Makes a file spelled `name`.
  void create(const std::string& name, const std::string& content = "") {
    write_all(dir_ + "/" + lower(name), content);
    spelling_[lower(name)] = name;
  }
  // The spelling of the entry called `name` in any case, or nothing.
  std::optional<std::string> spelling(const std::string& name) const {
    const auto it = spelling_.find(lower(name));
    if (it == spelling_.end() || !platform::exists_lstat(dir_ + "/" + it->first)) return std::nullopt;
    return it->second;
  }
  // Every move asked of this folder, "from -> to" by name.
  std::vector<std::string> moves;

 private:
  static std::string lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }
  bool inside(const std::string& path) const { return platform::split_path(path).folder == dir_; }
  std::string fold(const std::string& path) const {
    return inside(path) ? dir_ + "/" + lower(std::string(platform::split_path(path).name)) : path;
  }
  platform::MoveOutcome move(const std::string& from, const std::string& to) {
    const std::string from_name(platform::split_path(from).name), to_name(platform::split_path(to).name);
    if (inside(from) || inside(to)) moves.push_back(from_name + " -> " + to_name);
    // Another spelling of the same name is the entry itself: the kernel
    // refuses it as "exists", as it does on such a mount.
    const platform::MoveOutcome out = platform::move_no_replace(fold(from), fold(to));
    if (out.ok()) {
      if (inside(from)) spelling_.erase(lower(from_name));
      if (inside(to)) spelling_[lower(to_name)] = to_name;
    }
    return out;
  }

  std::string dir_;
  std::map<std::string, std::string> spelling_;  // lower-case name -> spelling
  platform::detail::RenameSystem system_;
};

}  // namespace testing_support
