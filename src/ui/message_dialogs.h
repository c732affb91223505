#pragma once
// The program's own message windows: a modal success dialog with an "OK"
// button, and a toast that closes itself. Both show the logo beside a title
// and a message and take their colours from C() when they are built; later
// theme switches reach them only through the recolouring walk.

#include <string>
#include <string_view>

#include "tk/tk.h"

namespace ui {

// The colour of the success dialog's and the toast's titles and of the About
// box's version line: C()'s "success" entry, "#4ec9b0" without one.
std::string highlight_colour();

// Sizes of the two windows, as Tk geometry texts.
inline constexpr std::string_view kSuccessGeometry = "400x180";
inline constexpr int kSuccessWidth = 400, kSuccessHeight = 180;
inline constexpr int kToastWidth = 320, kToastHeight = 90;
// The toast's top-left corner: this far left of the parent's right edge and
// this far below the parent's top edge, and never closer than kToastMargin to
// the screen's left and top edges.
inline constexpr int kToastOffsetX = 340, kToastOffsetY = 40, kToastMargin = 20;
inline constexpr int kToastDelayMs = 3000;

// A modal 400x180 dialog on `parent` (transient, local grab, centred on the
// parent without clamping to the screen) showing `title` and `message` and an
// "OK" button. Waits, with the event loop running (`tkwait window`), until the
// dialog is destroyed by "OK" or by the window manager. A missing logo only
// leaves the logo out; other Tk errors (a destroyed parent) reach the caller.
void show_success_dialog(tk::Interp& in, const std::string& parent, std::string_view title,
                         std::string_view message);

// A borderless, topmost notification near the top-right corner of `parent`,
// without buttons and without a grab. It destroys itself `delay_ms` later
// (nothing happens if it is gone by then). Returns the toast's window path at
// once.
std::string show_toast(tk::Interp& in, const std::string& parent, std::string_view title,
                       std::string_view message, int delay_ms = kToastDelayMs);

// Moves the top-level `win` (of size w x h) to the centre of `parent`, after
// pending geometry work: x = parent x + (parent width - w) // 2, the same for
// y, rounded down and not clamped to the screen. Used by every modal window.
void centre_on_parent(tk::Interp& in, const std::string& win, const std::string& parent, int w,
                      int h);

}  // namespace ui
