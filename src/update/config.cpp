#include "update/config.h"

namespace update {
std::string& UPDATES_DIR() {
  static std::string dir;
  return dir;
}
}  // namespace update
