/*
 * Draws the update panel and takes it from download to installation. create builds the widgets;
 * then set_progress, set_ready and set_error move the panel along and write their text through
 * _update_status. Once set_ready has stored the path, _install can go ahead, from the button or at
 * the end of the countdown, and it queues run_install, which calls the install hook. Callbacks
 * capture a raw `this` with a guard and test the guard first, because a timer or binding may run
 * after the object has gone. A timer id of 0 means that nothing is pending.
 */
#include "update/update_dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/fs.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "update/check.h"

namespace update {
namespace {

using tk::Obj;

constexpr const char* kStatusTag = "status";
constexpr std::string_view kHighlightKey = "accent";
constexpr std::string_view kHighlightFallback = "#0078d4";
// Also used as the vertical padding of the install button, so a change here alters both buttons.
constexpr int kCloseButtonPadx = 4;

using ui::str;

std::string highlight() { return str(ui::C().get_or(kHighlightKey, kHighlightFallback)); }

// White on the highlight colour, or black where white would not stand out.
std::string install_text() { return ui::readable_on(highlight(), "#fff"); }

std::string done_message(InstallKind kind) {
  switch (kind) {
    case InstallKind::open_with_default:
      return "The downloaded file was opened with its default application.";
    case InstallKind::start_program:
      return "The new version was started.";
    default:
      return "The installation was started.";
  }
}

}  // namespace

std::shared_ptr<UpdateDialog> UpdateDialog::create(tk::Interp& in, const std::string& parent,
                                                   const nlohmann::json& data, const std::string& dest,
                                                   bool auto_install, Hooks hooks) {
  std::shared_ptr<UpdateDialog> d(new UpdateDialog(in, std::move(hooks)));
  d->parent = parent;
  d->auto_install = auto_install;
  d->dest = dest;
  try {
    d->build(data);
  } catch (...) {
    // A widget that fails late leaves earlier ones on screen. Destroying the frame takes its
    // children along, and the caller still sees the first exception.
    if (d->frame) in.try_call({"destroy", d->frame.path()});
    throw;
  }
  return d;
}

UpdateDialog::~UpdateDialog() {
  // Timers are owned by the frame; a dialog object that goes while its panel
  // still stands (the host went away) leaves nothing that could fire into it.
  cancel_timer(_countdown_job);
  cancel_timer(_install_job);
}

void UpdateDialog::build(const nlohmann::json& data) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  // One guard is copied into the callbacks below. The widgets can outlive this object, so each
  // callback must test it before using `this`.
  const tk::Guard g = life_.guard();

  version_text = version_text_of(data, "unknown");

  frame = tk::Widget(in, in.new_path(parent, "update"));
  in.call({"frame", frame.path(), "-bg", str(c.entry_bg), "-highlightbackground", str(c.border),
           "-highlightthickness", 1});
  // Pins the panel's top right corner 16 pixels in from the parent's right edge and 40 down. With
  // -relx 1.0 it keeps that place when the parent is resized.
  frame.place({"-relx", 1.0, "-x", -16, "-y", 40, "-anchor", "ne", "-width", 440});
  in.call({"raise", frame.path()});

  const std::string top = frame.path() + ".top";
  in.call({"frame", top, "-bg", str(c.entry_bg)});
  in.call({"pack", top, "-fill", "x", "-padx", 10, "-pady", Obj::list({8, 2})});
  title_lbl_ = ui::mk_lbl(in, top, "Update Available", std::nullopt, highlight(),
                         {{"font", in.font("Segoe UI", 10, "bold")}});
  title_lbl_.pack({"-side", "left"});
  close_button = ui::mk_btn(in, top, "\u00D7", [g, this] { if (g) close(); }, str(c.entry_bg), str(c.fg),
                            in.font("Segoe UI", 10, "bold"), {{"padx", kCloseButtonPadx}, {"pady", 0}});
  close_button.pack({"-side", "right"});
  // Theme colours, so that the recolouring walk keeps them in step.
  const ui::Look close_look{ui::Paint::key("entry_bg"), ui::Paint::key("fg")};
  ui::set_state_looks(in, close_button.path(), close_look, close_look);

  version_lbl_ = ui::mk_lbl(in, frame.path(), "Version: " + version_text, std::nullopt, str(c.fg),
                            {{"font", in.font("Segoe UI", 9)}});
  version_lbl_.pack({"-anchor", "w", "-padx", 10});

