#pragma once
// A shared object opened at run time (dlopen) and kept loaded for the rest of
// the process: its functions may be in use on any thread until the end. Used
// for libraries that only some features need, so that they do not hold up
// every start-up.

#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Opens `name`: a file name searched the usual way, or a path. Throws
  // std::runtime_error "cannot load <name>: <reason>" when it cannot be opened.
  explicit SharedLibrary(std::string name);

  // Sets `fn` to the function `symbol`; throws std::runtime_error naming the
  // symbol and the library when it is missing.
  template <class Fn>
  void get(Fn& fn, const char* symbol) const {
    fn = reinterpret_cast<Fn>(address(symbol));
  }

  const std::string& name() const { return name_; }

 private:
  void* address(const char* symbol) const;

  std::string name_;
  void* handle_;
};

}  // namespace platform
