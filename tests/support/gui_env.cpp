/*
 * Keeps one X server and one Tk interpreter alive for all tests of the binary, started after main
 * registers the environment. Background errors travel through g_errors into the list of the
 * GuiTest now running and are dropped between tests.
 */
#include "support/gui_env.h"

#include <cstdlib>
#include <memory>

#include "support/xvfb.h"

namespace testing_support {
namespace {

std::unique_ptr<Xvfb> g_xvfb;
std::unique_ptr<tk::Interp> g_interp;
std::vector<std::string>* g_errors = nullptr;

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_xvfb = std::make_unique<Xvfb>();
    setenv("DISPLAY", g_xvfb->display().c_str(), 1);
    g_interp = tk::Interp::create();
    g_interp->set_error_reporter([](const std::string& m) {
      if (g_errors) g_errors->push_back(m);
    });
  }
  void TearDown() override {
    // The interpreter goes first, while the display it uses still exists.
    g_interp.reset();
    g_xvfb.reset();
  }
};

}  // namespace

tk::Interp& interp() { return *g_interp; }
const std::string& display() { return g_xvfb->display(); }

void GuiTest::SetUp() {
  errors.clear();
  g_errors = &errors;
}

void GuiTest::TearDown() {
  tk::Interp& in = interp();
  for (const auto& child : in.call({"winfo", "children", "."}).strings()) {
    tk::Obj ignored;
    in.try_call({"destroy", child}, &ignored);
  }
  // Pending events run before g_errors is cleared, so late errors still reach this test.
  in.drain();
  g_errors = nullptr;
}

}  // namespace testing_support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new testing_support::GuiEnvironment);
  return RUN_ALL_TESTS();
}