  status_text = tk::Widget(in, frame.path() + ".status");
  in.call({"text", status_text.path(), "-font", in.font("Segoe UI", 9), "-bg", str(c.entry_bg), "-fg", str(c.fg),
           "-wrap", "word", "-bd", 0, "-highlightthickness", 0, "-height", 4, "-width", 52, "-padx", 2, "-pady", 4,
           "-cursor", "arrow"});
  status_text.pack({"-fill", "x", "-padx", 8, "-pady", 2});
  status_text.call({"insert", "1.0", tk::shown("Preparing the download\u2026")});
  status_text.call({"tag", "add", kStatusTag, "1.0", "end"});
  status_text.call({"tag", "configure", kStatusTag, "-foreground", str(c.fg)});
  // Tk ignores inserts and deletes in a disabled text, so this comes after the first insert, and
  // _update_status has to lift it for each change.
  status_text.configure({"-state", "disabled"});

  menu = tk::Widget(in, frame.path() + ".menu");
  in.call({"menu", menu.path(), "-tearoff", 0});
  menu.call({"add", "command", "-label", "Copy", "-command",
             in.command([g, this] { if (g) _copy_status(); }, menu.path())});

  in.bind(status_text.path(), "<Button-3>", [g, this](const tk::Event& e) {
    if (g) _show_text_menu(e.x_root, e.y_root);
    return tk::Flow::go_on;
  });
  for (const char* key : {"<Control-c>", "<Control-C>"})
    in.bind(status_text.path(), key, [g, this](const tk::Event&) { return g ? _copy_status() : tk::Flow::go_on; });

  progress = tk::Widget(in, frame.path() + ".progress");
  in.call({"ttk::progressbar", progress.path(), "-orient", "horizontal", "-mode", "determinate", "-maximum", 100});
  progress.pack({"-fill", "x", "-padx", 10, "-pady", Obj::list({4, 10})});

  install_button = ui::mk_btn(in, frame.path(), "Install Now", [g, this] { if (g) _install(); }, highlight(),
                              install_text(), in.font("Segoe UI", 9, "bold"), {{"padx", 12}, {"pady", kCloseButtonPadx}});
  colour_install_button();
  install_button.pack({"-anchor", "e", "-padx", 10, "-pady", Obj::list({0, 10})});
  // Packed and taken out again: the button exists but stays hidden until set_ready packs it with
  // the same options.
  in.call({"pack", "forget", install_button.path()});

  downloaded_path.clear();
}

// closed_ alone is not enough, since Tk also destroys the frame when its parent goes, without a
// call to close().
bool UpdateDialog::is_open() const { return !closed_ && frame && in_->exists(frame.path()); }

void UpdateDialog::refresh_theme() {
  if (!is_open()) return;
  const ui::ColourTable& c = ui::C();
  // The walk gives frames the window colour and leaves the text alone; the
  // labels keep the colours they were made with.
  frame.configure({"-bg", str(c.entry_bg), "-highlightbackground", str(c.border)});
  in_->call({frame.path() + ".top", "configure", "-bg", str(c.entry_bg)});
  title_lbl_.configure({"-fg", highlight()});
  version_lbl_.configure({"-fg", str(c.fg)});
  status_text.configure({"-bg", str(c.entry_bg), "-fg", str(c.fg)});
  status_text.call({"tag", "configure", kStatusTag, "-foreground", str(status_is_error_ ? c.error : c.fg)});
  colour_install_button();
}

// The background follows the theme by key, but the text colour is worked out from it and stored as
// a fixed value. It goes stale when the theme changes, so refresh_theme has to call this again.
void UpdateDialog::colour_install_button() {
  const ui::Look look{ui::Paint::key(kHighlightKey), ui::Paint::fixed(install_text())};
  ui::set_state_looks(*in_, install_button.path(), look, look);
  const auto [bg, fg] = ui::button_rest_colours(*in_, install_button.path());
  install_button.configure({"-bg", bg, "-fg", fg});
}

void UpdateDialog::cancel_timer(tk::TimerId& id) {
  if (id) in_->cancel(id);
  id = 0;
}

// The bar gets the exact percentage and the text the whole number below it: 0.999 gives 99.9 on
// the bar and "99%" in the text, which therefore does not reach 100% early.
void UpdateDialog::set_progress(double fraction) {
  if (!is_open()) return;
  double p = std::max(std::min(fraction, 1.0), 0.0) * 100.0;
  // A NaN passes through min and max unchanged in this argument order, and converting it to int
  // below would be undefined.
  if (std::isnan(p)) p = 0.0;
  progress.configure({"-value", p});
  _update_status("Downloading to " + dest + "\n" + std::to_string(static_cast<int>(p)) + "%");
}

void UpdateDialog::set_ready(const std::string& path) {
  if (!is_open()) return;
  // Stored before the countdown starts, because _install checks this path.
  downloaded_path = path;
  progress.configure({"-value", 100});
  _update_status("Download complete and verified.");
  install_button.pack({"-anchor", "e", "-padx", 10, "-pady", Obj::list({0, 10})});
  if (auto_install) _step_countdown();
}

