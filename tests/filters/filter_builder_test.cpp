#include <gtest/gtest.h>
#include <functional>
#include "support/app_fixture.h"
#include "changes/change_builder.h"

namespace {
using testing_support::AppFixture;
class FiltersTab : public AppFixture {};

TEST_F(FiltersTab, Scratch) {
  start();
  for (const char* size : {"1300x760", "1024x640"}) {
    call({"wm", "geometry", ".", size});
    for (int i = 0; i < 3; ++i) in().update();
    std::function<void(const std::string&, int)> walk = [&](const std::string& w, int depth) {
      if (depth > 4) return;
      std::printf("%*s%s %s req %s x %s  got %s x %s\n", depth * 2, "", w.c_str(), call({"winfo", "class", w}).c_str(),
                  call({"winfo", "reqwidth", w}).c_str(), call({"winfo", "reqheight", w}).c_str(),
                  call({"winfo", "width", w}).c_str(), call({"winfo", "height", w}).c_str());
      for (const std::string& c : in().call({"winfo", "children", w}).strings()) walk(c, depth + 1);
    };
    walk(app->filters_panel().frame.path(), 0);
    walk(app->changes_panel().frame.path(), 0);
  }
}
}  // namespace
