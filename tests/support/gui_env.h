#pragma once
// GUI test binaries: one private Xvfb and one interpreter for the whole binary.
// Link with bq_gui_test_main; each test gets a clean root window through GuiTest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tk/tk.h"

namespace testing_support {

tk::Interp& interp();
const std::string& display();

// Destroys every child of "." after each test and collects background errors.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  tk::Interp& in() { return interp(); }
  // Background errors reported since the test began.
  std::vector<std::string> errors;
};

}  // namespace testing_support
