#pragma once
// The one way a line goes to standard error (the program's .err.txt log): a
// failing timer tick, a refused live refresh, a worker that failed, an
// exception in a Tk callback. Safe from any thread: the line is written whole.

#include <string_view>

namespace platform {

// Writes `line` and a line break to standard error in one write, then flushes.
void log_error(std::string_view line);

}  // namespace platform
