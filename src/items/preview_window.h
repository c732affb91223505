#pragma once
// The preview window: one line per rename target, the old name on the left and
// the new one on the right with the changed characters marked, the counts
// above, and the button that carries the renames out.
//
// At most one is open: opening another replaces it. The rename pipeline
// (RenameController) opens it and hands an open one fresh data after every
// edit of the rules; its Apply goes through the pipeline's one apply path.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "items/plan.h"
#include "items/preview_marks.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace items {

struct PreviewLines;

// What the preview window asks of the one that opens it. The host outlives the
// windows it opened (it makes them forget it when it goes).
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  // What the window does once its Apply ran, on the GUI thread: the result,
  // and whether to report it (not while the program closes).
  using PreviewApplied = std::function<void(const ApplyResult& result, bool report)>;
  // The window's Apply: starts carrying out the changed pairs of `data` (a
  // copy is taken) and recording the history entry; `done` follows once the
  // moves are done. False, and nothing done, while another run goes.
  virtual bool apply_preview(const PreviewData& data, PreviewApplied done) = 0;
  // The program's icon image for new windows, when there is one.
  virtual std::optional<std::string> window_photo() const = 0;
  // `fn` runs on every theme switch while the window `owner` exists.
  virtual void add_theme_refresher(std::string owner, std::function<void()> fn) = 0;
  // The panes are full: `lines` are no longer needed. They are let go, and
  // the memory freed meanwhile handed back to the system, away from the GUI
  // thread (both cost more than a frame on a large set).
  virtual void fill_ended(std::shared_ptr<const PreviewLines> lines) = 0;
};

// The "Done" box at the end of a run, titled "Done" with `text`: an
// information box, or, when the run had errors, a warning box that also lists
// the first reasons (error_reasons).
void show_run_done(const std::string& text, const ApplyResult& result, const std::string& parent = {});

// Both panes' lines for `data` worked out ahead, on any thread (the marks of
// every line, on `threads` threads; 0: platform::worker_threads()): the window
// given them only puts them in.
inline constexpr size_t kBlockLines = 250;  // lines worked out together
std::shared_ptr<const PreviewLines> preview_lines(const PreviewData& data, unsigned threads = 0);

class PreviewWindow {
 public:
  // Opens a window on `parent` showing `data`; the window that was open before
  // is destroyed (its close handler does not run). Apply goes to `host`.
  // `lines`, when given, are preview_lines(data).
  static std::shared_ptr<PreviewWindow> open(tk::Interp& in, const std::string& parent, PreviewData data,
                                             PreviewHost& host, std::shared_ptr<const PreviewLines> lines = {});
  // The window opened last, or nothing before the first and after its close
  // handler ran. Apply destroys the window without clearing this: check
  // is_open() before use.
  static std::shared_ptr<PreviewWindow> _instance();
  // Forgets the current window when `host` opened it (the host goes).
  static void forget(const PreviewHost* host);

  ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Whether the window still exists.
  bool is_open() const;
  // Shows `new_data` instead: counts and both panes anew, no line highlighted.
  // The panes are filled a slice of lines at a time, the first slice at once,
  // the others from the event loop; a newer refresh drops what is left of an
  // older one. `lines`, when given, are preview_lines(new_data).
  void refresh(PreviewData new_data, std::shared_ptr<const PreviewLines> lines = {});
  // Fills the panes again with the data they show (emptied for a refresh
  // whose data did not come).
  void refill();
  // New data is on its way (refresh): the panes start to empty now, a slice
  // at a time, and stay empty until it comes.
  void clear_for_refresh();
  // Whether old lines are still being taken out of the panes.
  bool clearing() const { return is_open() && clearing_; }
  // Whether lines are still to be put into the panes.
  bool filling() const { return is_open() && (clearing_ || awaiting_ || filled_ < data.pairs.size()); }
  // Recolours after a theme switch; nothing when the window is gone.
  void refresh_theme();
  // The window manager's close request.
  void _on_close();
  // The Apply button: has the host rename every changed pair and record them
  // as one history entry; once the moves are done, reports the counts, writes
  // the rename log and closes the window. The window may be closed while the
  // moves run or the report is shown; Apply still writes the log then.
  void _apply();
  // A click released at (x, y) in `pane` (bef or aft): highlights that line.
  void _on_click(const std::string& pane, int x, int y);
  // The wheel over either pane: both scroll by the same number of lines.
  void _wheel_y(int delta);

  PreviewData data;
  tk::Widget win, stats_frame, sv, bef, aft, apply_btn;

 private:
  PreviewWindow(tk::Interp& in, PreviewData data, PreviewHost& host, std::shared_ptr<const PreviewLines> lines);
  void build(const std::string& parent);
  tk::Widget _make_text(const std::string& parent, const std::string& title, bool with_sv);
  void _render_stats();
  // Takes `new_data` and its lines (when worked out ahead) with their counts.
  void take(PreviewData new_data, std::shared_ptr<const PreviewLines> lines);
  void _fill_data();
  // One slice of the fill; the `first` of a fill puts in at most kFirstFillLines.
  void _fill_slice(uint64_t serial, bool first = false);
  void _on_scroll(const std::string& first, const std::string& last);

  static constexpr double kFillSliceMs = 8;
  static constexpr size_t kFirstFillLines = kBlockLines;
  static constexpr size_t kClearStepLines = 500;  // lines of each pane deleted at once
  static constexpr size_t kMeasureStepLines = 500;  // lines of each pane measured at once

  tk::Interp* in_;
  PreviewHost* host_;
  std::shared_ptr<const PreviewLines> lines_;  // of `data`, when worked out ahead
  PreviewCounts counts_;  // of `data`
  uint64_t fill_serial_ = 0;  // the fill that runs; older slices stop
  size_t filled_ = 0;         // lines of `data` in the panes
  size_t measured_ = 0;       // of those, the lines whose height Tk was asked for
  bool clearing_ = false;  // the old lines are still being taken out
  bool awaiting_ = false;  // emptied for data that refresh() brings
  tk::TimerId fill_timer_ = 0;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace items
