#pragma once
// The main window.

#include "app/startup.h"
#include "tk/tk.h"

namespace app {

class BrisquelApp {
 public:
  explicit BrisquelApp(Root& root);
  BrisquelApp(const BrisquelApp&) = delete;
  BrisquelApp& operator=(const BrisquelApp&) = delete;

  tk::Interp& interp() { return *root_.interp; }
  Root& root() { return root_; }

 private:
  Root& root_;
};

}  // namespace app
