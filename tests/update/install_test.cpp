// The installation branches. Those that end the process run in a child
// process; the "installer" and the "new version" are copies of a small test
// program that writes its arguments to a marker file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "update/files.h"
#include "update/install.h"
#include "update_fixture.h"

#ifndef MARKER_PROGRAM
#error "MARKER_PROGRAM comes from the build"
#endif

namespace {

using namespace update_test;
using testing_support::list_dir;
using testing_support::read_all;
using testing_support::write_all;

// Runs the installation step on real files and checks which way it goes: start an installer, swap
// the program through a relaunch script, start it directly, or hand the file to the default
// handler. The fixture supplies hooks for saving, opening and quitting that leave a trace on disk
// or end the process. Where the step is meant to quit, it runs in a forked child, and the parent
// then polls for the marker, since the started program outlives that child. In the remaining tests
// quit only sets a flag, so the test can go on and check it.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Install : public ::testing::Test {
 protected:
  // The folder is made here and not in a constructor because a fatal assertion needs a void
  // function to return from.
  void SetUp() override {
    std::error_code ec;
    ASSERT_TRUE(platform::create_directories(updates, ec));
  }

  // A copy of the marker program at `path`, with `tag` appended so that copies
  // can be told apart, without its execute bit, as a download arrives.
  std::string program(const std::string& path, const std::string& tag = {}) {
    // Bytes after the end of an ELF image do not keep it from running. The mode set next has no
    // execute bit, so a test that waits for the marker passes only if the installation step adds
    // it.
    write_all(path, read_all(MARKER_PROGRAM) + tag);
    ::chmod(path.c_str(), 0644);
    return path;
  }

  // An environment for an installed program, with hooks that tests replace one by one. The hooks
  // hold their own copies of the paths, so they do not depend on the fixture object.
  update::InstallEnv env(const std::string& exe) {
    update::InstallEnv e;
    e.updates_dir = updates;
    e.executable = exe;
    // Selects the behaviour of an installed program, where a new executable is swapped in by the
    // script. The development test turns it off.
    e.frozen = true;
    // The process that calls env(): inside in_child this is the child, not the test runner.
    e.pid = ::getpid();
    e.spawn = [](const std::vector<std::string>& argv, std::string* error) {
      return platform::spawn_detached(argv, error);
    };
    const std::string opened_file = opened;
    e.open = [opened_file](const std::string& path, std::string*) {
      write_all(opened_file, path);
      return true;
    };
    const std::string saved_file = saved;
    e.save_session = [saved_file] { write_all(saved_file, "saved"); };
    e.quit = [] {
      // _exit does not flush stdio, so buffered messages of the child would be lost without this.
      // It is used because a normal exit would run the test runner's exit handlers and static
      // destructors in the child.
      std::fflush(nullptr);
      ::_exit(0);
    };
    return e;
  }

