#include "app/brisquel_app.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "ui/theme.h"

namespace app {

BrisquelApp::BrisquelApp(Root& root) : root_(root) {
  tk::Interp& in = *root_.interp;
  in.call({"wm", "title", ".", "Brisquel"});
  in.call({"wm", "geometry", ".", "1300x760"});
  in.call({".", "configure", "-background", std::string(ui::C().bg)});
  // Diagnostic switch for the end-to-end tests of the fatal path.
  if (const char* fault = std::getenv("BRISQUEL_FAULT"); fault && std::string_view(fault) == "build")
    throw std::runtime_error("fault injected while building the main window");
}

}  // namespace app
