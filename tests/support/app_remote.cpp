/*
 * Drives another Tk program over "send". A successful attach stores the interpreter name that ask,
 * try_ask and post put in front of their commands, so it comes first. The widget and row queries
 * are built on ask: one script walks the remote tree breadth first, and the results are picked
 * apart here.
 */
#include "support/app_remote.h"

namespace testing_support {
namespace {

// Every widget of the program: {path class rootx rooty width height mapped text}.
constexpr const char* kWidgets = R"tcl(
  set out {}
  set todo [list .]
  while {[llength $todo]} {
    set w [lindex $todo 0]
    set todo [lrange $todo 1 end]
    lappend todo {*}[winfo children $w]
    set t {}
    catch {set t [$w cget -text]}
    lappend out [list $w [winfo class $w] [winfo rootx $w] [winfo rooty $w] \
                      [winfo width $w] [winfo height $w] [winfo ismapped $w] $t]
  }
  set out
)tcl";

}  // namespace

bool AppRemote::attach(pid_t pid) {
  const std::string self = in_.call({"tk", "appname"}).str();
  return wait_until(in_, timeout_ms_, [&] {
    for (const std::string& name : in_.call({"winfo", "interps"}).strings()) {
      // A "send" to our own name would only run "pid" in this process.
      if (name == self) continue;
      tk::Obj answer;
      // An interpreter that fails to answer is passed over and asked again on the next turn of
      // wait_until.
      if (in_.try_call({"send", name, "pid"}, &answer) && answer.str() == std::to_string(pid)) {
        name_ = name;
        return true;
      }
    }
    return false;
  });
}

tk::Obj AppRemote::ask(const tk::Obj& command) { return in_.call({"send", name_, command}); }

bool AppRemote::try_ask(const tk::Obj& command, tk::Obj* result) {
  return in_.try_call({"send", name_, command}, result);
}

void AppRemote::post(const tk::Obj& command) {
  // The command is nested as one list word, so "after" gets it whole as its script. With -async an
  // error over there is not reported here.
  in_.call({"send", "-async", name_, tk::Obj::list({"after", 0, command})});
}

std::vector<AppRemote::WidgetInfo> AppRemote::widgets() {
  std::vector<WidgetInfo> out;
  for (const tk::Obj& e : ask(kWidgets).elements()) {
    const std::vector<std::string> f = e.strings();
    // The indexes follow the order of the script's list; text comes last there (f[7]) but third in
    // WidgetInfo. A widget without -text still yields an empty eighth element.
    out.push_back({f[0], f[1], f[7], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                   f[6] == "1"});
  }
  return out;
}

std::optional<AppRemote::WidgetInfo> AppRemote::find_widget(const std::string& cls, const std::string& needle) {
  for (const WidgetInfo& w : widgets())
    if (w.mapped && w.cls == cls && w.text.find(needle) != std::string::npos) return w;
  return std::nullopt;
}

std::set<std::pair<std::string, std::string>> AppRemote::top_rows() {
  std::set<std::pair<std::string, std::string>> rows;
  for (const WidgetInfo& w : widgets()) {
    if (w.cls != "Treeview") continue;
    // The empty item id is the tree's invisible root, so its children are the top-level rows.
    for (const std::string& id : ask(tk::Obj::list({w.path, "children", ""})).strings()) {
      const std::vector<std::string> v = ask(tk::Obj::list({w.path, "item", id, "-values"})).strings();
      if (v.size() >= 3) rows.insert({v[0], v[2]});
    }
  }
  return rows;
}

}  // namespace testing_support