  // Runs `body` in a child process and returns its exit status; 99 when
  // `body` returned instead of ending the process, 98 when it threw.
  int in_child(const std::function<void()>& body) {
    // Empties the buffers before they are copied by the fork; otherwise the child's own flush
    // would print the same text a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // Each path through this block ends in _exit. A child that left it would carry on with the
    // remaining tests as a second runner.
    if (pid == 0) {
      try {
        body();
      } catch (...) {
        ::_exit(98);
      }
      ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child that did not exit by itself, such as one killed by a signal, so it
    // cannot be mistaken for a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must stay the first member: the paths below are built from it, and the variable at the end
  // needs the finished marker path.
  TempDir tmp;
  std::string updates = tmp / "updates";
  std::string marker = tmp / "marker";
  std::string saved = tmp / "saved";
  std::string opened = tmp / "opened";
  // Set in the test process so that the forked child, and the program it starts, inherit the path
  // to write to.
  ScopedEnv marker_env{"BQ_MARKER", marker.c_str()};
};

TEST_F(Install, InstallerStartsWithItsSwitchesAfterTheSessionIsSaved) {
  const std::string setup = program(updates + "/Brisquel-Setup-2.0");
  const int status = in_child([&] {
    // The session is saved before the installer starts.
    update::InstallEnv e = env(tmp / "app/brisquel");
    const auto spawn = e.spawn;
    const std::string saved_file = saved;
    // Wraps the real spawn to check the order at the moment of the start. A session not yet saved
    // shows up as status 97, which neither the quit hook nor in_child uses.
    e.spawn = [spawn, saved_file](const std::vector<std::string>& argv, std::string* error) {
      if (!platform::exists_lstat(saved_file)) ::_exit(97);
      return spawn(argv, error);
    };
    update::install_downloaded_update(setup, e);
  });
  // Zero comes only from the quit hook, so it proves that the step ended the process and neither
  // returned (99) nor threw (98).
  EXPECT_EQ(status, 0);
  // The installer runs detached, and waiting for the child says nothing about how far it has got.
  ASSERT_TRUE(eventually([&] { return platform::exists_lstat(marker); }));
  EXPECT_EQ(lines(read_all(marker)),
            (std::vector<std::string>{setup, "--silent", "--no-prompt", "--relaunch"}));
  EXPECT_TRUE(platform::exists_lstat(saved));
}

TEST_F(Install, ZipWithAnInstallerInASubfolder) {
  const std::string zip = updates + "/brisquel-2.0.zip";
  const std::string code = read_all(MARKER_PROGRAM);
  // The uninstaller comes first, is executable and has "install" in its name, so it would win if
  // it were not passed over. The real installer is stored without its execute bit.
  write_zip(zip, {{ZipEntry::file, "readme.txt", "hello"},
                  {ZipEntry::file, "pkg/uninstall-old", code, 0755},
                  {ZipEntry::file, "pkg/brisquel-setup", code, 0644}});
  EXPECT_EQ(in_child([&] { update::install_downloaded_update(zip, env(tmp / "app/brisquel")); }), 0);
  ASSERT_TRUE(eventually([&] { return platform::exists_lstat(marker); }));
  // The first line is the path the program was started with, which shows where the archive was
  // unpacked.
  EXPECT_EQ(lines(read_all(marker)).front(), updates + "/extracted/pkg/brisquel-setup");
}

TEST_F(Install, RelaunchScriptSwapsTheExecutableAndStartsIt) {
  // A folder name that a shell would read as code if it were pasted unquoted.
  const std::string app_dir = tmp / "app dir 'q' $(touch pwned) \"x\"";
  std::error_code ec;
  ASSERT_TRUE(platform::create_directories(app_dir, ec));
  // The OLD and NEW tags make the two copies differ; without them the comparison after the swap
  // would hold even if nothing had been replaced.
  const std::string exe = program(app_dir + "/brisquel", "OLD");
  ::chmod(exe.c_str(), 0755);
  const std::string fresh = program(updates + "/brisquel-2.0", "NEW");

  const int status = in_child([&] {
    update::InstallEnv e = env(exe);
    e.pid = ::getpid();  // the script waits for this child to end
    update::install_downloaded_update(fresh, e);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(platform::exists_lstat(saved));
  EXPECT_TRUE(platform::exists_lstat(updates + "/relaunch.sh"));
  // The script starts the program after the swap, so once the marker exists the checks below can
  // read the folder without polling.
  ASSERT_TRUE(eventually([&] { return platform::exists_lstat(marker); }));
  EXPECT_EQ(lines(read_all(marker)), (std::vector<std::string>{exe}));
  EXPECT_EQ(read_all(exe), read_all(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The new file arrived as 0644, yet the installed one has to be executable.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // No backup or half-copied file may stay beside the program.
  EXPECT_EQ(list_dir(app_dir), (std::set<std::string>{"brisquel"}));
  // Had the folder name been run as code, touch would have written to the script's working
  // directory, so both likely places are checked.
  EXPECT_FALSE(platform::exists_lstat(tmp / "pwned"));
  EXPECT_FALSE(platform::exists_lstat("pwned"));
}

TEST_F(Install, RelaunchRefusedWhenTheProgramFolderIsNotWritable) {
  const std::string app_dir = tmp / "app";
  std::error_code ec;
  ASSERT_TRUE(platform::create_directories(app_dir, ec));
  const std::string exe = program(app_dir + "/brisquel", "OLD");
  const std::string fresh = program(updates + "/brisquel-2.0", "NEW");
  ::chmod(app_dir.c_str(), 0555);
  // Root may write to a folder whatever its mode, so the body needs an ordinary user's rights for
  // 0555 to have an effect.
  const bool ran = testing_support::run_unprivileged(tmp.path(), [&] {
    update::InstallEnv e = env(exe);
    bool quit = false;
    e.quit = [&quit] { quit = true; };
    try {
      update::install_downloaded_update(fresh, e);
      ADD_FAILURE() << "the installation went on";
    } catch (const std::runtime_error& err) {
      EXPECT_NE(std::string(err.what()).find("not writable"), std::string::npos) << err.what();
    }
    // The refusal has to come before any side effect: no quit, no saved session and no script.
    EXPECT_FALSE(quit);
    EXPECT_FALSE(platform::exists_lstat(saved));
    EXPECT_FALSE(platform::exists_lstat(updates + "/relaunch.sh"));
  });
  ::chmod(app_dir.c_str(), 0755);
  // The write permission is back by now, without which the temporary folder could not be emptied.
  // This check keeps the test from passing when the body never ran.
  EXPECT_TRUE(ran);
  EXPECT_EQ(read_all(exe), read_all(MARKER_PROGRAM) + "OLD");
}

TEST_F(Install, DevelopmentRunStartsTheNewProgramAndGoesOn) {
  const std::string fresh = program(updates + "/brisquel-2.0");
  update::InstallEnv e = env(tmp / "app/brisquel");
  // The same kind of file as in the relaunch test, but now it is started from where it lies: the
  // marker shows its own path and no switches.
  e.frozen = false;
  bool quit = false;
  e.quit = [&quit] { quit = true; };
  EXPECT_EQ(update::install_downloaded_update(fresh, e), update::InstallKind::start_program);
  EXPECT_FALSE(quit);
  ASSERT_TRUE(eventually([&] { return platform::exists_lstat(marker); }));
  EXPECT_EQ(lines(read_all(marker)), (std::vector<std::string>{fresh}));
}

TEST_F(Install, OtherFilesGoToTheDefaultHandler) {
  bool quit = false;
  update::InstallEnv e = env(tmp / "app/brisquel");
  e.quit = [&quit] { quit = true; };
  write_all(updates + "/notes.txt", "release notes");
  EXPECT_EQ(update::install_downloaded_update(updates + "/notes.txt", e), update::InstallKind::open_with_default);
  EXPECT_EQ(read_all(opened), updates + "/notes.txt");

  // A zip without a program file is handed over as it is; an old extraction goes.
  write_all(updates + "/extracted.old-marker", "");
  std::error_code ec;
  // Left over from an earlier extraction. The listing below has to be exactly a.txt, so the old
  // tree must be cleared before unpacking.
  platform::create_directories(updates + "/extracted/stale", ec);
  // The upper-case ending must still count as a zip; a.txt appears in the extraction folder only
  // if it does.
  const std::string zip = updates + "/docs.ZIP";
  write_zip(zip, {{ZipEntry::file, "a.txt", "a"}});
  EXPECT_EQ(update::install_downloaded_update(zip, e), update::InstallKind::open_with_default);
  EXPECT_EQ(read_all(opened), zip);
  EXPECT_EQ(list_dir(updates + "/extracted"), (std::set<std::string>{"a.txt"}));
  EXPECT_FALSE(quit);
  EXPECT_FALSE(platform::exists_lstat(saved));
}

TEST_F(Install, FailuresAreReportedAndNothingEnds) {
  bool quit = false;
  update::InstallEnv e = env(tmp / "app/brisquel");
  e.quit = [&quit] { quit = true; };
  // Reports failure as the real one would, through a negative process id and a message, and the
  // step has to turn that into an exception.
  e.spawn = [](const std::vector<std::string>&, std::string* error) {
    *error = "cannot start: no such thing";
    return pid_t{-1};
  };
  const std::string setup = program(updates + "/brisquel-setup");
  EXPECT_THROW(update::install_downloaded_update(setup, e), std::runtime_error);
  write_all(updates + "/broken.zip", "not a zip");
  EXPECT_THROW(update::install_downloaded_update(updates + "/broken.zip", e), std::runtime_error);
  e.open = [](const std::string&, std::string* error) {
    *error = "xdg-open is missing";
    return false;
  };
  write_all(updates + "/notes.txt", "x");
  EXPECT_THROW(update::install_downloaded_update(updates + "/notes.txt", e), std::runtime_error);
  // Checked once at the end, so it covers the failed start, the broken archive and the failed open
  // together.
  EXPECT_FALSE(quit);
}

TEST(RelaunchScript, PathsAreQuotedForTheShell) {
  EXPECT_EQ(update::shell_quote("a b"), "'a b'");
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
  // added and the text reopened: it's becomes 'it'\''s'.
  EXPECT_EQ(update::shell_quote("it's"), "'it'\\''s'");
  const std::string text = update::relaunch_script_text("/u/new 'x'", "/opt/$(rm -rf)/b", 4242);
  // The path ends in a quote, so the reopened text is empty and closes at once, which gives the
  // three quotes at the end. The line break in the search pins the end of the assignment.
  EXPECT_NE(text.find("new='/u/new '\\''x'\\'''\n"), std::string::npos) << text;
  EXPECT_NE(text.find("exe='/opt/$(rm -rf)/b'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pid=4242\n"), std::string::npos);
}

}  // namespace