void UpdateDialog::set_error(const std::string& message) {
  if (!is_open()) return;
  // A countdown left running would overwrite the message and go on to _install.
  cancel_timer(_countdown_job);
  _update_status(message, str(ui::C().error));
  // Set after _update_status, which clears the flag each time.
  status_is_error_ = true;
  in_->call({"pack", "forget", progress.path()});
}

void UpdateDialog::close() {
  if (closed_) return;
  // Set before anything is torn down, so a call that comes back in here while the frame is being
  // destroyed returns at once.
  closed_ = true;
  cancel_timer(_countdown_job);
  cancel_timer(_install_job);
  if (frame && in_->exists(frame.path())) in_->try_call({"destroy", frame.path()});
  // The owner may let go of this panel in the hook: it runs from a copy, and
  // nothing here comes after it.
  if (hooks_.closed) {
    const auto closed = hooks_.closed;
    closed(*this);
  }
}

void UpdateDialog::_update_status(const std::string& text, const std::string& colour) {
  status_is_error_ = false;
  status_text.configure({"-state", "normal"});
  status_text.call({"delete", "1.0", "end"});
  status_text.call({"insert", "1.0", tk::shown(text)});
  for (const tk::Obj& tag : status_text.call({"tag", "names"}).elements())
    status_text.call({"tag", "remove", tag, "1.0", "end"});
  status_text.call({"tag", "configure", kStatusTag, "-foreground", colour.empty() ? str(ui::C().fg) : colour});
  status_text.call({"tag", "add", kStatusTag, "1.0", "end"});
  status_text.configure({"-state", "disabled"});
}

void UpdateDialog::_show_text_menu(int x_root, int y_root) {
  if (!is_open()) return;
  in_->try_call({"tk_popup", menu.path(), x_root, y_root});
  in_->try_call({"grab", "release", menu.path()});
}

tk::Flow UpdateDialog::_copy_status() {
  if (!is_open()) return tk::Flow::stop;
  tk::Obj text;
  // Asking for sel.first is an error in Tk when nothing is selected; the whole text is then
  // copied, less the newline that Tk keeps at the end.
  if (!in_->try_call({status_text.path(), "get", "sel.first", "sel.last"}, &text))
    text = status_text.call({"get", "1.0", "end-1c"});
  in_->call({"clipboard", "clear", "-displayof", parent});
  // The -- ends the options, so a text that starts with a dash is still taken as data.
  in_->call({"clipboard", "append", "-displayof", parent, "--", text});
  return tk::Flow::stop;
}

std::string UpdateDialog::status() const {
  if (!is_open()) return {};
  return status_text.call({"get", "1.0", "end-1c"}).str();
}

// Each call shows one number and schedules the next: 3, 2, 1, and the call with 0 installs. At
// 1000 ms a step, _install runs about 3 seconds after set_ready.
void UpdateDialog::_step_countdown(int seconds) {
  if (!is_open()) return;
  _countdown_job = 0;
  if (seconds <= 0) {
    _install();
    return;
  }
  _update_status("Installing in " + std::to_string(seconds) + " s\u2026 Close this panel to cancel.");
  const tk::Guard g = life_.guard();
  _countdown_job = in_->after(
      hooks_.countdown_step_ms,
      [g, this, seconds] {
        if (g) _step_countdown(seconds - 1);
      },
      frame.path());
}

void UpdateDialog::_install() {
  if (!is_open()) return;
  // A click on the button can come in mid-countdown; without this the countdown would run on and
  // call _install a second time.
  cancel_timer(_countdown_job);
  if (downloaded_path.empty() || !platform::exists_lstat(downloaded_path)) {
    set_error("The downloaded file is missing.");
    return;
  }
  // Keeps a second click from queueing another installation; run_install enables the button again.
  ui::set_button_enabled(*in_, install_button.path(), false);
  _update_status("Installing\u2026");
  cancel_timer(_install_job);
  const tk::Guard g = life_.guard();
  // A moment for the message to be drawn before the installation takes over.
  _install_job = in_->after(
      200,
      [g, this] {
        if (g) run_install();
      },
      frame.path());
}

void UpdateDialog::run_install() {
  _install_job = 0;
  if (!is_open()) return;
  // Held in a local because the hook may lead to the destruction of this object, after which no
  // member, life_ included, can be read.
  const tk::Guard g = life_.guard();
  std::string message;
  bool failed = false;
  try {
    message = done_message(hooks_.install(downloaded_path));
  } catch (const std::exception& e) {
    message = std::string("The installation failed: ") + e.what();
    failed = true;
  } catch (...) {
    message = "The installation failed.";
    failed = true;
  }
  // The installation may run the event loop, in which the panel may go.
  if (!g || !is_open()) return;
  if (failed)
    set_error(message);
  else
    _update_status(message);
  if (hooks_.set_status) hooks_.set_status(message);
  // Enabled after a failure too, so the user can try again with the same file.
  ui::set_button_enabled(*in_, install_button.path(), true);
}

}  // namespace update
