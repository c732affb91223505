// Switching the theme while the program runs, and the "Customize Theme" window.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/brisquel_app.h"
#include "diagram/pretty_view.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/recolour.h"
#include "ui/settings.h"
#include "ui/styles.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {
namespace {

using ui::str;

void colour_menu(tk::Interp& in, const std::string& menu) {
  const ui::ColourTable& c = ui::C();
  in.call({menu, "configure", "-bg", str(c.entry_bg), "-fg", str(c.fg), "-activebackground",
           str(c.select_bg), "-activeforeground", str(c.select_fg)});
}

// A drop-down menu and, below it, its submenus. A menu that is gone or
// refuses its colours is skipped.
void colour_menu_tree(tk::Interp& in, const std::string& menu) {
  try {
    colour_menu(in, menu);
    for (const std::string& child : in.call({"winfo", "children", menu}).strings())
      if (in.call({"winfo", "class", child}).view() == "Menu") colour_menu_tree(in, child);
  } catch (const tk::Error&) {
  }
}

}  // namespace

void BrisquelApp::add_theme_refresher(std::string owner, std::function<void()> fn) {
  theme_refreshers_.emplace_back(std::move(owner), std::move(fn));
}

void BrisquelApp::recolour_menu_bar() {
  tk::Interp& in = interp();
  const ui::ColourTable& c = ui::C();
  ui::update_theme_recursive(in, shell_.menubar_frame.path());
  for (const std::string& child : in.call({"winfo", "children", shell_.menubar_frame.path()}).strings()) {
    if (in.call({"winfo", "class", child}).view() != "Menubutton") continue;
    in.call({child, "configure", "-bg", str(c.header_bg), "-fg", str(c.header_fg),
             "-activebackground", str(c.select_bg), "-activeforeground", str(c.select_fg)});
    const std::string menu = in.call({child, "cget", "-menu"}).str();
    if (!menu.empty()) colour_menu_tree(in, menu);
  }
}

void BrisquelApp::change_theme(const std::string& name) {
  if (name == ui::ACTIVE_THEME()) return;
  tk::Interp& in = interp();
  try {
    if (!ui::set_active_theme(name)) throw std::runtime_error("unknown theme: " + name);
    // The diagram colours follow the new table before any window is recoloured.
    diagram::update_colors();
    ui::apply_styles(in);
    // The walk leaves the root window alone (its class is not one it knows);
    // it shows around the main frame, so it follows the theme here.
    in.call({".", "configure", "-background", str(ui::C().bg)});
    ui::update_theme_recursive(in, ".");

    // Panels that draw colours of their own; a panel whose window is gone is
    // forgotten.
    std::erase_if(theme_refreshers_, [&in](const auto& r) { return !in.exists(r.first); });
    const auto refreshers = theme_refreshers_;  // a refresher may register another
    for (const auto& [owner, fn] : refreshers)
      if (in.exists(owner)) fn();

    if (shell_.menubar_frame && shell_.menubar_frame.exists()) recolour_menu_bar();

    fill_theme_menu();
    // Show the theme menu again where it was, under the Preferences button,
    // as a pop-up: on X11 it takes the pointer grab, so that a click elsewhere
    // or Escape closes it (a bare "post" would leave it painted over the window).
    try {
      const int x = in.call({"winfo", "rootx", shell_.mb_prefs.path()}).to_int();
      const int y = in.call({"winfo", "rooty", shell_.mb_prefs.path()}).to_int() +
                    in.call({"winfo", "height", shell_.mb_prefs.path()}).to_int();
      in.call({"tk_popup", shell_.theme_menu.path(), x, y});
    } catch (const std::exception&) {
    }

    ui::save_theme_setting(name);
    set_status("Theme changed to " + name);
  } catch (const std::exception& e) {
    ui::dialogs().show_error("Error", std::string("Failed to change theme: ") + e.what());
  }
}

void BrisquelApp::customize_theme() {
  tk::Interp& in = interp();
  const std::string win = in.new_path(".", "customize");
  in.call({"toplevel", win, "-bg", str(ui::C().bg)});
  in.call({"wm", "title", win, tk::shown("Customize Theme")});
  ui::set_window_icon(in, win);
  in.call({"wm", "geometry", win, "320x180"});
  in.call({"wm", "resizable", win, 0, 0});
  // Light grey where it reads on the theme's background, else a readable grey.
  const std::string note = ui::mk_lbl(in, win, "Custom theme editor coming soon.", {},
                                      ui::muted_on(ui::C().bg, "#aaa"), {{"font", in.font("Segoe UI", 10)}})
                               .path();
  in.call({"pack", note, "-pady", 40});
  tk::Interp* ip = &in;
  // The recolouring walk leaves a window's own background alone.
  add_theme_refresher(win, [ip, win, note] {
    ip->call({win, "configure", "-bg", str(ui::C().bg)});
    ui::set_label_fg(*ip, note, ui::muted_on(ui::C().bg, "#aaa"));
  });
  ui::mk_btn(in, win, "Close", [ip, win] { ip->call({"destroy", win}); }).pack();
}

}  // namespace app
