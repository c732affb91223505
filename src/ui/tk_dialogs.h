#pragma once
#include "tk/tk.h"
#include "ui/dialogs.h"

namespace ui {

// The production dialog service: Tk's message box and file choosers.
class TkDialogs : public Dialogs {
 public:
  explicit TkDialogs(tk::Interp& in) : in_(in) {}
  std::string message(const MessageRequest& request) override;
  std::vector<std::string> choose(const FileRequest& request) override;

 private:
  tk::Interp& in_;
};

}  // namespace ui
