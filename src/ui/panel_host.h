#pragma once
// What every panel asks of the window it lies in, whatever else it needs.
//
// A panel (the item panel, the change-rules panel, the filters tab, the
// preview window, the update panel, and later the history tab and the editor)
// builds, owns and tears down its widgets and reaches the rest of the program
// only through a host interface of its own that extends this one. The main
// window (app::BrisquelApp) implements every host interface; tests implement
// the ones they need.

#include <functional>
#include <string>
#include <string_view>

namespace ui {

class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // Replaces the text of the main window's status line.
  virtual void set_status(std::string_view text) = 0;
  // `fn` runs on every theme switch, after the recolouring walk of all
  // windows, in registration order, for as long as the window `owner` exists.
  // It recolours what the walk cannot know about (colours of the panel's own
  // choosing, canvases, text tags). Capture a guard (tk/guard.h) next to
  // `this` when the panel object may go before its window.
  virtual void add_theme_refresher(std::string owner, std::function<void()> fn) = 0;
};

}  // namespace ui
