#pragma once
// Message boxes and file choosers, as a service. The production form asks Tk;
// the scripted form (tests) answers from a queue and records every request.
// Nothing else in the program calls tk_messageBox or the Tk file choosers.

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class Icon { info, warning, error, question };
enum class Buttons { ok, okcancel, yesno, yesnocancel, retrycancel, abortretryignore };

struct MessageRequest {
  Icon icon = Icon::info;
  Buttons buttons = Buttons::ok;
  std::string title;
  std::string message;
  std::string detail;
  std::string parent;          // window path; empty: the root window
  std::string default_button;  // "ok", "yes", ...; empty: Tk's default
};

struct FileType {
  std::string label;
  std::vector<std::string> patterns;  // "*.json", "*.*"
};

struct FileRequest {
  enum class Kind { open, open_multiple, save, directory };
  Kind kind = Kind::open;
  std::string title;  // empty: the toolkit's default title
  std::string parent;
  std::string initial_dir;
  std::string initial_file;
  std::string default_extension;
  std::vector<FileType> types;
  bool must_exist = false;  // directory chooser only
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The answer: "ok", "cancel", "yes", "no", "retry", "abort", "ignore".
  virtual std::string message(const MessageRequest& request) = 0;
  // The chosen paths; empty when the chooser was cancelled.
  virtual std::vector<std::string> choose(const FileRequest& request) = 0;

  void show_info(const std::string& title, const std::string& message, const std::string& parent = {});
  // `detail`, when given, is shown below the message in a smaller font.
  void show_warning(const std::string& title, const std::string& message, const std::string& parent = {},
                    const std::string& detail = {});
  void show_error(const std::string& title, const std::string& message, const std::string& parent = {});
  bool ask_yes_no(const std::string& title, const std::string& message, const std::string& parent = {});
  bool ask_ok_cancel(const std::string& title, const std::string& message, const std::string& parent = {});
  // true: yes, false: no, nullopt: cancel.
  std::optional<bool> ask_yes_no_cancel(const std::string& title, const std::string& message,
                                        const std::string& parent = {});

  // One path, or empty when cancelled.
  std::string open_file(FileRequest request);
  std::vector<std::string> open_files(FileRequest request);
  std::string save_file(FileRequest request);
  std::string choose_directory(FileRequest request);
};

// The service in use. Set once at start-up (production) or by a test.
Dialogs& dialogs();
void set_dialogs(Dialogs* service);

// The test form. Answers are taken in order; with none queued, a message box
// answers its cancelling button ("ok" for a plain box) and a chooser is cancelled.
class ScriptedDialogs : public Dialogs {
 public:
  std::deque<std::string> message_answers;
  std::deque<std::vector<std::string>> file_answers;
  std::vector<MessageRequest> messages;
  std::vector<FileRequest> files;

  std::string message(const MessageRequest& request) override;
  std::vector<std::string> choose(const FileRequest& request) override;
};

}  // namespace ui
