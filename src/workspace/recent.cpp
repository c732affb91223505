/*
 * Keeps the recent list in memory, turns it into menu entries, and builds and reads the command
 * lines that carry a workspace path. A new window is another process of this program: its
 * arguments are put together from facts about the running process and then handed to a detached
 * spawn. The list and the process start do not touch each other; the caller links them.
 */
#include "workspace/recent.h"

#include <algorithm>
#include <exception>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "workspace/workspace_document.h"

namespace workspace {

bool RecentList::contains(std::string_view path) const {
  return std::find(entries_.begin(), entries_.end(), path) != entries_.end();
}

void RecentList::add(const std::string& path) {
  // Removing first keeps a path from standing in the list twice. With a, b, c in the list, adding
  // c gives c, a, b; an eleventh path pushes out the last one.
  remove(path);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kMax) entries_.resize(kMax);
}

bool RecentList::remove(std::string_view path) {
  const auto it = std::find(entries_.begin(), entries_.end(), path);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::vector<RecentMenuEntry> recent_menu_entries(const RecentList& list) {
  using Kind = RecentMenuEntry::Kind;
  std::vector<RecentMenuEntry> out;
  if (list.empty()) {
    out.push_back({Kind::none, std::string(kRecentNoneLabel), {}});
    return out;
  }
  for (const std::string& path : list.entries()) out.push_back({Kind::workspace, platform::base_name(path), path});
  out.push_back({Kind::separator, {}, {}});
  out.push_back({Kind::clear, std::string(kClearRecentLabel), {}});
  return out;
}

std::vector<std::string> new_window_argv(const std::string& executable, bool packaged, const std::string& argv0,
                                         const std::optional<std::string>& workspace) {
  std::vector<std::string> argv{executable};
  if (!packaged) argv.push_back(argv0);
  if (workspace) argv.push_back(*workspace);
  return argv;
}

std::vector<std::string> new_window_argv(const std::optional<std::string>& workspace) {
  std::string argv0;
  const bool packaged = platform::is_packaged();
  if (!packaged) {
    // The first element of this process's own argument list.
    try {
      const std::string cmdline = platform::read_file("/proc/self/cmdline");
      // The arguments in this file are separated by NUL characters, so the text before the first
      // is the one wanted. Without a NUL, find() gives npos and substr() takes everything.
      argv0 = cmdline.substr(0, cmdline.find('\0'));
    } catch (const std::exception&) {
    }
  }
  return new_window_argv(platform::executable_path(), packaged, argv0, workspace);
}

std::optional<std::string> start_new_window(const std::optional<std::string>& workspace) {
  const std::vector<std::string> argv = new_window_argv(workspace);
  // The executable is always the first element, so front() is valid even without a workspace.
  if (argv.front().empty()) return "cannot find the program's own executable";
  std::string error;
  if (platform::spawn_detached(argv, &error) < 0) return error;
  return std::nullopt;
}

std::optional<std::string> startup_workspace(int argc, const char* const* argv) {
  if (argc < 2 || !argv[1]) return std::nullopt;
  const std::string path = argv[1];
  // The extension is tested first, so other arguments never reach the file system.
  if (!path.ends_with(kWorkspaceExtension) || !path_exists(path)) return std::nullopt;
  return path;
}

}  // namespace workspace
