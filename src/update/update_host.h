#pragma once
// What the update feature needs of the program around it. The main window
// implements it; tests give their own.

#include <string>
#include <string_view>

#include "tk/tk.h"

namespace update {

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // The interpreter of the GUI thread.
  virtual tk::Interp& interp() = 0;
  // The window the update panel lies on, owner of its message boxes.
  virtual std::string update_parent() = 0;
  // Replaces the status line's text.
  virtual void set_status(std::string_view text) = 0;
  // Saves what a normal close saves. Called right before the process ends to
  // install an update; when it throws, the installation does not go on.
  virtual void save_before_exit() = 0;
  // Ends the process at once with status 0: no further event runs.
  virtual void quit_now() = 0;
};

}  // namespace update
