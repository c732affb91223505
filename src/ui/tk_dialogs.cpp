/*
 * Translates dialog requests into Tk's built-in dialog commands. Both methods build one word list,
 * adding an option only when the request fills it and the chosen command accepts it, then make a
 * single call that returns once the user has answered. The answer goes back as text: a button name
 * from message, paths from choose.
 */
#include "ui/tk_dialogs.h"

namespace ui {
namespace {
// An icon without a case of its own is shown as "info"; type_name falls back to "ok" in the same
// way.
const char* icon_name(Icon i) {
  switch (i) {
    case Icon::warning: return "warning";
    case Icon::error: return "error";
    case Icon::question: return "question";
    default: return "info";
  }
}
const char* type_name(Buttons b) {
  switch (b) {
    case Buttons::okcancel: return "okcancel";
    case Buttons::yesno: return "yesno";
    case Buttons::yesnocancel: return "yesnocancel";
    case Buttons::retrycancel: return "retrycancel";
    case Buttons::abortretryignore: return "abortretryignore";
    default: return "ok";
  }
}
}  // namespace

std::string TkDialogs::message(const MessageRequest& r) {
  std::vector<tk::Obj> words{"tk_messageBox", "-icon", icon_name(r.icon), "-type", type_name(r.buttons),
                             "-title", tk::shown(r.title), "-message", tk::shown(r.message)};
  if (!r.detail.empty()) words.insert(words.end(), {"-detail", tk::shown(r.detail)});
  // Tk rejects a parent path that names no window, so a dialog whose parent is already gone opens
  // without one.
  if (!r.parent.empty() && in_.exists(r.parent)) words.insert(words.end(), {"-parent", r.parent});
  if (!r.default_button.empty()) words.insert(words.end(), {"-default", r.default_button});
  return in_.call(std::span<const tk::Obj>(words)).str();
}

std::vector<std::string> TkDialogs::choose(const FileRequest& r) {
  using Kind = FileRequest::Kind;
  std::vector<tk::Obj> words;
  switch (r.kind) {
    case Kind::directory: words.emplace_back("tk_chooseDirectory"); break;
    case Kind::save: words.emplace_back("tk_getSaveFile"); break;
    default: words.emplace_back("tk_getOpenFile"); break;
  }
  if (!r.title.empty()) words.insert(words.end(), {"-title", tk::shown(r.title)});
  if (!r.parent.empty() && in_.exists(r.parent)) words.insert(words.end(), {"-parent", r.parent});
  if (!r.initial_dir.empty()) words.insert(words.end(), {"-initialdir", r.initial_dir});
  // -mustexist belongs to the folder chooser alone, and that command rejects the file options of
  // the other branch.
  if (r.kind == Kind::directory) {
    words.insert(words.end(), {"-mustexist", tk::Obj::boolean(r.must_exist)});
  } else {
    if (!r.initial_file.empty()) words.insert(words.end(), {"-initialfile", r.initial_file});
    if (r.kind == Kind::save && !r.default_extension.empty())
      words.insert(words.end(), {"-defaultextension", r.default_extension});
    if (!r.types.empty()) {
      std::vector<tk::Obj> types;
      // Tk wants each type as a pair of label and pattern list: label Text with pattern *.txt
      // becomes {Text *.txt}.
      for (const auto& t : r.types) types.push_back(tk::Obj::list({t.label, tk::Obj::list(t.patterns)}));
      words.insert(words.end(), {"-filetypes", tk::Obj::list(std::span<const tk::Obj>(types))});
    }
    if (r.kind == Kind::open_multiple) words.insert(words.end(), {"-multiple", tk::Obj::boolean(true)});
  }
  tk::Obj answer = in_.call(std::span<const tk::Obj>(words));
  // With -multiple the answer is a Tcl list and has to be split. A single path is taken whole,
  // since splitting would break "my file.txt" in two. Cancelling gives an empty vector in both
  // cases.
  if (r.kind == Kind::open_multiple) return answer.strings();
  if (answer.empty()) return {};
  return {answer.str()};
}

}  // namespace ui
