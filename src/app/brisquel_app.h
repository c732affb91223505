#pragma once
// The main window: the composition root of the program.
//
// It owns the shared models (the items, the rule list, the filter state and
// the rename history), builds the window's own frame (menu bar, notebook,
// bottom bar) and the panels inside it, and wires them: each panel gets the
// models it shows and this window as its host interface (ui::PanelHost and the
// panel's own: items::ItemPanelHost, items::RenameHost,
// filters::FilterTabHost, history::HistoryTabHost, update::UpdateHost).
// Panels never see this class; it sees them through their own interfaces.
//
// The methods the documents name on the main window stay here as short
// forwarders (set_status, preview_changes, apply_changes,
// _trigger_realtime_preview, _upd_undo_btns, _upd_counts, add_files, ...).
// Construction and layout are in brisquel_app.cpp, the menu bar and window
// shortcuts in menus.cpp, theme switching in theme_switch.cpp, the rename
// history's buttons and the two state histories in histories.cpp, the session
// history, workspaces and exports in workspace_commands.cpp, and the commands
// of subsystems that are not in yet in pending_commands.cpp.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "changes/rule_list.h"
#include "filters/filter_builder.h"
#include "filters/filter_tab.h"
#include "history/history_tab.h"
#include "history/state_snapshots.h"
#include "history/ui_state.h"
#include "history/undo_manager.h"
#include "items/item_panel.h"
#include "items/item_tree.h"
#include "items/rename_controller.h"
#include "tk/guard.h"
#include "tk/signal.h"
#include "tk/tk.h"
#include "update/update_host.h"
#include "workspace/recent.h"
#include "workspace/session.h"

namespace changes {
class ChangeBuilder;
}
namespace update {
class Updater;
}
namespace workspace {
struct CommandResult;
struct ExportSpec;
}

