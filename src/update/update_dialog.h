#pragma once
// The update panel: a bordered frame laid over the main window that names the
// offered version, shows the download's progress or its error in a read-only
// text (with a copy menu and Ctrl+C), and offers the button that installs the
// downloaded file, after a 3-2-1 countdown when the start-up check found it.
// Every method runs on the GUI thread; calls that arrive after close do nothing.
// Callbacks from elsewhere (posts from the download, the theme switch) hold a
// guard() of the panel and check it first.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tk/guard.h"
#include "tk/tk.h"
#include "update/install.h"

namespace update {

class UpdateDialog {
 public:
  struct Hooks {
    // Installs the file; returns when the program goes on, throws with a
    // readable message when the installation failed.
    std::function<InstallKind(const std::string& path)> install;
    // Runs once from close(), after the panel is gone.
    std::function<void(const UpdateDialog&)> closed;
    // Puts a text on the main window's status line.
    std::function<void(std::string_view)> set_status;
    int countdown_step_ms = 1000;
  };

  // Builds the panel over `parent` for the update `data` (the service's reply)
  // that is downloaded to `dest` (empty when there is nothing to download).
  static std::shared_ptr<UpdateDialog> create(tk::Interp& in, const std::string& parent, const nlohmann::json& data,
                                              const std::string& dest, bool auto_install, Hooks hooks);
  ~UpdateDialog();
  UpdateDialog(const UpdateDialog&) = delete;
  UpdateDialog& operator=(const UpdateDialog&) = delete;

  // Download progress as a fraction (clamped to 0..1).
  void set_progress(double fraction);
  // The download at `path` is complete and verified.
  void set_ready(const std::string& path);
  // Shows `message` in the error colour and hides the progress bar.
  void set_error(const std::string& message);
  // Removes the panel and stops its timers.
  void close();
  // Whether the panel still exists.
  bool is_open() const;
  // After a theme switch: the panel in the new theme's colours, as a panel
  // opened in it shows them. Nothing once closed.
  void refresh_theme();
  // True while this object lives.
  tk::Guard guard() const { return life_.guard(); }

  void _update_status(const std::string& text, const std::string& colour = {});
  void _show_text_menu(int x_root, int y_root);
  tk::Flow _copy_status();
  void _step_countdown(int seconds = 3);
  void _install();

  // The status text as shown (without the final newline).
  std::string status() const;

  std::string parent;
  bool auto_install = false;
  std::string dest;
  std::string version_text;
  tk::Widget frame, status_text, menu, progress, install_button, close_button;
  std::string downloaded_path;
  tk::TimerId _countdown_job = 0;
  tk::TimerId _install_job = 0;

 private:
  UpdateDialog(tk::Interp& in, Hooks hooks) : in_(&in), hooks_(std::move(hooks)) {}
  void build(const nlohmann::json& data);
  void cancel_timer(tk::TimerId& id);
  // The install button in the highlight colour with text that stands out on it.
  void colour_install_button();
  void run_install();

  tk::Interp* in_;
  Hooks hooks_;
  bool closed_ = false;
  bool status_is_error_ = false;   // the status shows in the error colour
  tk::Widget title_lbl_, version_lbl_;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace update
