#pragma once
// What the update feature needs of the program around it. The main window
// implements it; tests give their own.

#include <string>
#include <string_view>

#include "tk/tk.h"
#include "ui/panel_host.h"

namespace update {

// set_status and add_theme_refresher come from ui::PanelHost; the update panel
// registers its refresh_theme there while it is open.
class UpdateHost : public virtual ui::PanelHost {
 public:
  // The interpreter of the GUI thread.
  virtual tk::Interp& interp() = 0;
  // The window the update panel lies on, owner of its message boxes.
  virtual std::string update_parent() = 0;
  // Saves what a normal close saves. Called right before the process ends to
  // install an update; when it throws, the installation does not go on.
  virtual void save_before_exit() = 0;
  // Ends the process at once with status 0: no further event runs.
  virtual void quit_now() = 0;
};

}  // namespace update
