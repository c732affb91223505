// Hostile archives never write outside their folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/fs.h"
#include "update/archive.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using testing_support::read_all;

// Every path below `root`, relative, with "/" after folders.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    // is_directory follows links, so the second test keeps a link to a folder from being listed as
    // a real folder; it appears without the slash.
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

TEST(ExtractZip, HostileEntriesStayInsideTheFolder) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    // Names are rewritten, not refused: "..", a leading "/" and a drive prefix are dropped, and
    // backslashes count as separators. A name with nothing left is skipped, and a link entry is
    // not created, so "link" can become a plain folder for "link/z".
    std::set<std::string> expected;  // what the extraction folder holds
    bool throws = false;
  };
  const std::vector<Case> cases = {
      {"parent step", {{ZipEntry::file, "../x", "1"}}, {"x"}},
      {"absolute", {{ZipEntry::file, "/abs/y", "2"}}, {"abs/", "abs/y"}},
      {"drive", {{ZipEntry::file, "C:\\x", "3"}}, {"x"}},
      {"backslash climb", {{ZipEntry::file, "a\\..\\..\\x", "4"}}, {"a/", "a/x"}},
      {"symbolic link", {{ZipEntry::symlink, "link", "/etc/passwd"}, {ZipEntry::file, "link/z", "5"}},
       {"link/", "link/z"}},
      {"nothing left of the name", {{ZipEntry::file, "../..", "7"}, {ZipEntry::dir, "/", ""}}, {}},
      {"set-id bits", {{ZipEntry::file, "suid", "8", 06755}}, {"suid"}},
      {"repeated name keeps the first", {{ZipEntry::file, "d", "first"}, {ZipEntry::file, "./d", "second"}}, {"d"}},
      {"oversized entry", {{ZipEntry::file, "big", std::string(5000, 'b')}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string zip = work / "a.zip";
    write_zip(zip, c.entries);
    // Two levels down, so an entry that climbed one step, such as "../x", would land inside the
    // work folder and be counted by the last check.
    const std::string out = work / "updates/extracted";
    std::error_code ec;
    ASSERT_TRUE(platform::create_directories(out, ec));
    update::ExtractLimits limits;
    // Below the 5000 bytes of the oversized entry and far above the other rows, so only that one
    // hits the limit.
    limits.max_total_bytes = 4096;
    if (c.throws) {
      EXPECT_THROW(update::extract_zip(zip, out, limits), std::runtime_error);
    } else {
      EXPECT_NO_THROW(update::extract_zip(zip, out, limits));
      std::set<std::string> got = tree(out);
      EXPECT_EQ(got, c.expected);
    }
    // Outside the extraction folder there is still only the archive.
    EXPECT_EQ(tree(work.path()).size(), tree(out).size() + 3) << "a.zip, updates/, updates/extracted/";
  }
}

TEST(ExtractZip, ModesContentAndEntryCap) {
  TempDir work;
  const std::string zip = work / "a.zip";
  write_zip(zip, {{ZipEntry::dir, "bin/", ""},
                  {ZipEntry::file, "bin/brisquel", "program", 0755},
                  {ZipEntry::file, "suid", "s", 06755},
                  {ZipEntry::file, "caf\xC3\xA9.txt", "utf8"}});
  // Uses the default limits and unpacks beside the archive itself.
  update::extract_zip(zip, work.path());
  EXPECT_EQ(read_all(work / "bin/brisquel"), "program");
  EXPECT_EQ(read_all(work / "caf\xC3\xA9.txt"), "utf8");
  struct stat st {};
  ASSERT_EQ(::stat((work / "suid").c_str(), &st), 0);
  // 07000 masks the set-user, set-group and sticky bits: the entry stored as 06755 must lose them,
  // while the owner's execute bit on the program below survives.
  EXPECT_EQ(st.st_mode & 07000, 0u);
  ASSERT_EQ(::stat((work / "bin/brisquel").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  update::ExtractLimits few;
  // The archive has four entries, so a cap of two must make extraction throw.
  few.max_entries = 2;
  TempDir out;
  EXPECT_THROW(update::extract_zip(zip, out.path(), few), std::runtime_error);

  testing_support::write_all(work / "not.zip", "this is not an archive");
  // A file that is not an archive raises the same exception type as a broken limit, so callers can
  // handle both in one place.
  EXPECT_THROW(update::extract_zip(work / "not.zip", out.path()), std::runtime_error);
}

}  // namespace
