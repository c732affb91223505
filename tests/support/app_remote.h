#pragma once
// The running program looked at and driven from outside through Tk's "send",
// which any client of the same X server may use. The scripts are fixed, and
// anything that varies (widget paths, row ids, file paths) goes in as list
// words.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tk/tk.h"

namespace testing_support {

// Waits until `ready` holds, turning `in`'s event loop meanwhile.
template <class Pred>
bool wait_until(tk::Interp& in, int timeout_ms, Pred ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    in.call({"after", 50});
    in.drain();
  }
  return ready();
}

class AppRemote {
 public:
  struct WidgetInfo {
    std::string path, cls, text;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
  };

  AppRemote(tk::Interp& in, int timeout_ms) : in_(in), timeout_ms_(timeout_ms) {}

  // Finds the program with this process id among the display's interpreters;
  // false when it does not answer in time.
  bool attach(pid_t pid);
  const std::string& name() const { return name_; }

  // Runs `command` (a list) in the program and returns its result.
  tk::Obj ask(const tk::Obj& command);
  // The same, false when the command failed there.
  bool try_ask(const tk::Obj& command, tk::Obj* result = nullptr);
  // The same without waiting: for commands that open a modal dialog or close
  // the program. The command runs from the program's own event loop (a
  // timer), not inside the handler of the "send": a dialog that waits there
  // would keep every later "send" from being answered.
  void post(const tk::Obj& command);

  // Every widget of the program.
  std::vector<WidgetInfo> widgets();
  // The mapped widget of class `cls` whose text contains `needle`.
  std::optional<WidgetInfo> find_widget(const std::string& cls, const std::string& needle);
  // The top-level rows of every Treeview: {type, path} from its values.
  std::set<std::pair<std::string, std::string>> top_rows();

 private:
  tk::Interp& in_;
  int timeout_ms_;
  std::string name_;
};

}  // namespace testing_support
