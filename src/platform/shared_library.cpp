/*
 * Loads a library in the constructor and later looks up symbols by name, turning each failure into
 * an exception.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace platform {

// `name_` must stay declared before `handle_`, whose initialiser reads it.
SharedLibrary::SharedLibrary(std::string name)
    : name_(std::move(name)), handle_(dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load " + name_ + ": " + (why ? why : "unknown error"));
  }
}

void* SharedLibrary::address(const char* symbol) const {
  void* p = dlsym(handle_, symbol);
  if (!p) throw std::runtime_error(std::string("cannot load ") + symbol + " from " + name_);
  return p;
}

}  // namespace platform
