/*
 * Runs the platform layer's file operations on real temporary folders: moves that refuse to
 * replace, atomic writes, setting files aside, version stamps and making folders, followed by time
 * formatting and the error log. Many tests compare the folder's whole listing along with the
 * result, so a lost source or a leftover temporary file shows up too. The general move tests run
 * once for each of three functions, chosen by the test parameter. Renames that change only the
 * case use a helper folder that ignores case and records the attempted moves.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/case_folding.h"
#include "support/test_env.h"
#include "platform/log.h"
#include "platform/timefmt.h"
#include "support/xvfb.h"

namespace {

using platform::MoveResult;
using testing_support::read_all;
using testing_support::TempDir;
// A using-declaration cannot rename a function, so a reference gives list_dir its short name.
constexpr auto& entries = testing_support::list_dir;
using testing_support::write_all;
namespace fs = std::filesystem;

// Gives the text stored in the link without following it, so it works for dangling links. A
// missing path or one that is no link gives an empty string.
std::string link_text(const std::string& path) {
  char buf[4096];
  // readlink writes no terminating null, so the string must be built from the returned length.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// path that cannot be examined gives 0, since the struct starts zeroed.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

using MoveFn = std::function<platform::MoveOutcome(const std::string&, const std::string&)>;

// Both ways of moving must behave alike: renameat2 and the fallback for file
// systems without RENAME_NOREPLACE.
class MoveNoReplace : public testing::TestWithParam<const char*> {
 protected:
  // Turns the parameter into the function under test; a name other than the first two selects the
  // fallback. The conversion to std::string makes == compare text and not pointers.
  MoveFn move() const {
    if (std::string(GetParam()) == "renameat2") return platform::move_no_replace;
    if (std::string(GetParam()) == "rename_entry") return platform::rename_entry;
    return platform::detail::move_no_replace_fallback;
  }
  TempDir tmp;
};

TEST_P(MoveNoReplace, RefusesAnyExistingTargetAndKeepsBothSides) {
  // The last two are the targets easily lost: a plain rename lets a folder replace an empty
  // folder, and a check that follows links takes a dangling link for a free name.
  enum Target { file, empty_folder, dangling_link };
  struct Case {
    const char* name;
    bool source_is_folder;
    Target target;
  } cases[] = {
      {"file onto file", false, file},
      {"file onto empty folder", false, empty_folder},
      {"file onto dangling link", false, dangling_link},
      {"folder onto file", true, file},
      {"folder onto empty folder", true, empty_folder},
      {"folder onto dangling link", true, dangling_link},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = tmp / ("from" + std::to_string(n));
    // The counter moves on only here, so both names of a case share a number: from0 and to0, then
    // from1 and to1.
    const std::string to = tmp / ("to" + std::to_string(n++));
    if (c.source_is_folder) {
      ASSERT_EQ(::mkdir(from.c_str(), 0777), 0);
      write_all(from + "/inside", "inner");
    } else {
      write_all(from, "source bytes");
    }
    switch (c.target) {
      case file: write_all(to, "target bytes"); break;
      case empty_folder: ASSERT_EQ(::mkdir(to.c_str(), 0777), 0); break;
      case dangling_link: ASSERT_EQ(::symlink("nowhere", to.c_str()), 0); break;
    }

    const platform::MoveOutcome r = move()(from, to);
    EXPECT_EQ(r.result, MoveResult::exists) << r.message;
    EXPECT_FALSE(r.message.empty());

    // A refused move must leave the source complete, including what lies inside a folder.
    if (c.source_is_folder)
      EXPECT_EQ(read_all(from + "/inside"), "inner");
    else
      EXPECT_EQ(read_all(from), "source bytes");
    switch (c.target) {
      case file: EXPECT_EQ(read_all(to), "target bytes"); break;
      case empty_folder: EXPECT_TRUE(fs::is_directory(to) && fs::is_empty(to)); break;
      case dangling_link: EXPECT_EQ(link_text(to), "nowhere"); break;
    }
  }
}

TEST_P(MoveNoReplace, MovesFilesFoldersAndLinks) {
  write_all(tmp / "a.txt", "a");
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0777), 0);
  write_all(tmp / "dir/in", "in");
  ASSERT_EQ(::symlink("a.txt", (tmp / "link").c_str()), 0);

  EXPECT_TRUE(move()(tmp / "a.txt", tmp / "b.txt").ok());
  EXPECT_TRUE(move()(tmp / "dir", tmp / "dir2").ok());
  // a.txt has moved away by now, so the link dangles and the move has to work without resolving
  // it.
  EXPECT_TRUE(move()(tmp / "link", tmp / "link2").ok());
  EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"b.txt", "dir2", "link2"}));
  EXPECT_EQ(read_all(tmp / "b.txt"), "a");
  EXPECT_EQ(read_all(tmp / "dir2/in"), "in");
  EXPECT_EQ(link_text(tmp / "link2"), "a.txt");  // the link itself moved, not its target
}

TEST_P(MoveNoReplace, ReportsAMissingSourceAndOtherErrors) {
  const platform::MoveOutcome missing = move()(tmp / "nothing", tmp / "b");
  EXPECT_EQ(missing.result, MoveResult::not_found);

  write_all(tmp / "a", "a");
  // The kernel reports ENOENT for a missing target folder just as for a missing source, so the two
  // must be told apart: only the missing source is not_found.
  const platform::MoveOutcome no_folder = move()(tmp / "a", tmp / "no/such/b");
  EXPECT_EQ(no_folder.result, MoveResult::error);
  EXPECT_EQ(no_folder.error, ENOENT);
  EXPECT_NE(no_folder.message.find(tmp / "a"), std::string::npos) << no_folder.message;
  EXPECT_EQ(read_all(tmp / "a"), "a");
}

// rename_entry, the program's one rename, keeps every promise of the
// no-replace move for entries that are not another spelling of the source.
INSTANTIATE_TEST_SUITE_P(BothWays, MoveNoReplace, testing::Values("renameat2", "fallback", "rename_entry"));

// A case-only rename on a folder that ignores case: the kernel refuses the
// new spelling as "exists" (it is the entry itself), so the entry goes through
// a temporary name of its folder.
TEST(RenameEntry, ACaseOnlyRenameGoesThroughATemporaryName) {
  TempDir tmp;
  testing_support::CaseFoldingFolder folder(tmp.path());
  folder.create("report.txt", "r");
  folder.create("Other.txt", "o");

  const platform::MoveOutcome r = platform::rename_entry(tmp / "report.txt", tmp / "Report.TXT");
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(folder.spelling("report.txt"), "Report.TXT");
  // Temporary names are built from the process id and a number that starts at 0.
  const std::string tmp_name = ".brisquel-rename-" + std::to_string(::getpid()) + "-0";
  // Refused attempts are recorded too: the direct move fails first, then the entry goes to the
  // temporary name and on to the new spelling.
  EXPECT_EQ(folder.moves, (std::vector<std::string>{"report.txt -> Report.TXT", "report.txt -> " + tmp_name,
                                                    tmp_name + " -> Report.TXT"}));
  EXPECT_EQ(read_all(tmp / "report.txt"), "r");
  // The listing shows lower-case names because the helper stores the files that way and keeps the
  // spelling separately.
  EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"report.txt", "other.txt"}));

  // Another entry under the new spelling is taken: nothing moves.
  folder.moves.clear();
  const platform::MoveOutcome taken = platform::rename_entry(tmp / "Report.TXT", tmp / "OTHER.txt");
  EXPECT_EQ(taken.result, MoveResult::exists) << taken.message;
  // A single attempt shows that the detour is not even begun when the target is a different entry.
  EXPECT_EQ(folder.moves, std::vector<std::string>{"Report.TXT -> OTHER.txt"});
  EXPECT_EQ(folder.spelling("other.txt"), "Other.txt");
  EXPECT_EQ(folder.spelling("report.txt"), "Report.TXT");

  // A temporary name that is taken is passed over.
  write_all(tmp / tmp_name, "someone's");
  folder.moves.clear();
  ASSERT_TRUE(platform::rename_entry(tmp / "Report.TXT", tmp / "report.txt").ok());
  EXPECT_EQ(folder.spelling("report.txt"), "report.txt");
  EXPECT_EQ(read_all(tmp / tmp_name), "someone's");
  // The four are the refused direct move, the refused move to the taken temporary name, the move
  // to another one, and the move to the final spelling.
  EXPECT_EQ(folder.moves.size(), 4u);
}

// On a folder that keeps case, a second hard link is another name of the
// data, not a spelling of the source: the target stays taken.
TEST(RenameEntry, AHardLinkIsNeverASpelling) {
  TempDir tmp;
  write_all(tmp / "a", "data");
  // Both names now share one inode. A plain rename between them would report success and do
  // nothing, leaving both in place.
  ASSERT_EQ(::link((tmp / "a").c_str(), (tmp / "b").c_str()), 0);
  const platform::MoveOutcome r = platform::rename_entry(tmp / "a", tmp / "b");
  EXPECT_EQ(r.result, MoveResult::exists);
  EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"a", "b"}));
  // The identities the decision rests on.
  const auto a = platform::probe_entry(tmp / "a"), b = platform::probe_entry(tmp / "b");
  ASSERT_TRUE(a && b);
  // Equal inodes are not enough to call two names one entry when the file has several links.
  EXPECT_FALSE(platform::is_other_spelling(*a, *b));
  ASSERT_EQ(::mkdir((tmp / "d").c_str(), 0777), 0);
  const auto d = platform::probe_entry(tmp / "d");
  // Folders cannot have a second hard link, so the same identity does mean the same entry here.
  EXPECT_TRUE(platform::is_other_spelling(*d, *d));
  EXPECT_FALSE(platform::probe_entry(tmp / "none"));
}

TEST(WriteFileAtomic, ReplacesTheContentAndKeepsTheMode) {
  TempDir tmp;
  const std::string doc = tmp / "doc.json";
  // Longer than the new content, so that a remainder of the old text would be noticed.
  write_all(doc, "old content that is longer");
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  platform::write_file_atomic(doc, "new");
  EXPECT_EQ(read_all(doc), "new");
  // The content arrives in a new file that takes the document's name, so the old mode has to be
  // carried over to it.
  EXPECT_EQ(mode_of(doc), 0640u);
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"doc.json"});

  // A new document gets the usual mode for new files.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // The explicit length keeps the null byte; built from the literal alone, the string would end
  // after "a".
  platform::write_file_atomic(tmp / "fresh", std::string("a\0b", 3));
  EXPECT_EQ(read_all(tmp / "fresh"), std::string("a\0b", 3));
  // With a umask of 022 this is 0644. The mask can only be read by setting it, hence the two calls
  // above.
  EXPECT_EQ(mode_of(tmp / "fresh"), 0666u & ~mask);
}

TEST(WriteFileAtomic, WritesThroughASymbolicLink) {
  TempDir tmp;
  write_all(tmp / "real.json", "old");
  ASSERT_EQ(::symlink("real.json", (tmp / "link.json").c_str()), 0);
  // Renaming onto the link's own path would replace the link by a regular file, so the write has
  // to go to the file it leads to.
  platform::write_file_atomic(tmp / "link.json", "new");
  EXPECT_EQ(link_text(tmp / "link.json"), "real.json");
  EXPECT_EQ(read_all(tmp / "real.json"), "new");
}

TEST(WriteFileAtomic, FailureLeavesTheOldDocumentAndNoTemporaryFile) {
  TempDir tmp;
  // The folder is missing: the temporary file cannot even be made.
  EXPECT_THROW(platform::write_file_atomic(tmp / "missing/doc.json", "x"), std::system_error);
  EXPECT_TRUE(entries(tmp.path()).empty());

  // A folder stands at the target: the temporary file is written, the final
  // rename fails, and the temporary file must go again.
  ASSERT_EQ(::mkdir((tmp / "doc.json").c_str(), 0777), 0);
  write_all(tmp / "doc.json/inside", "kept");
  try {
    platform::write_file_atomic(tmp / "doc.json", "x");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    // The error must name the document the caller asked for, whatever temporary name was involved.
    EXPECT_NE(std::string(e.what()).find(tmp / "doc.json"), std::string::npos) << e.what();
  }
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"doc.json"});
  EXPECT_EQ(read_all(tmp / "doc.json/inside"), "kept");
}

TEST(CreateFileAtomic, CreatesButNeverReplaces) {
  TempDir tmp;
  platform::create_file_atomic(tmp / "new.json", "{}");
  EXPECT_EQ(read_all(tmp / "new.json"), "{}");

  write_all(tmp / "old.json", "keep");
  ASSERT_EQ(::symlink("nowhere", (tmp / "dangling").c_str()), 0);
  EXPECT_THROW(platform::create_file_atomic(tmp / "old.json", "x"), std::system_error);
  // The name is taken although the link leads nowhere, so creating must fail and must not make the
  // link's target either.
  EXPECT_THROW(platform::create_file_atomic(tmp / "dangling", "x"), std::system_error);
  EXPECT_EQ(read_all(tmp / "old.json"), "keep");
  EXPECT_EQ(link_text(tmp / "dangling"), "nowhere");
  EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"new.json", "old.json", "dangling"}));
}

TEST(ReadFile, ReadsAllBytesOrThrowsNamingThePath) {
  TempDir tmp;
  // Large enough to need more than one read with a buffer of common size; the null byte would cut
  // the result short if it were handled as a C string.
  std::string big(200000, 'x');
  big[123456] = '\0';
  write_all(tmp / "big", big);
  EXPECT_EQ(platform::read_file(tmp / "big"), big);
  try {
    platform::read_file(tmp / "missing");
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find(tmp / "missing"), std::string::npos);
  }
  // Opening a folder for reading succeeds on Linux and only the read fails, so that error has to
  // be reported as well.
  EXPECT_THROW(platform::read_file(tmp.path()), std::system_error);
}

TEST(SetAsideCorrupt, RenamesWithTheTimeAndNeverReplaces) {
  TempDir tmp;
  const std::string doc = tmp / "settings.json";
  write_all(doc, "{broken");
  // A fixed time lets the test work out the name beforehand and occupy it.
  const std::time_t when = 1700000000;
  const std::string stamp = platform::format_local_time(when, "%Y%m%d_%H%M%S");
  ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}_\d{6})"))) << stamp;
  const std::string base = doc + ".corrupt-" + stamp;
  write_all(base, "earlier 1");
  write_all(base + "-1", "earlier 2");

  // The plain name and -1 are taken, so the search goes on to -2 and both earlier files stay as
  // they are.
  EXPECT_EQ(platform::set_aside_corrupt(doc, when), base + "-2");
  EXPECT_EQ(read_all(base + "-2"), "{broken");
  EXPECT_EQ(read_all(base), "earlier 1");
  EXPECT_EQ(read_all(base + "-1"), "earlier 2");
  EXPECT_FALSE(platform::exists_lstat(doc));

  // With the current time and a free name.
  write_all(doc, "again");
  const std::string moved = platform::set_aside_corrupt(doc);
  EXPECT_EQ(moved.rfind(doc + ".corrupt-", 0), 0u) << moved;
  EXPECT_EQ(read_all(moved), "again");

  EXPECT_THROW(platform::set_aside_corrupt(tmp / "missing"), std::system_error);
}

TEST(SetAsideAs, NumbersBeforeTheSuffix) {
  TempDir tmp;
  const std::string doc = tmp / "h.json";
  write_all(doc, "mine");
  write_all(doc + ".T.bak", "earlier");
  // The number goes between stem and suffix, so h.json.T.bak becomes h.json.T-1.bak and the ending
  // still tells what kind of file it is.
  EXPECT_EQ(platform::set_aside_as(doc, doc + ".T", ".bak"), doc + ".T-1.bak");
  EXPECT_EQ(read_all(doc + ".T-1.bak"), "mine");
  EXPECT_EQ(read_all(doc + ".T.bak"), "earlier");
  EXPECT_FALSE(platform::exists_lstat(doc));
}

// A stamp tells versions apart: an atomic write (new inode), a write in
// place of the same size, and nothing at all.
TEST(FileStamp, ChangesWithEveryVersion) {
  TempDir tmp;
  const std::string doc = tmp / "doc";
  // A missing file and a missing folder both give no stamp; neither is an error.
  EXPECT_FALSE(platform::file_stamp(doc));
  EXPECT_FALSE(platform::file_stamp(tmp / "no-folder/doc"));
  write_all(doc, "one");
  platform::FileStamp read_stamp;
  EXPECT_EQ(platform::read_file(doc, read_stamp), "one");
  const auto first = platform::file_stamp(doc);
  ASSERT_TRUE(first);
  // The stamp returned along with the content equals one taken separately, so a reader can later
  // compare it to see whether the file has changed.
  EXPECT_EQ(*first, read_stamp);
  EXPECT_EQ(first->size, 3);
  EXPECT_EQ(platform::file_stamp(doc), first) << "looking changes nothing";

  // "two" is as long as "one", so the size cannot be what tells the versions apart.
  platform::write_file_atomic(doc, "two");
  const auto second = platform::file_stamp(doc);
  EXPECT_NE(second, first);
  // The new file exists beside the old one until the rename, so the two cannot share an inode.
  EXPECT_NE(second->inode, first->inode);

  // Stands in for a write in place: inode and size stay, and only the times move, to 1000 seconds
  // after the epoch.
  const timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, doc.c_str(), old_times, 0), 0);
  EXPECT_NE(platform::file_stamp(doc), second) << "the same inode and size, another time";
}

TEST(CreateDirectories, MakesParentsAndRejectsFiles) {
  TempDir tmp;
  std::error_code ec;
  EXPECT_TRUE(platform::create_directories(tmp / "a/b/c", ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(platform::create_directories(tmp / "a/b", ec));  // already there
  write_all(tmp / "f", "x");
  // An existing folder counts as success, but a file under that name does not.
  EXPECT_FALSE(platform::create_directories(tmp / "f", ec));
  EXPECT_EQ(ec.value(), ENOTDIR);
  EXPECT_FALSE(platform::create_directories(tmp / "f/sub", ec));
  EXPECT_EQ(read_all(tmp / "f"), "x");
}

TEST(LocalTime, Formats) {
  {
    // The C library keeps the zone it last read, so tzset is called after TZ is set and again
    // after the block has restored it.
    testing_support::ScopedEnv tz("TZ", "UTC0");
    ::tzset();
    EXPECT_EQ(platform::format_local_time(0, "%Y%m%d_%H%M%S"), "19700101_000000");
    EXPECT_EQ(platform::format_local_time(1700000000, "%Y-%m-%d %H:%M"), "2023-11-14 22:13");
    // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
    // format is a case of its own.
    EXPECT_EQ(platform::format_local_time(0, ""), "");
  }
  ::tzset();
  EXPECT_TRUE(std::regex_match(platform::now_iso8601_local(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})")))
      << platform::now_iso8601_local();
}

// The one way to the error log: a whole line, flushed at once.
TEST(LogError, WritesTheLineWithItsBreak) {
  testing::internal::CaptureStderr();
  platform::log_error("file-system sync: tick failed: \"a\" \xF0\x9F\x98\x80");
  platform::log_error("");
  // The empty message still writes its line break, which is the second of the two at the end.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "file-system sync: tick failed: \"a\" \xF0\x9F\x98\x80\n\n");
}

}  // namespace
