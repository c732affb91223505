/*
 * Builds two windows from plain Tk commands: a success dialog that blocks its caller and a toast
 * that returns at once and is removed by a timer. Both follow the same course: create the
 * top-level, set its size and place it by the parent, then pack an optional logo on the left and a
 * text column beside it. The dialog takes a grab and then sits in a nested event loop until its
 * window is destroyed. Placing needs up-to-date parent geometry, so pending idle work is run
 * before any position is read.
 */
#include "ui/message_dialogs.h"

#include <algorithm>

#include "ui/icon.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {
namespace {


// Integer division rounding down, also for negative numerators.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// A negative coordinate gives a text such as "+-50+20", which Tk reads as 50 pixels beyond the
// screen's left edge.
std::string position(int x, int y) { return "+" + std::to_string(x) + "+" + std::to_string(y); }

int winfo(tk::Interp& in, const char* what, const std::string& w) {
  return in.call({"winfo", what, w}).to_int();
}

// The logo at size x size in a label of `parent`, packed at the left with
// `gap` pixels on its right. Without a logo nothing is made.
void logo_label(tk::Interp& in, const std::string& parent, int size, const std::string& bg,
                int gap) {
  // The label refers to the photo by name only. The icon cache owns it, so the photo must not be
  // deleted along with the window.
  const auto photo = get_app_icon(in, size, size);
  if (!photo) return;
  const std::string l = in.new_path(parent, "logo");
  in.call({"label", l, "-image", *photo, "-bg", bg, "-bd", 0});
  in.call({"pack", l, "-side", "left", "-padx", tk::Obj::list({0, gap})});
}

}  // namespace

std::string highlight_colour() { return str(C().get_or("success", "#4ec9b0")); }

void centre_on_parent(tk::Interp& in, const std::string& win, const std::string& parent, int w,
                      int h) {
  // Layout still waiting in the idle queue would make winfo report old sizes. The window's own
  // size comes from w and h, as it may not have been laid out yet.
  in.update_idletasks();
  // A parent at x = 100 and 800 wide puts a 400 wide window at 300. With a parent 301 wide the
  // half difference is -99 / 2, rounded down to -50, so the window starts left of the parent.
  const int x = winfo(in, "x", parent) + floor_half(winfo(in, "width", parent) - w);
  const int y = winfo(in, "y", parent) + floor_half(winfo(in, "height", parent) - h);
  in.call({"wm", "geometry", win, position(x, y)});
}

void show_success_dialog(tk::Interp& in, const std::string& parent, std::string_view title,
                         std::string_view message) {
  const ColourTable& c = C();
  const std::string bg = str(c.bg);
  const std::string d = in.new_path(parent, "success");
  in.call({"toplevel", d, "-bg", bg});
  in.call({"wm", "title", d, tk::shown(title)});
  // This text and the numbers given to centre_on_parent describe the same size and have to be
  // changed together, or the dialog ends up off centre.
  in.call({"wm", "geometry", d, str(kSuccessGeometry)});
  in.call({"wm", "resizable", d, 0, 0});
  in.call({"wm", "transient", d, parent});
  // From here on the program's other windows get no mouse or keyboard input; Tk drops the grab
  // when the dialog is destroyed.
  in.call({"grab", "set", d});
  set_window_icon(in, d);
  centre_on_parent(in, d, parent, kSuccessWidth, kSuccessHeight);

  const std::string main = d + ".main";
  in.call({"frame", main, "-bg", bg});
  in.call({"pack", main, "-expand", 1, "-fill", "both", "-padx", 20, "-pady", 20});
  logo_label(in, main, 48, bg, 15);

  const std::string text = main + ".text";
  in.call({"frame", text, "-bg", bg});
  in.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
  in.call({"label", text + ".title", "-text", tk::shown(title), "-font",
           in.font("Segoe UI", 12, "bold"), "-bg", bg, "-fg", highlight_colour(), "-anchor", "w"});
  in.call({"pack", text + ".title", "-fill", "x"});
  in.call({"label", text + ".message", "-text", tk::shown(message), "-font",
           in.font("Segoe UI", 10), "-bg", bg, "-fg", str(c.fg), "-wraplength", 250, "-justify",
           "left", "-anchor", "w"});
  in.call({"pack", text + ".message", "-fill", "x", "-pady", tk::Obj::list({5, 0})});

  // The callback holds its own copy of the path, and destroying the window is what ends the wait
  // at the bottom.
  tk::Interp* ip = &in;
  tk::Widget ok = mk_btn(in, d, "OK", [ip, d] { ip->call({"destroy", d}); }, str(c.button_bg),
                         str(c.button_fg), {}, {{"padx", 20}});
  ok.pack({"-pady", tk::Obj::list({0, 15})});

  // Other events, timers and callbacks run during this wait, so program state may have changed by
  // the time the function returns.
  in.call({"tkwait", "window", d});
}

std::string show_toast(tk::Interp& in, const std::string& parent, std::string_view title,
                       std::string_view message, int delay_ms) {
  const ColourTable& c = C();
  const std::string bg = str(c.entry_bg);
  const std::string t = in.new_path(parent, "toast");
  in.call({"toplevel", t});
  // Takes the window out of the window manager's hands, so it has no title bar or border. It is
  // set before idle work is run, as that can put the window on screen.
  in.call({"wm", "overrideredirect", t, 1});
  in.call({"wm", "attributes", t, "-topmost", 1});
  in.call({t, "configure", "-bg", bg, "-highlightbackground", highlight_colour(),
           "-highlightthickness", 2});
  in.call({"wm", "geometry", t,
           std::to_string(kToastWidth) + "x" + std::to_string(kToastHeight)});
  in.update_idletasks();
  // With the parent's left edge at 100 and a width of 1000, x is 760; the 320 wide toast then ends
  // at 1080, 20 pixels inside the parent. For a parent at 0 and 200 wide, x would be -140 and is
  // raised to the margin of 20.
  const int x = winfo(in, "rootx", parent) + winfo(in, "width", parent) - kToastOffsetX;
  const int y = winfo(in, "rooty", parent) + kToastOffsetY;
  // Only a position is given here, so the size set above stays.
  in.call({"wm", "geometry", t, position(std::max(x, kToastMargin), std::max(y, kToastMargin))});

  const std::string frame = t + ".main";
  in.call({"frame", frame, "-bg", bg});
  in.call({"pack", frame, "-fill", "both", "-expand", 1, "-padx", 12, "-pady", 10});
  logo_label(in, frame, 36, bg, 10);

  const std::string text = frame + ".text";
  in.call({"frame", text, "-bg", bg});
  in.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
  in.call({"label", text + ".title", "-text", tk::shown(title), "-font",
           in.font("Segoe UI", 10, "bold"), "-bg", bg, "-fg", highlight_colour(), "-anchor", "w"});
  in.call({"pack", text + ".title", "-fill", "x"});
  in.call({"label", text + ".message", "-text", tk::shown(message), "-font",
           in.font("Segoe UI", 9), "-bg", bg, "-fg", str(c.fg), "-wraplength", 250, "-justify",
           "left", "-anchor", "w"});
  in.call({"pack", text + ".message", "-fill", "x", "-pady", tk::Obj::list({2, 0})});

  // Tied to the parent: if the parent goes first, the toast went with it.
  tk::Interp* ip = &in;
  // The path is captured by value because this function returns long before the timer fires.
  // try_call makes a toast that is already gone harmless.
  in.after(delay_ms, [ip, t] {
    tk::Obj ignored;
    ip->try_call({"destroy", t}, &ignored);
  }, parent);
  return t;
}

}  // namespace ui
