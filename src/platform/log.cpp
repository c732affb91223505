/*
 * Joins text and break first, so one stdio-locked fwrite keeps threads' lines apart.
 */
#include "platform/log.h"

#include <cstdio>
#include <string>

namespace platform {

void log_error(std::string_view line) {
  std::string whole;
  // The extra byte holds the break without reallocating.
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
