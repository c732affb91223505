#pragma once
// The preview window: one line per rename target, the old name on the left and
// the new one on the right with the changed characters marked, the counts
// above, and the button that carries the renames out.
//
// At most one is open: opening another replaces it. The main window hands an
// open one fresh data after every edit of the rules or the filters.

#include <memory>
#include <string>
#include <vector>

#include "history/undo_manager.h"
#include "items/plan.h"
#include "tk/tk.h"

namespace app {
class BrisquelApp;
}

namespace items {

// The "Done" box at the end of a run, titled "Done" with `text`: an
// information box, or, when the run had errors, a warning box that also lists
// the first reasons (error_reasons).
void show_run_done(const std::string& text, const ApplyResult& result, const std::string& parent = {});

class PreviewWindow : public std::enable_shared_from_this<PreviewWindow> {
 public:
  // Opens a window on `parent` showing `data`; the window that was open before
  // is destroyed (its close handler does not run). Apply pushes into `um` and
  // asks `app` (when set) to bring its history view up to date.
  static std::shared_ptr<PreviewWindow> open(tk::Interp& in, const std::string& parent, PreviewData data,
                                             history::UndoManager& um, app::BrisquelApp* app);
  // The window opened last, or nothing before the first and after its close
  // handler ran. Apply destroys the window without clearing this: check
  // is_open() before use.
  static std::shared_ptr<PreviewWindow> _instance();
  // Forgets the current window when it belongs to `app` (the main window goes).
  static void forget(const app::BrisquelApp* app);

  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Whether the window still exists.
  bool is_open() const;
  // Shows `new_data` instead: counts and both panes anew, no line highlighted.
  void refresh(PreviewData new_data);
  // Recolours after a theme switch; nothing when the window is gone.
  void refresh_theme();
  // The window manager's close request.
  void _on_close();
  // The Apply button: renames every changed pair, records them as one history
  // entry, reports the counts, writes the rename log and closes the window.
  void _apply();
  // A click released at (x, y) in `pane` (bef or aft): highlights that line.
  void _on_click(const std::string& pane, int x, int y);
  // The wheel over either pane: both scroll by the same number of lines.
  void _wheel_y(int delta);

  PreviewData data;
  history::UndoManager* um;
  app::BrisquelApp* app;
  tk::Widget win, stats_frame, sv, bef, aft, apply_btn;

 private:
  PreviewWindow(tk::Interp& in, PreviewData data, history::UndoManager& um, app::BrisquelApp* app);
  void build(const std::string& parent);
  tk::Widget _make_text(const std::string& parent, const std::string& title, bool with_sv);
  void _render_stats();
  void _fill_data();
  void _on_scroll(const std::string& first, const std::string& last);

  tk::Interp* in_;
};

}  // namespace items
