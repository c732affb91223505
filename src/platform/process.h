#pragma once
// Starting other programs: always with an argument vector (never a shell), in a
// session of their own, and reaped in the background so no zombie is left.

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts argv[0] (searched on PATH when it holds no '/') with the given
// arguments, detached from this process's session. Returns the child's pid, or
// -1 with a readable reason in *error (when given) if it could not be started.
pid_t spawn_detached(const std::vector<std::string>& argv, std::string* error = nullptr);

// Starts a new instance of this program (executable_path()) with `args` after
// the program name.
pid_t spawn_self(const std::vector<std::string>& args, std::string* error = nullptr);

// Opens a URL or a file with the desktop's default handler (xdg-open). Returns
// false with a reason in *error when xdg-open could not be started; whether the
// handler then succeeds is not known here.
bool open_with_default_app(const std::string& url_or_path, std::string* error = nullptr);

}  // namespace platform
