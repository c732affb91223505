#pragma once
// Where things live: the running executable, the per-user data folder and the
// resources that ship beside the program. Nothing here is cached; every call
// answers afresh, and none of these throws for a missing file or folder.

#include <string>
#include <string_view>

namespace platform {

// True when the program runs as a built executable. A C++ build always does; the
// question exists so that callers that behave differently for a development run
// ask it in one place.
bool is_frozen();
// The same answer as is_frozen(), under the name the resource lookup and the
// process-starting code use.
bool is_packaged();

// Full path of the running executable (the target of /proc/self/exe), or an
// empty text when it cannot be read.
std::string executable_path();
// The folder holding the running executable, or "." when it cannot be found.
std::string executable_dir();

// The user's home folder: $HOME when set and non-empty, else the password
// database entry; empty when neither is known.
std::string home_dir();

// The application-data folder, not created here:
//   $APPDATA/Brisquel          when APPDATA is set and non-empty,
//   $XDG_CONFIG_HOME/Brisquel  else when XDG_CONFIG_HOME is set and non-empty,
//   <home>/.config/Brisquel    otherwise (relative when no home is known).
std::string appdata_dir();

// The path of `sub` inside the application-data folder. When nothing at all
// exists at the folder path (lstat), the folder is created with its parents; a
// folder created meanwhile by another process is fine. When the creation fails,
// `sub` is returned unchanged (callers then work in the current directory). A
// plain file standing at the folder path counts as existing: nothing is created
// and the returned path lies below it. `sub` itself is never created. An
// absolute `sub` replaces the folder, as join_path does.
std::string get_appdata_path(std::string_view sub);

// executable_dir()/resources.
std::string resource_dir();
// resource_dir() joined with `rel` when anything exists there, else `rel`
// unchanged (so it resolves against the current directory).
std::string get_resource_path(std::string_view rel);

// Joins two path texts with '/', as given (no normalisation). An absolute `b`
// replaces `a`; an empty `a` yields `b`; no separator is doubled after `a`.
std::string join_path(std::string_view a, std::string_view b);

// The folder part of a path text ("." when it has none, "/" for a root entry).
std::string dir_name(std::string_view path);
// The last component of a path text (after the last '/').
std::string base_name(std::string_view path);

// A path text split into its folder and its name (the last component), both
// viewing into `path`. Trailing '/' are not part of the name ("/a/b/" -> "/a"
// + "b"); the folder loses its trailing '/' unless it is the root ("/a" -> "/"
// + "a"). A path without '/' has an empty folder.
struct PathParts {
  std::string_view folder;
  std::string_view name;
};
PathParts split_path(std::string_view path);

}  // namespace platform
