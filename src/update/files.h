#pragma once
// Names and files of the updates folder: the name a download is stored under,
// what counts as a program file or an installer, and the search for a program
// inside an extracted archive.

#include <string>
#include <string_view>

namespace update {

// Fixed names inside the updates folder.
inline constexpr std::string_view kDefaultDownloadName = "update.bin";
inline constexpr std::string_view kExtractFolderName = "extracted";
inline constexpr std::string_view kRelaunchScriptName = "relaunch.sh";

// The file name under which the download at `url` is stored: the last segment
// of the address's path (query and fragment never count), percent-decoded,
// after its last '/', '\' or ':'. A result that is empty, "." or "..", holds a
// NUL or another control character, is longer than 255 bytes, or names one of
// the folder's own entries (the extraction folder, the relaunch script, a
// temporary download) gives
// kDefaultDownloadName instead. Never empty.
std::string filename_from_url(std::string_view url);

// Whether the file name (the last component of `path`, any case) marks an
// installer: it contains "setup" or "install". The folder part never counts.
bool looks_like_installer(std::string_view path);

// Whether `path` is a regular file (not followed through a link) that starts
// with the ELF magic: a program this system can start.
bool is_program_file(const std::string& path);

// The first program file in the tree below `dir`: the folder's own files first,
// in the order the file system lists them, then each subfolder in that order.
// Files whose name contains "uninstall" are passed over; links are never
// followed; the walk stops at a depth of 32. Empty when none qualifies.
std::string find_exe_in_dir(const std::string& dir);

// Unlinks `path` when it is a regular file (never a folder, a link or anything
// else). Returns true when something was removed; errors are swallowed.
bool remove_regular_file(const std::string& path);

// Removes the folder `dir` with everything below it, never following links out
// of it. Errors are swallowed.
void remove_tree(const std::string& dir);

}  // namespace update
