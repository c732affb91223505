#pragma once
// What a benchmark of the windows needs before it makes its interpreter: a
// private X server as DISPLAY and a fresh settings folder as APPDATA.

#include <cstdlib>

#include "support/xvfb.h"

namespace bench_util {

struct PrivateDisplay {
  testing_support::Xvfb xvfb;
  testing_support::TempDir appdata;
  PrivateDisplay() {
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("APPDATA", appdata.path().c_str(), 1);
  }
};

}  // namespace bench_util
