// The menu bar (three menu buttons in a frame of our own) and the window-wide
// keyboard shortcuts.

#include <span>
#include <string>
#include <string_view>

#include "app/brisquel_app.h"
#include "app/help_about.h"
#include "ui/theme.h"

namespace app {
namespace {

using tk::Obj;

using ui::str;

tk::Widget make_menubutton(tk::Interp& in, const std::string& path, std::string_view text) {
  const ui::ColourTable& c = ui::C();
  in.call({"menubutton", path, "-text", tk::shown(text), "-bg", str(c.header_bg), "-fg",
           str(c.header_fg), "-activebackground", str(c.select_bg), "-activeforeground",
           str(c.select_fg), "-bd", 0, "-padx", 8, "-pady", 4});
  in.call({"pack", path, "-side", "left"});
  return tk::Widget(in, path);
}

tk::Widget make_menu(tk::Interp& in, const std::string& path) {
  const ui::ColourTable& c = ui::C();
  in.call({"menu", path, "-tearoff", 0, "-bg", str(c.entry_bg), "-fg", str(c.fg),
           "-activebackground", str(c.select_bg), "-activeforeground", str(c.select_fg), "-relief",
           "flat", "-bd", 1});
  return tk::Widget(in, path);
}

// A drop-down menu of `button`, attached through its -menu option.
tk::Widget make_dropdown(tk::Interp& in, const tk::Widget& button) {
  tk::Widget m = make_menu(in, button.path() + ".menu");
  button.configure({"-menu", m.path()});
  return m;
}

// A command entry whose command is owned by the menu.
void add_command(tk::Interp& in, const tk::Widget& menu, std::string_view label, std::function<void()> fn) {
  menu.call({"add", "command", "-label", tk::shown(label), "-command", in.command(std::move(fn), menu.path())});
}

void add_cascade(const tk::Widget& menu, std::string_view label, const tk::Widget& sub) {
  menu.call({"add", "cascade", "-label", tk::shown(label), "-menu", sub.path()});
}

}  // namespace

std::string BrisquelApp::auto_save_label(bool on) {
  return std::string(on ? "\u2713 " : "  ") + " Auto-save session on close";
}

std::string BrisquelApp::theme_label(std::string_view theme, bool active) {
  return std::string(active ? "\u2713 " : "  ") + " " + std::string(theme);
}

void BrisquelApp::build_menus() {
  tk::Interp& in = interp();
  // "header" in the path keeps the bar in the header colour through the
  // recolouring walk, together with its menu buttons.
  shell_.menubar_frame = tk::Widget(in, ".header");
  in.call({"frame", shell_.menubar_frame.path(), "-bg", str(ui::C().header_bg)});
  shell_.menubar_frame.pack({"-side", "top", "-fill", "x"});
  const std::string bar = shell_.menubar_frame.path();

  // File
  shell_.mb_file = make_menubutton(in, bar + ".file", "File");
  shell_.file_menu = make_dropdown(in, shell_.mb_file);
  add_command(in, shell_.file_menu, "New Workspace     Ctrl+N", guarded([this] { _ws_new(); }));
  add_command(in, shell_.file_menu, "Open Workspace    Ctrl+O", guarded([this] { _ws_open(); }));
  add_command(in, shell_.file_menu, "Save Workspace    Ctrl+S", guarded([this] { _ws_save(); }));
  shell_.file_menu.call({"add", "separator"});
  shell_.recent_menu = make_menu(in, shell_.file_menu.path() + ".recent");
  add_cascade(shell_.file_menu, "Open Recent", shell_.recent_menu);
  // Empty until the recent list first changes. Its entries are rebuilt from
  // inside their own commands, so these two commands live as long as the menu:
  // a workspace entry passes its index in the list the menu was built from.
  recent_command_ = in.command(
      tk::CommandFn([g = life_.guard(), this](std::span<const Obj> args) -> Obj {
        if (!g || args.empty()) return {};
        const int i = args[0].to_int_or(-1);
        if (i >= 0 && static_cast<size_t>(i) < recent_menu_paths_.size()) {
          const std::string path = recent_menu_paths_[static_cast<size_t>(i)];
          _ws_open_recent(path);
        }
        return {};
      }),
      shell_.recent_menu.path());
  clear_recent_command_ = in.command(guarded([this] { _clear_recent(); }), shell_.recent_menu.path());
  shell_.file_menu.call({"add", "separator"});
  shell_.export_menu = make_menu(in, shell_.file_menu.path() + ".export");
  add_cascade(shell_.file_menu, "Export\u2026", shell_.export_menu);
  add_command(in, shell_.export_menu, "Export Filters (.vekfilt)", guarded([this] { _export_filters(); }));
  add_command(in, shell_.export_menu, "Export Changes (.vekchanges)", guarded([this] { _export_changes(); }));
  add_command(in, shell_.export_menu, "Export History (.vekhistory)", guarded([this] { _export_history(); }));
  add_command(in, shell_.export_menu, "Export Item List (.txt)", guarded([this] { _export_items(); }));

  // Preferences
  shell_.mb_prefs = make_menubutton(in, bar + ".prefs", "Preferences");
  shell_.pref_menu = make_dropdown(in, shell_.mb_prefs);
  add_command(in, shell_.pref_menu, auto_save_label(auto_save_.get_bool()), guarded([this] { toggle_auto_save(); }));
  shell_.pref_menu.call({"add", "separator"});
  shell_.theme_menu = make_menu(in, shell_.pref_menu.path() + ".themes");
  add_cascade(shell_.pref_menu, "Select Theme", shell_.theme_menu);
  add_command(in, shell_.pref_menu, "Customize Theme", guarded([this] { customize_theme(); }));
  // One command per theme for the life of the menu: the menu is refilled from
  // inside these very commands, which must not be deleted while they run.
  for (const ui::Theme& t : ui::THEMES()) {
    const std::string name(t.name);
    theme_commands_[name] = in.command(guarded([this, name] { change_theme(name); }), shell_.theme_menu.path());
  }
  fill_theme_menu();
  // Shown on its own after a switch (a pop-up, see change_theme), the theme
  // menu closes on Escape; Tk's own handling would treat it as the open
  // cascade of the Preferences menu and leave it up. As a cascade it keeps
  // Tk's handling.
  const std::string themes = shell_.theme_menu.path();
  tk::Interp* ip = &in;
  in.bind(themes, "<Escape>", [ip, themes](const tk::Event&) {
    Obj popup;
    if (!ip->try_call({"set", "::tk::Priv(popup)"}, &popup) || popup.view() != themes) return tk::Flow::go_on;
    ip->call({"tk::MenuUnpost", themes});
    return tk::Flow::stop;
  });

  // Help
  shell_.mb_help = make_menubutton(in, bar + ".help", "Help");
  shell_.help_menu = make_dropdown(in, shell_.mb_help);
  add_command(in, shell_.help_menu, "How to Use", guarded([this] { show_help(*this); }));
  add_command(in, shell_.help_menu, "User Agreement", guarded([this] { show_agreement(*this); }));
  shell_.help_menu.call({"add", "separator"});
  add_command(in, shell_.help_menu, "Check for Updates", guarded([this] { check_for_updates(); }));
  shell_.help_menu.call({"add", "separator"});
  add_command(in, shell_.help_menu, "About", guarded([this] { show_about(*this); }));
}

void BrisquelApp::fill_theme_menu() {
  shell_.theme_menu.call({"delete", 0, "end"});
  for (const ui::Theme& t : ui::THEMES()) {
    const std::string name(t.name);
    shell_.theme_menu.call({"add", "command", "-label",
                     tk::shown(theme_label(name, name == ui::ACTIVE_THEME())), "-command",
                     theme_commands_.at(name)});
  }
}

void BrisquelApp::toggle_auto_save() {
  const bool on = !auto_save_.get_bool();
  auto_save_.set(Obj::boolean(on));
  shell_.pref_menu.call({"entryconfigure", 0, "-label", tk::shown(auto_save_label(on))});
}

void BrisquelApp::bind_shortcuts() {
  tk::Interp& in = interp();
  // New, open and save in lower case only; undo and redo also with Shift or
  // Caps Lock.
  in.bind(".", "<Control-n>", guarded([this] { _ws_new(); }));
  in.bind(".", "<Control-o>", guarded([this] { _ws_open(); }));
  in.bind(".", "<Control-s>", guarded([this] { _ws_save(); }));
  in.bind(".", "<Control-z>", guarded([this] { _change_undo(); }));
  in.bind(".", "<Control-y>", guarded([this] { _change_redo(); }));
  in.bind(".", "<Control-Z>", guarded([this] { _change_undo(); }));
  in.bind(".", "<Control-Y>", guarded([this] { _change_redo(); }));
}

}  // namespace app
