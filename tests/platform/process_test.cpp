#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "support/xvfb.h"

namespace {

using testing_support::read_all;
using testing_support::TempDir;
using testing_support::write_all;

// Polls for a condition; a generous limit only guards against hanging forever.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(SpawnDetached, ArgumentsReachTheProgramVerbatim) {
  TempDir tmp;
  write_all(tmp / "src", "payload");
  const std::string odd = tmp / "a b $(touch x) ;c 'q' \"d\" *.txt";
  std::string error;
  const pid_t pid = platform::spawn_detached({"cp", tmp / "src", odd}, &error);
  ASSERT_GT(pid, 0) << error;
  ASSERT_TRUE(eventually([&] { return read_all(odd) == "payload"; }));
  EXPECT_FALSE(platform::exists_lstat(tmp / "x"));
}

TEST(SpawnDetached, ChildRunsInItsOwnSessionAndIsReaped) {
  TempDir tmp;
  const std::string out = tmp / "stat";
  std::string error;
  const pid_t pid = platform::spawn_detached({"sh", "-c", "cat /proc/self/stat > \"$1.part\" && mv \"$1.part\" \"$1\"",
                                              "sh", out},
                                             &error);
  ASSERT_GT(pid, 0) << error;
  ASSERT_TRUE(eventually([&] { return platform::exists_lstat(out); }));
  // Field 6 of /proc/<pid>/stat is the session id; the fields after the
  // command name in parentheses start with the state.
  std::string stat = read_all(out);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, std::to_string(pid));

  // Once it ends nothing is left behind: a zombie would keep /proc/<pid>.
  EXPECT_TRUE(eventually([&] { return !platform::exists_lstat("/proc/" + std::to_string(pid)); }));
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  std::string error;
  EXPECT_EQ(platform::spawn_detached({"brisquel-no-such-program"}, &error), -1);
  EXPECT_NE(error.find("brisquel-no-such-program"), std::string::npos) << error;
  EXPECT_EQ(platform::spawn_detached({}, &error), -1);
  EXPECT_FALSE(platform::open_with_default_app("", &error));
}

}  // namespace
