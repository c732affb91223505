#pragma once
// The recently used workspaces of this process (newest first, at most ten,
// never stored), the command line of a new window of the program, and the
// workspace named on this process's own command line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspace {

class RecentList {
 public:
  static constexpr size_t kMax = 10;

  const std::vector<std::string>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view path) const;

  // Puts `path` first; an entry with the same text moves there, and the list
  // keeps its first ten entries. Paths are compared as texts, byte for byte.
  void add(const std::string& path);
  // Takes `path` off the list. Returns whether it was there.
  bool remove(std::string_view path);
  void clear() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

inline constexpr std::string_view kRecentNoneLabel = "(none)";
inline constexpr std::string_view kClearRecentLabel = "Clear Recent";

// One entry of the Open Recent submenu, in menu order.
struct RecentMenuEntry {
  enum class Kind {
    workspace,  // label: the path's last component; opens `path`
    none,       // the disabled "(none)" of an empty list
    separator,
    clear,      // "Clear Recent"
  };
  Kind kind = Kind::none;
  std::string label;
  std::string path;
  bool operator==(const RecentMenuEntry&) const = default;
};
// The submenu for the list: "(none)" alone when it is empty, else one entry
// per path, a separator and "Clear Recent".
std::vector<RecentMenuEntry> recent_menu_entries(const RecentList& list);

// The command line of a new window: the executable, then (only for a run that
// is not a packaged executable) the file the running process was started with,
// then the workspace path unchanged when there is one.
std::vector<std::string> new_window_argv(const std::string& executable, bool packaged, const std::string& argv0,
                                         const std::optional<std::string>& workspace);
// The same for this process.
std::vector<std::string> new_window_argv(const std::optional<std::string>& workspace);

// Starts a new window: nullopt when the process was started, else why not.
using StartWindow = std::function<std::optional<std::string>(const std::optional<std::string>& workspace)>;
// Starts a new process of this program with new_window_argv (posix_spawn, no
// shell, detached, reaped in the background).
std::optional<std::string> start_new_window(const std::optional<std::string>& workspace);

// The workspace to open 100 ms after start: the first argument after the
// program's name, when something exists at that path (links followed) and it
// ends in ".vkworks" (case-sensitive); further arguments are ignored.
std::optional<std::string> startup_workspace(int argc, const char* const* argv);

}  // namespace workspace
