#include "app/brisquel_app.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "changes/change_builder.h"
#include "diagram/colours.h"
#include "diagram/tab_services.h"
#include "diagram/tab_views.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "ui/icon.h"
#include "ui/styles.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "update/updater.h"

namespace app {
namespace {

using tk::Flow;
using tk::Obj;

using ui::str;

// The smallest window in which every panel shows all its controls.
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 640;

// Ctrl+A in a text selects everything but the final newline and puts the
// cursor at the start; in an entry it selects everything and puts the cursor
// at the end. Other widgets keep their own handling of the key.
Flow select_all(tk::Interp& in, const std::string& w) {
  try {
    const std::string cls = in.call({"winfo", "class", w}).str();
    if (cls == "Text") {
      in.call({w, "tag", "add", "sel", "1.0", "end-1c"});
      in.call({w, "mark", "set", "insert", "1.0"});
      return Flow::stop;
    }
    if (cls == "Entry" || cls == "TEntry") {
      in.call({w, "selection", "range", 0, "end"});
      in.call({w, "icursor", "end"});
      return Flow::stop;
    }
  } catch (const std::exception&) {
    // The key then behaves as if the shortcut were not bound.
  }
  return Flow::go_on;
}

}  // namespace

BrisquelApp::BrisquelApp(Root& root)
    : root_(root), filter_tab_(diagram::filter_tab_services(), nullptr, this), session_(workspace::default_session_path()) {
  // Diagnostic switch for the end-to-end tests of the fatal path.
  if (const char* fault = std::getenv("BRISQUEL_FAULT"); fault && std::string_view(fault) == "build")
    throw std::runtime_error("fault injected while building the main window");

  // Rows, listings and previews of 300,000 files are freed a slice at a time:
  // no later call may pay for all of it at once.
  platform::merge_frees_at_once();
  platform::fix_free_thresholds();

  tk::Interp& in = interp();
  install_edit_shortcuts();

  // ttk tells every window of a change of theme in the next idle pass, and
  // every ttk widget then works out its layout and size again. Our windows
  // are all made with the theme already in use: the notice is handled here,
  // while the root is the only window to get it.
  ui::apply_styles(in);
  in.update_idletasks();
  // The diagram drawings take the colours of the theme the window starts in.
  diagram::recompute_editor_colours();

  // The logo is read and scaled after the first frame: the window shows no
  // sooner for it. A window opened before then reads it itself (photo()).
  after_first_frame(in, [g = life_.guard(), ip = &in] {
    if (g) ui::set_window_icon(*ip, ".");
  });
  in.call({"wm", "title", ".", "Brisquel"});
  in.call({"wm", "geometry", ".", "1300x760"});
  // Below this the panels would cut off their buttons and rule rows.
  in.call({"wm", "minsize", ".", kMinWidth, kMinHeight});
  in.call({".", "configure", "-background", str(ui::C().bg)});

  auto_save_ = in.var(Obj::boolean(true));

  build();
  updater_ = std::make_unique<update::Updater>(*this);
  _load_session_history();

  in.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", in.command(guarded([this] { _on_close(); }), ".")});
}

// The root may outlive the window object (tests): the panels stop their timers
// and take their widgets along, and the window's own callbacks find it gone.
BrisquelApp::~BrisquelApp() {
  life_.end();
  if (poll_timer_) interp().cancel(poll_timer_);
}

std::function<void()> BrisquelApp::guarded(std::function<void()> fn) const {
  return [g = life_.guard(), fn = std::move(fn)] {
    if (g) fn();
  };
}

bool BrisquelApp::auto_save() const { return auto_save_.get_bool(); }

std::optional<std::string> BrisquelApp::photo() const { return ui::get_app_icon(*root_.interp); }

void BrisquelApp::install_edit_shortcuts() {
  tk::Interp& in = interp();
  tk::Interp* ip = &in;
  auto forward = [ip](const char* virtual_event) {
    // The widget's own handling of the virtual event does the work; the key
    // goes on to the widget's remaining bindings.
    return [ip, virtual_event](const tk::Event& e) {
      ip->call({"event", "generate", e.widget, virtual_event});
      return Flow::go_on;
    };
  };
  // On X11 Tk also reads Ctrl+Shift+A as <<SelectLineStart>>, and a class's
  // virtual binding wins over its plain <Control-A>: Ctrl+A means select-all here.
  in.call({"event", "delete", "<<SelectLineStart>>", "<Control-Key-A>"});
  // Ctrl+Shift+Z, like Ctrl+Z, is one step back of the change state (the
  // window's bindings). On X11 Tk also reads it as <<Redo>>, which would step
  // a text with an undo of its own (the logic box) forward at the same time.
  in.call({"event", "delete", "<<Redo>>", "<Control-Key-Z>", "<Control-Lock-Key-z>"});
  for (const char* cls : {"Entry", "Text", "TEntry", "TText"}) {
    try {
      in.bind(cls, "<Control-c>", forward("<<Copy>>"));
      in.bind(cls, "<Control-C>", forward("<<Copy>>"));
      in.bind(cls, "<Control-v>", forward("<<Paste>>"));
      in.bind(cls, "<Control-V>", forward("<<Paste>>"));
      in.bind(cls, "<Control-x>", forward("<<Cut>>"));
      in.bind(cls, "<Control-X>", forward("<<Cut>>"));
      in.bind(cls, "<Control-a>", [ip](const tk::Event& e) { return select_all(*ip, e.widget); });
      in.bind(cls, "<Control-A>", [ip](const tk::Event& e) { return select_all(*ip, e.widget); });
      // With Caps Lock, Tk's <<LineStart>> (<Control-Lock-Key-A>) would take
      // the key before <Control-A>: only the explicit form is more specific.
      in.bind(cls, "<Lock-Control-A>",
              [ip](const tk::Event& e) { return select_all(*ip, e.widget); });

    } catch (const std::exception&) {
      // This class goes without the rest of its shortcuts; the others are still bound.
    }
  }
}

void BrisquelApp::build() {
  tk::Interp& in = interp();
  // The menus live in a frame of our own, not in a native menu bar.
  in.call({".", "configure", "-menu", ""});
  build_menus();
  bind_shortcuts();
  build_body();
  build_panels();
  // The history buttons as the (possibly loaded) history says, from the start.
  _upd_undo_btns();
  arm_poll();
}

void BrisquelApp::build_body() {
  tk::Interp& in = interp();
  const ui::ColourTable& c = ui::C();

  in.call({"frame", ".main", "-bg", str(c.bg)});
  in.call({"pack", ".main", "-side", "top", "-fill", "both", "-expand", 1, "-padx", 10, "-pady",
           Obj::list({8, 0})});

  Shell& w = shell_;
  tk::Widget& nb = w.nb;
  nb = tk::Widget(in, ".main.nb");
  in.call({"ttk::notebook", nb.path()});
  nb.pack({"-fill", "both", "-expand", 1});

  tk::Widget& working = w.working;
  working = tk::Widget(in, ".main.nb.working");
  in.call({"frame", working.path(), "-bg", str(c.bg)});
  nb.call({"add", working.path(), "-text", tk::shown("Working")});

  // Packed before the split so that it keeps its height when the window
  // shrinks; the panes give up the space instead.
  tk::Widget& bottom_bar = w.bottom_bar;
  bottom_bar = tk::Widget(in, working.path() + ".bar");
  in.call({"frame", bottom_bar.path(), "-bg", str(c.bg)});
  bottom_bar.pack({"-side", "bottom", "-fill", "x", "-padx", 4, "-pady", Obj::list({0, 6})});

  const std::string bar = bottom_bar.path();
  const std::string state_font = in.font("Segoe UI", 10);
  const std::string big_font = in.font("Segoe UI", 11, "bold");
  // Greyed out in the theme's field colour while there is nothing to restore,
  // the accent colour once there is. The greyed-out text stays faint on every
  // theme, so that the buttons do not look ready to press.
  const ui::Look state_on{ui::Paint::key("accent"), ui::Paint::readable_on("accent", "#fff")};
  const ui::Look state_off{ui::Paint::key("entry_bg"), ui::Paint::disabled_on("entry_bg", "#555")};
  const std::string off_fg = state_off.fg.resolve();
  w.undo_btn = ui::mk_btn(in, bar, "\u27F2 Undo State", guarded([this] { _change_undo(); }), str(c.entry_bg),
                          off_fg, state_font, {{"state", "disabled"}, {"disabledforeground", off_fg}});
  w.redo_btn = ui::mk_btn(in, bar, "\u27F3 Redo State", guarded([this] { _change_redo(); }), str(c.entry_bg),
                          off_fg, state_font, {{"state", "disabled"}, {"disabledforeground", off_fg}});
  for (const tk::Widget& b : {w.undo_btn, w.redo_btn}) {
    ui::set_state_looks(in, b.path(), state_on, state_off);
    b.pack({"-side", "left", "-padx", 4});
  }
  w.status = ui::mk_lbl(in, bar, "Ready");
  w.status.pack({"-side", "left", "-padx", 10});
  // White text where it stands out on the theme's colour, else black or white;
  // worked out again on a theme switch.
  const ui::Look apply_look{ui::Paint::key("success"), ui::Paint::readable_on("success", "#fff")};
  const ui::Look preview_look{ui::Paint::key("button_bg"), ui::Paint::readable_on("button_bg", "#fff")};
  w.apply_btn = ui::mk_btn(in, bar, "\u25B6 Apply All", guarded([this] { apply_changes(); }), str(c.success),
                           apply_look.fg.resolve(), big_font, {{"padx", 20}, {"pady", 5}});
  w.apply_btn.pack({"-side", "right", "-padx", 4});
  w.preview_btn = ui::mk_btn(in, bar, "\U0001F441 Preview", guarded([this] { preview_changes(); }),
                             str(c.button_bg), preview_look.fg.resolve(), big_font, {{"pady", 5}});
  w.preview_btn.pack({"-side", "right", "-padx", 4});
  ui::set_state_looks(in, w.apply_btn.path(), apply_look, apply_look);
  ui::set_state_looks(in, w.preview_btn.path(), preview_look, preview_look);

  // Item panel | (filters over change rules): 2:3 across, 3:2 down.
  const std::string hsplit = working.path() + ".split";
  in.call({"ttk::panedwindow", hsplit, "-orient", "horizontal"});
  in.call({"pack", hsplit, "-fill", "both", "-expand", 1});
  w.left_pane = tk::Widget(in, hsplit + ".left");
  in.call({"frame", w.left_pane.path(), "-bg", str(c.bg)});
  in.call({hsplit, "add", w.left_pane.path(), "-weight", 2});
  const std::string right = hsplit + ".right";
  in.call({"frame", right, "-bg", str(c.bg)});
  in.call({hsplit, "add", right, "-weight", 3});

  const std::string vsplit = right + ".split";
  in.call({"ttk::panedwindow", vsplit, "-orient", "vertical"});
  in.call({"pack", vsplit, "-fill", "both", "-expand", 1});
  const std::string upper = vsplit + ".upper";
  const std::string lower = vsplit + ".lower";
  in.call({"frame", upper, "-bg", str(c.bg)});
  in.call({vsplit, "add", upper, "-weight", 3});
  in.call({"frame", lower, "-bg", str(c.bg)});
  in.call({vsplit, "add", lower, "-weight", 2});

  // The panels' own frames. Their paths carry the words that give them their
  // panel colours in the recolouring walk.
  w.filter_builder = tk::Widget(in, upper + ".filterbuilder");
  in.call({"frame", w.filter_builder.path(), "-bg", str(c.builder_bg)});
  w.filter_builder.pack({"-fill", "both", "-expand", 1});
  w.change_builder = tk::Widget(in, lower + ".changebuilder");
  in.call({"frame", w.change_builder.path(), "-bg", str(c.builder_bg)});
  w.change_builder.pack({"-fill", "both", "-expand", 1});

  w.history_tab = tk::Widget(in, ".main.nb.historytab");
  in.call({"frame", w.history_tab.path(), "-bg", str(c.history_bg)});
  nb.call({"add", w.history_tab.path(), "-text", tk::shown("History")});
}

void BrisquelApp::build_panels() {
  tk::Interp& in = interp();
  const tk::Guard g = life_.guard();
  item_panel_ = std::make_unique<items::ItemPanel>(in, shell_.left_pane.path(), item_tree_, *this);
  filters_panel_ = std::make_unique<filters::FilterBuilder>(in, shell_.filter_builder.path(), filter_tab_, *this,
                                                            diagram::filter_tab_views());
  changes_panel_ = std::make_unique<changes::ChangeBuilder>(in, shell_.change_builder.path(), rules_, *this);
  renamer_ = std::make_unique<items::RenameController>(in, *this, item_tree_, rules_, filter_tab_, um_,
                                                       history_changed_);
  renamer_->use_listing_cache(item_panel_->shared_listing_cache());
  history_tab_ = std::make_unique<history::HistoryTab>(in, shell_.history_tab.path(), um_, history_changed_, *this);
  // A change of the rules reaches an open preview window (after the panel's
  // sample line); a change of the history reaches the history tab.
  rules_.changed.connect(g, [g, this](const changes::RuleList::Change&) {
    if (!g) return;
    renamer_->schedule_live_refresh();
    renamer_->plan_ahead_later();
  });
  // Any edit of what Apply All renames: its plan is made again ahead of the press.
  filter_tab_.changed.connect(g, [g, this] {
    if (g) renamer_->plan_ahead_later();
  });
  item_panel_->items_changed.connect(g, [g, this] {
    if (g) renamer_->plan_ahead_later();
  });
  history_changed_.connect(g, [g, this] {
    if (!g) return;
    _upd_undo_btns();
    _refresh_history_tab();
  });
  in.bind(shell_.nb.path(), "<<NotebookTabChanged>>", [g, this] {
    if (g && history_tab_ && history_tab_->stale()) _refresh_history_tab();
  });
}

void BrisquelApp::set_status(std::string_view text) {
  shell_.status.configure({"-text", tk::shown(text)});
}

void BrisquelApp::preview_changes() { renamer_->preview_changes(); }
void BrisquelApp::apply_changes() { renamer_->apply_changes(); }
void BrisquelApp::_trigger_realtime_preview() { renamer_->_trigger_realtime_preview(); }
void BrisquelApp::_upd_counts() { item_panel_->_upd_counts(); }
void BrisquelApp::add_files() { item_panel_->add_files(); }

void BrisquelApp::apply_run_going(bool going) { item_panel_->hold_sync(going); }

void BrisquelApp::history_run_going(bool going) {
  // As during an apply run: the sync waits for the moves, and the window
  // takes no clicks and shows that it works.
  item_panel_->hold_sync(going);
  renamer_->hold_main_window(going);
  interp().try_call({".", "configure", "-cursor", going ? "watch" : ""});
}

void BrisquelApp::follow_moves(std::shared_ptr<items::MoveFeed> feed) { item_panel_->follow_moves(std::move(feed)); }

void BrisquelApp::renamed_on_disk(std::vector<std::pair<std::string, std::string>> moves) {
  item_panel_->show_renames(std::move(moves));
}

void BrisquelApp::targets_counted(const filters::CountResult& counted, bool no_targets) {
  // Counted by the preview with the predicate it used; a filter that failed
  // while counting leaves the counts as they were and says why.
  filter_tab_.show_counted(counted, no_targets);
  if (!counted.ok()) {
    platform::log_error("counts not refreshed: " + counted.error);
    set_status(counted.error);
  }
}

}  // namespace app
