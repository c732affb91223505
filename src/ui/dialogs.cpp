/*
 * Builds request records for message boxes and file pickers, passes them to message() or choose(),
 * and turns the reply into a bool, an optional or a path. Callers reach the shared service through
 * dialogs(), so set_dialogs() has to run first. ScriptedDialogs answers from queues instead and
 * records each request it gets.
 */
#include "ui/dialogs.h"

#include <stdexcept>

namespace ui {
namespace {
// Not owned: nothing here deletes it, so the installed service must outlive its use through
// dialogs().
Dialogs* g_service = nullptr;

MessageRequest make(Icon icon, Buttons buttons, const std::string& title, const std::string& message,
                    const std::string& parent) {
  MessageRequest r;
  r.icon = icon;
  r.buttons = buttons;
  r.title = title;
  r.message = message;
  r.parent = parent;
  return r;
}

// The default covers okcancel and yesnocancel, so with yesnocancel the reply "cancel" becomes
// nullopt in ask_yes_no_cancel, not false.
std::string cancelling_answer(Buttons b) {
  switch (b) {
    case Buttons::ok: return "ok";
    case Buttons::yesno: return "no";
    case Buttons::abortretryignore: return "abort";
    default: return "cancel";
  }
}
}  // namespace

Dialogs& dialogs() {
  if (!g_service) throw std::logic_error("no dialog service installed");
  return *g_service;
}
// Passing null uninstalls the service, after which dialogs() throws again.
void set_dialogs(Dialogs* service) { g_service = service; }

void Dialogs::show_info(const std::string& t, const std::string& m, const std::string& p) {
  message(make(Icon::info, Buttons::ok, t, m, p));
}
void Dialogs::show_warning(const std::string& t, const std::string& m, const std::string& p, const std::string& d) {
  MessageRequest r = make(Icon::warning, Buttons::ok, t, m, p);
  r.detail = d;
  message(r);
}
void Dialogs::show_error(const std::string& t, const std::string& m, const std::string& p) {
  message(make(Icon::error, Buttons::ok, t, m, p));
}
// Any reply other than "yes" counts as no.
bool Dialogs::ask_yes_no(const std::string& t, const std::string& m, const std::string& p) {
  return message(make(Icon::question, Buttons::yesno, t, m, p)) == "yes";
}
bool Dialogs::ask_ok_cancel(const std::string& t, const std::string& m, const std::string& p) {
  return message(make(Icon::question, Buttons::okcancel, t, m, p)) == "ok";
}
// Test the optional before its value: nullopt means neither yes nor no was answered.
std::optional<bool> Dialogs::ask_yes_no_cancel(const std::string& t, const std::string& m,
                                               const std::string& p) {
  const std::string a = message(make(Icon::question, Buttons::yesnocancel, t, m, p));
  if (a == "yes") return true;
  if (a == "no") return false;
  return std::nullopt;
}

// The request is a copy, so setting kind leaves the caller's object alone. An empty string means
// nothing was chosen.
std::string Dialogs::open_file(FileRequest r) {
  r.kind = FileRequest::Kind::open;
  auto v = choose(r);
  return v.empty() ? std::string() : v.front();
}
std::vector<std::string> Dialogs::open_files(FileRequest r) {
  r.kind = FileRequest::Kind::open_multiple;
  return choose(r);
}
std::string Dialogs::save_file(FileRequest r) {
  r.kind = FileRequest::Kind::save;
  auto v = choose(r);
  return v.empty() ? std::string() : v.front();
}
std::string Dialogs::choose_directory(FileRequest r) {
  r.kind = FileRequest::Kind::directory;
  auto v = choose(r);
  return v.empty() ? std::string() : v.front();
}

std::string ScriptedDialogs::message(const MessageRequest& request) {
  messages.push_back(request);
  if (message_answers.empty()) return cancelling_answer(request.buttons);
  // Move the answer out before pop_front destroys its element.
  std::string a = std::move(message_answers.front());
  message_answers.pop_front();
  return a;
}

std::vector<std::string> ScriptedDialogs::choose(const FileRequest& request) {
  files.push_back(request);
  // An exhausted queue acts like a dismissed picker: open_file then returns "".
  if (file_answers.empty()) return {};
  auto a = std::move(file_answers.front());
  file_answers.pop_front();
  return a;
}

}  // namespace ui