namespace app {

class BrisquelApp : public update::UpdateHost,
                    public items::ItemPanelHost,
                    public items::RenameHost,
                    public filters::FilterTabHost,
                    public history::HistoryTabHost {
 public:
  // Builds the whole window on root's interpreter. Any failure (styles, layout)
  // reaches the caller, which treats it as a fatal start-up error.
  explicit BrisquelApp(Root& root);
  ~BrisquelApp() override;
  BrisquelApp(const BrisquelApp&) = delete;
  BrisquelApp& operator=(const BrisquelApp&) = delete;

  tk::Interp& interp() override { return *root_.interp; }
  Root& root() { return root_; }

  // ---- the window's own widgets (not a panel's), for the looks and the tests
  struct Shell {
    tk::Widget menubar_frame;  // the menu bar: a frame holding three menu buttons
    tk::Widget mb_file, mb_prefs, mb_help;
    tk::Widget file_menu, export_menu, recent_menu;
    tk::Widget pref_menu, theme_menu;
    tk::Widget help_menu;
    tk::Widget nb;       // notebook: "Working", "History"
    tk::Widget working;  // the Working tab
    tk::Widget bottom_bar;
    tk::Widget undo_btn, redo_btn, status, preview_btn, apply_btn;
    // The places of the panels: the item panel fills left_pane; the filters
    // tab, the change-rules panel and the history tab take the other three.
    tk::Widget left_pane;
    tk::Widget filter_builder, change_builder, history_tab;
  };
  const Shell& shell() const { return shell_; }

  // ---- the panels
  items::ItemPanel& item_panel() { return *item_panel_; }
  changes::ChangeBuilder& changes_panel() { return *changes_panel_; }
  filters::FilterBuilder& filters_panel() { return *filters_panel_; }
  // The rename pipeline: targets, Preview and its window, Apply All.
  items::RenameController& renamer() { return *renamer_; }
  update::Updater& updater() { return *updater_; }
  // The history tab, its widgets made if they were not yet (they are made
  // when the tab is first shown).
  history::HistoryTab& history_tab() {
    history_tab_->ensure_built();
    return *history_tab_;
  }

  // ---- the models
  const items::ItemTree& item_tree() const { return item_tree_; }
  changes::RuleList& rules() { return rules_; }
  // The filter: the scope, the installed diagram filter and the predicate of
  // both; the filters tab shows it, the pipeline reads it.
  filters::FilterTab& filter_state() { return filter_tab_; }
  // The filter's record, for the filter-state snapshots and the workspaces,
  // and restoring the filter from one (as a document load does: no snapshot,
  // no live preview). A record that is not an object throws
  // std::invalid_argument and changes nothing.
  filters::FilterTabRecord filter_to_dict() const { return filter_tab_.to_dict(); }
  void filter_from_dict(const filters::FilterTabRecord& record) { filter_tab_.from_dict(record); }
  // The rename history: every applied rename, for undo and redo.
  history::UndoManager& um() { return um_; }
  // After every change of the rename history.
  tk::Signal<>& history_changed() { return history_changed_; }
  // The editing histories: the filters tab's state, and the change rules with
  // the item list.
  history::UIStateManager& filter_sm() { return filter_sm_; }
  history::UIStateManager& change_sm() { return change_sm_; }

  // ---- the session
  // The window icon image, when the logo loads (read once, on first use).
  std::optional<std::string> photo() const;
  // Whether the session history is saved on close; on at start.
  bool auto_save() const;

  // ---- host interfaces
  void set_status(std::string_view text) override;
  // `fn` runs on every theme switch after the walk of ".", in registration
  // order, for as long as the window `owner` exists.
  void add_theme_refresher(std::string owner, std::function<void()> fn) override;
  std::string update_parent() override { return "."; }
  // What a normal close saves; also run right before an update ends the process.
  void save_before_exit() override;
  void quit_now() override;
  bool dnd_available() const override { return root_.dnd_available || root_.dnd_pending; }
  // tkdnd has been loaded (or failed to load) after the window was built.
  void dnd_loaded() { item_panel_->drops_ready(root_.dnd_available); }
  std::optional<std::string> window_photo() const override { return photo(); }
  void targets_counted(const filters::CountResult& counted, bool no_targets) override;
  void renamed_on_disk(std::vector<std::pair<std::string, std::string>> moves) override;
  void apply_run_going(bool going) override;
  void follow_moves(std::shared_ptr<items::MoveFeed> feed) override;
  void history_run_going(bool going) override;
  void snapshot_filter() override { _snapshot_filter(); }
  void trigger_realtime_preview() override { _trigger_realtime_preview(); }
  void filter_undo() override { _filter_undo(); }
  void filter_redo() override { _filter_redo(); }

  // ---- forwarders under the names the documents give them
  void preview_changes();
  void apply_changes();
  void _trigger_realtime_preview();
  void _upd_counts();
  void add_files();

  // ---- themes
  // Makes `name` the active theme and recolours everything; failures end up in
  // an error box, never in the caller. The active theme's own name does nothing.
  void change_theme(const std::string& name);
  // The small "Customize Theme" window.
  void customize_theme();

  // ---- Preferences
  void toggle_auto_save();
  // The auto-save entry's label for the given value.
  static std::string auto_save_label(bool on);
  // A theme entry's label: the check mark on the active theme.
  static std::string theme_label(std::string_view theme, bool active);

  // ---- the session history, workspaces and exports
  // At the end of construction: the session history file's history replaces
  // um() ("Session history restored"); a file that cannot be used changes
  // nothing and gives a line on the error log.
  void _load_session_history();
  // Writes um() to the session history file; what went wrong goes to the
  // error log. Returns whether it was written.
  bool _save_session_history();
  // The window manager's close request: with auto-save on the history is saved
  // first; when that fails the user is asked whether to close all the same.
  void _on_close();
  // New Workspace, Open Workspace (new windows of their own) and Save Workspace.
  void _ws_new();
  void _ws_open();
  void _ws_save();
  // An entry of Open Recent: a new window on `path`.
  void _ws_open_recent(const std::string& path);
  // Opens the workspace at `path` into this window (the command-line argument,
  // 100 ms after the event loop starts). The whole file is read and checked
  // before anything changes; a refused file leaves the window as it was.
  void _ws_open_file(const std::string& path);
  void _refresh_recent_menu();
  void _clear_recent();
  void _export_filters();
  void _export_changes();
  void _export_history();
  void _export_items();
  // The history tab's "Load History File": replaces both history stacks from
  // a file, asking first when the history has entries.
  // While a run of renames (Apply All, the preview's Apply, an undo, redo or
  // restore of the history) moves files, commands that rename, change the
  // history or the items wait: says so on the status line and returns true.
  bool renames_going() override;
  void _load_history_file() override;
  // This process's recent workspaces, newest first.
  const workspace::RecentList& recent_workspaces() const { return recent_; }
  // The workspace this window was loaded from or last saved to.
  const std::optional<std::string>& workspace_path() const { return workspace_path_; }
  const workspace::SessionFile& session_file() const { return session_; }
  // How New, Open and Open Recent start a window: a new process of the
  // program (workspace::start_new_window); tests put a recorder in its place.
  void set_window_starter(workspace::StartWindow start) { start_window_ = std::move(start); }

  // ---- commands owned by subsystems that are not in yet
  void check_for_updates();

  // ---- the rename history (histories.cpp)
  // "⟲ Undo Last" / "⟳ Redo Last" of the history tab: one rename back or forward.
  void undo();
  void redo();
  // The history tab's five buttons from um(); nothing before the tab exists.
  // Runs on every history_changed, before the tab's refresh.
  void _upd_undo_btns();
  // Refreshes the history tab's rows when it is the notebook's shown page;
  // otherwise only marks them stale, and showing the page refreshes them
  // (rebuilding the rows checks every path on disk).
  void _refresh_history_tab();
  bool history_tab_shown() const;

  // ---- the state histories (histories.cpp)
  // The 500 ms poll: records the filters tab's state and the change state
  // when they differ from the newest snapshot, then arms the next tick, also
  // when a snapshot failed (the failure goes to the log). Calling it directly
  // replaces the pending tick.
  void _poll_snapshots();
  bool poll_pending() const;
  void _snapshot_filter();
  void _snapshot_change();
  // A step of the filter history ("⟲ State" / "⟳ State" of the filters tab)
  // and of the change history ("⟲ Undo State" / "⟳ Redo State", Ctrl+Z /
  // Ctrl+Y). What changed since the last poll is recorded first, so a step
  // goes back from what the window shows.
  void _filter_undo();
  void _filter_redo();
  void _change_undo();
  void _change_redo();
  // Replaces every rule by the rule-list record `cd` ({"changes": [...]}).
  void _restore_cb(const nlohmann::ordered_json& cd);
  // Replaces the item list by `items` ([{"path", "is_dir", "mode"}, ...]);
  // the exclusions stay.
  void _restore_items(const nlohmann::ordered_json& items);
  void _upd_change_btns();
  void _upd_filter_btns();

 private:
  void install_edit_shortcuts();
  void arm_poll();
  // One step of a state history; `undo` false: forward.
  void step_filter(bool undo);
  void step_change(bool undo);
  history::ChangeStateSource change_source() const;
  void build();
  void build_menus();
  void bind_shortcuts();
  void build_body();
  void build_panels();
  void fill_theme_menu();
  void recolour_menu_bar();
  // `fn` as a callback that does nothing once this window is gone.
  std::function<void()> guarded(std::function<void()> fn) const;
  // What a workspace command leaves to the window: the recent submenu, the
  // history views, the title and the status, in that order.
  void apply(const workspace::CommandResult& r);
  // Runs a command's flow and then apply on its result, unless the window
  // went while the flow's dialogs were open.
  void run_command(const std::function<workspace::CommandResult()>& flow);
  // One of the four exports: `content` is the file's text.
  void export_part(const workspace::ExportSpec& spec, const std::function<std::string()>& content);

  Root& root_;

  // The models, before the panels that show them.
  items::ItemTree item_tree_;
  changes::RuleList rules_;
  filters::FilterTab filter_tab_;
  history::UndoManager um_;
  tk::Signal<> history_changed_;
  history::UIStateManager filter_sm_;
  history::UIStateManager change_sm_;

  workspace::RecentList recent_;               // newest first, memory only
  std::vector<std::string> recent_menu_paths_;  // the paths the Open Recent entries open, by index
  std::string recent_command_, clear_recent_command_;
  workspace::StartWindow start_window_ = workspace::start_new_window;
  tk::Var auto_save_;
  workspace::SessionFile session_;              // the session history file
  std::optional<std::string> workspace_path_;   // the workspace of this session, once known

  Shell shell_;
  std::unique_ptr<items::ItemPanel> item_panel_;
  std::unique_ptr<filters::FilterBuilder> filters_panel_;
  std::unique_ptr<changes::ChangeBuilder> changes_panel_;
  std::unique_ptr<items::RenameController> renamer_;
  std::unique_ptr<history::HistoryTab> history_tab_;
  std::unique_ptr<update::Updater> updater_;

  std::map<std::string, std::string> theme_commands_;  // theme name -> Tcl command
  std::vector<std::pair<std::string, std::function<void()>>> theme_refreshers_;
  tk::TimerId poll_timer_ = 0;
  tk::Lifetime life_;  // last: ends first
};

}  // namespace app
