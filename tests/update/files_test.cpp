// Names, program files, the reply's fields and the check outcome.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "update/archive.h"
#include "update/check.h"
#include "update/config.h"
#include "update/files.h"

namespace {

using testing_support::read_all;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_all;

// Exercises the updater's small helpers directly, without a server or child process. Tables of
// input and expected result cover download names, archive entry names and the verdict on a reply;
// the file tests build small trees in temporary folders and probe them. Each test makes its own
// folders and settings, so the tests can run in any order. The sample program shared by the file
// tests is the start of an ELF header plus 64 zero bytes, 71 in all; its literal is split because
// "\x7fE" would read the E as a further hex digit.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0');

TEST(FilenameFromUrl, Table) {
  // One character over the longest name that is kept, and below it exactly the longest: 256 falls
  // back to update.bin, 255 comes through unchanged.
  const std::string long_name(256, 'a');
  const std::string max_name(255, 'b');
  // The query and fragment must go before the last slash is looked for, or the first row would
  // yield "x". Decoding comes before the final split: b%2Fc%5Cd%3Ae.zip becomes b/c\d:e.zip, and
  // slash, backslash and colon all separate, which leaves e.zip. The names extracted and
  // relaunch.sh are refused because the installation step uses them itself in the updates folder.
  const struct {
    std::string url, expected;
  } cases[] = {
      {"https://x.test/dl/Brisquel%20Setup%201.2.bin?token=a/b#frag/x", "Brisquel Setup 1.2.bin"},
      {"https://x.test/dl/app.zip", "app.zip"},
      {"https://x.test/dl/", "update.bin"},
      {"https://x.test", "update.bin"},
      {"https://x.test?name=a.zip", "update.bin"},
      {"https://x.test/a/b%2Fc%5Cd%3Ae.zip", "e.zip"},  // decoded separators: only the tail
      {"https://x.test/a%5C..%5C..%5Cevil", "evil"},
      {"https://x.test/files/..", "update.bin"},
      {"https://x.test/files/%2E%2E", "update.bin"},
      {"https://x.test/files/.", "update.bin"},
      {"https://x.test/files/a%00b", "update.bin"},
      {"https://x.test/files/a%0Ab", "update.bin"},
      {"https://x.test/files/a%7Fb", "update.bin"},
      {"https://x.test/files/" + long_name, "update.bin"},
      {"https://x.test/files/" + max_name, max_name},
      {"https://x.test/files/extracted", "update.bin"},
      {"https://x.test/files/relaunch.sh", "update.bin"},
      {"https://x.test/files/.part-abc123", "update.bin"},
      {"https://x.test/files/%zz.bin", "%zz.bin"},  // not an escape: kept as written
      {"https://x.test/files/caf%C3%A9.bin", "caf\xC3\xA9.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::filename_from_url(c.url), c.expected) << c.url;
}

// The match is on part of the last path component, so the folders named setup and install in the
// third path do not count.
TEST(LooksLikeInstaller, NameOnlyAnyCase) {
  EXPECT_TRUE(update::looks_like_installer("/tmp/x/Brisquel-SETUP-2.0"));
  EXPECT_TRUE(update::looks_like_installer("Install-brisquel"));
  EXPECT_FALSE(update::looks_like_installer("/home/u/setup/install/brisquel"));
  EXPECT_FALSE(update::looks_like_installer("brisquel-2.0"));
}

TEST(ProgramFiles, ElfRegularFilesOnlyAndTheFirstInWalkOrder) {
  TempDir tmp;
  write_all(tmp / "script.sh", "#!/bin/sh\n");
  // Three bytes, one fewer than the ELF magic: a file too short to compare has to give false, not
  // an error.
  write_all(tmp / "short", "\x7f" "EL");
  write_all(tmp / "prog", kElf);
  // The link points at a real program and is still refused below, so the entry itself is judged
  // and not what it leads to.
  ASSERT_EQ(::symlink((tmp / "prog").c_str(), (tmp / "link").c_str()), 0);
  EXPECT_FALSE(update::is_program_file(tmp / "script.sh"));
  EXPECT_FALSE(update::is_program_file(tmp / "short"));
  EXPECT_FALSE(update::is_program_file(tmp / "link"));
  EXPECT_FALSE(update::is_program_file(tmp.path()));
  EXPECT_TRUE(update::is_program_file(tmp / "prog"));

  // The folder's own files come before any subfolder; "uninstall" is passed over.
  TempDir tree;
  ASSERT_EQ(::mkdir((tree / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((tree / "a/b").c_str(), 0755), 0);
  write_all(tree / "readme.txt", "x");
  // This is a valid program and lies higher than a/b/brisquel, so only its name can make the
  // search pass it over.
  write_all(tree / "a/Uninstall-brisquel", kElf);
  write_all(tree / "a/b/brisquel", kElf);
  EXPECT_EQ(update::find_exe_in_dir(tree.path()), tree / "a/b/brisquel");
  // The order of the writes matters: each new program lies nearer the root than the previous
  // answer, so the result has to move up from a/b to a and then to the root.
  write_all(tree / "a/brisquel-2", kElf);
  EXPECT_EQ(update::find_exe_in_dir(tree.path()), tree / "a/brisquel-2");
  write_all(tree / "top", kElf);
  EXPECT_EQ(update::find_exe_in_dir(tree.path()), tree / "top");
  // Finding nothing is an empty string, not an exception.
  TempDir empty;
  EXPECT_EQ(update::find_exe_in_dir(empty.path()), "");
}

TEST(RemoveRegularFile, NeverAFolderOrALinkTarget) {
  TempDir tmp;
  write_all(tmp / "target", "keep");
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0755), 0);
  // A false result has to mean that nothing was touched, which the lstat checks below confirm for
  // the link and the folder.
  EXPECT_FALSE(update::remove_regular_file(tmp / "link"));
  EXPECT_FALSE(update::remove_regular_file(tmp / "dir"));
  EXPECT_FALSE(update::remove_regular_file(tmp / "missing"));
  EXPECT_TRUE(platform::exists_lstat(tmp / "link"));
  EXPECT_TRUE(platform::exists_lstat(tmp / "dir"));
  // The target goes last on purpose. Had the call on the link followed it, the file would be gone
  // by now and this call would return false, as it does for "missing".
  EXPECT_TRUE(update::remove_regular_file(tmp / "target"));
  EXPECT_FALSE(platform::exists_lstat(tmp / "target"));
}

TEST(SafeEntryPath, Table) {
  // A ".." part is dropped, not resolved: a\..\..\x splits at the backslashes into a, .., .., x
  // and gives a/x. A leading letter with a colon goes too, so x:y/z becomes y/z. When no part
  // remains, as for "/" or "C:", there is no path at all.
  const struct {
    const char* name;
    const char* expected;  // nullptr: skipped
  } cases[] = {
      {"bin/brisquel", "bin/brisquel"},
      {"../x", "x"},
      {"/abs/file", "abs/file"},
      {"C:\\x", "x"},
      {"c:x", "x"},
      {"a\\..\\..\\x", "a/x"},
      {"./a//b/./c", "a/b/c"},
      {"..", nullptr},
      {"/", nullptr},
      {"C:", nullptr},
      {"", nullptr},
      {"dir/", "dir"},
      {"x:y/z", "y/z"},
  };
  for (const auto& c : cases) {
    const auto got = update::safe_entry_path(c.name);
    // The fallback text makes an unexpected empty result fail the comparison with a readable
    // value, without reading an empty optional.
    if (c.expected)
      EXPECT_EQ(got.value_or("<none>"), c.expected) << c.name;
    else
      EXPECT_FALSE(got.has_value()) << c.name;
  }
}

TEST(Endpoint, EnvironmentThenSettingsThenDefault) {
  TempDir tmp;
  const std::string settings = tmp / "settings.json";
  // Keeps a variable set on the machine that runs the tests from deciding the results.
  ScopedEnv none(update::kEndpointEnv, nullptr);
  // The settings file does not exist yet, so this covers a missing file as well.
  EXPECT_EQ(update::resolve_update_endpoint(settings), update::kDefaultUpdateEndpoint);
  write_all(settings, R"({"theme": "Dark", "update_endpoint": "https://updates.example.test/check"})");
  EXPECT_EQ(update::resolve_update_endpoint(settings), "https://updates.example.test/check");
  {
    // Lives only in this block: the loop below expects the default again, which holds only once
    // the variable is gone.
    ScopedEnv env(update::kEndpointEnv, "https://127.0.0.1:9/check");
    EXPECT_EQ(update::resolve_update_endpoint(settings), "https://127.0.0.1:9/check");
  }
  // Wrong type, empty text, a root that is no object, and broken JSON: each falls back to the
  // default without throwing.
  for (const char* bad : {R"({"update_endpoint": 5})", R"({"update_endpoint": ""})", "[1]", "{not json"}) {
    write_all(settings, bad);
    EXPECT_EQ(update::resolve_update_endpoint(settings), update::kDefaultUpdateEndpoint) << bad;
  }
  // The .invalid top-level domain is reserved and never resolves, so a build left on the default
  // address cannot reach a real host.
  EXPECT_NE(std::string(update::kDefaultUpdateEndpoint).find(".invalid/"), std::string::npos);
}

TEST(CheckOutcome, StatusAndBodyTable) {
  using update::CheckOutcome;
  // A null body leaves the reply unset, which is how a query without a usable answer looks to the
  // decision.
  const auto result = [](long status, const char* body) {
    update::QueryResult r;
    r.status = status;
    if (body) r.reply = nlohmann::json::parse(body);
    return r;
  };
  // The status is weighed before the flag: 500 fails and 204 is up to date although both bodies
  // carry an offer. With 200 the flag counts by truthiness: 0, "", null and [] are no offer, while
  // any non-empty text or list is one, so [0] offers despite its zero.
  const struct {
    long status;
    const char* body;
    CheckOutcome expected;
  } cases[] = {
      {0, nullptr, CheckOutcome::failed},
      {200, "[]", CheckOutcome::failed},
      {200, "\"yes\"", CheckOutcome::failed},
      {500, R"({"update_available": true})", CheckOutcome::failed},
      {404, R"({})", CheckOutcome::failed},
      {204, R"({"update_available": true})", CheckOutcome::up_to_date},
      {200, R"({})", CheckOutcome::up_to_date},
      {200, R"({"update_available": false})", CheckOutcome::up_to_date},
      {200, R"({"update_available": 0})", CheckOutcome::up_to_date},
      {200, R"({"update_available": ""})", CheckOutcome::up_to_date},
      {200, R"({"update_available": null})", CheckOutcome::up_to_date},
      {200, R"({"update_available": []})", CheckOutcome::up_to_date},
      {200, R"({"update_available": true})", CheckOutcome::offered},
      {200, R"({"update_available": "yes"})", CheckOutcome::offered},
      {200, R"({"update_available": [0]})", CheckOutcome::offered},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::decide(result(c.status, c.body)), c.expected) << c.status << " " << (c.body ? c.body : "-");
}

TEST(ReplyFields, UrlDigestAndVersionText) {
  // The raw string leaves \n to the JSON parser, so the parsed address ends in a real line break,
  // which is trimmed with the spaces. The digest keeps its upper case here; the download accepts
  // either case.
  const auto j = nlohmann::json::parse(R"({"download_url": "  https://x.test/a.zip \n", "sha256": "AB"})");
  EXPECT_EQ(update::download_url_of(j), "https://x.test/a.zip");
  EXPECT_EQ(update::digest_of(j), "AB");
  EXPECT_EQ(update::download_url_of(nlohmann::json::parse(R"({"download_url": null})")), "");
  EXPECT_EQ(update::download_url_of(nlohmann::json::parse("[]")), "");

  const auto version = [](const char* body) {
    return update::version_text_of(nlohmann::json::parse(body), "unknown");
  };
  EXPECT_EQ(version(R"({"latest_version": "2.1.0"})"), "2.1.0");
  EXPECT_EQ(version(R"({"latest_version": 3})"), "3");
  EXPECT_EQ(version(R"({})"), "unknown");
  // Only the line break changes, into a space; brackets, dollar sign and braces are shown as they
  // came.
  EXPECT_EQ(version(R"({"latest_version": "[exec rm] $x {y}\nz"})"), "[exec rm] $x {y} z");
  // Cut to 64 characters, not bytes: a two-byte character counts once.
  std::string long_version;
  // 70 characters of two bytes make 140 bytes. The cut at 64 characters keeps 128 of them, where a
  // cut at 64 bytes would keep just 32 characters.
  for (int i = 0; i < 70; ++i) long_version += "\xC3\xA9";
  const std::string shown = version(("{\"latest_version\": \"" + long_version + "\"}").c_str());
  EXPECT_EQ(shown, long_version.substr(0, 128));
}

}  // namespace
