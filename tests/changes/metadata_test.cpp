/*
 * Builds small files in temporary directories and compares the text that changes::metadata_value
 * gives for a field name and a path with a known answer. Photo cases go through write_jpeg, which
 * lays down a plain sample image and has Exiv2 write the tags into it, so the file must exist
 * before its tags can. The broken GPS sets are derived from one good set, so a case differs from
 * it only in the tags it names. The last test runs a separate program through a pipe, because the
 * result there depends on the directory the executable stands in.
 */
#include "support/sample_images.h"
#include "changes/metadata.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "support/xvfb.h"

namespace {

using testing_support::kJpeg;
using testing_support::kPng;

using testing_support::TempDir;
using testing_support::write_all;

template <size_t N>
std::string bytes(const unsigned char (&b)[N]) {
  // The length is passed explicitly, since image data holds zero bytes that would end a C string
  // early.
  return std::string(reinterpret_cast<const char*>(b), N);
}

using Tags = std::vector<std::pair<const char*, const char*>>;

// A JPEG at `path` carrying `tags` (Exiv2 key, value text) as its EXIF block.
void write_jpeg(const std::string& path, const Tags& tags) {
  write_all(path, bytes(kJpeg));
  // With no tags Exiv2 is not involved, and the file stays exactly the sample bytes.
  if (tags.empty()) return;
  auto image = Exiv2::ImageFactory::open(path);
  Exiv2::ExifData exif;
  // Indexing creates the missing entry, and the assigned text is parsed by the key's own type:
  // "48/1 51/1 296/10" becomes three rationals.
  for (const auto& [key, value] : tags) exif[key] = std::string(value);
  // This changes only the image object in memory; writeMetadata() puts it into the file.
  image->setExifData(exif);
  image->writeMetadata();
}

// Degrees, minutes and seconds as fractions: 48 + 51/60 + 29.6/3600 = 48.8582 and 2 + 17/60 +
// 40.2/3600 = 2.2945.
const Tags kGpsNorthEast = {
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},  {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 296/10"},
    {"Exif.GPSInfo.GPSLongitudeRef", "E"}, {"Exif.GPSInfo.GPSLongitude", "2/1 17/1 402/10"},
};

// Works on its own copy, so the shared constant stays as it is and calls can be nested. A null
// value drops the key; any other value replaces it or is added.
Tags with(Tags tags, const char* key, const char* value) {
  for (auto& t : tags)
    if (std::string(t.first) == key) {
      // Dropping a tag moves the last one into its place, so the order can change. The return
      // right after it matters, because pop_back() invalidates the loop's end iterator.
      if (value)
        t.second = value;
      else
        t = tags.back(), tags.pop_back();
      return tags;
    }
  if (value) tags.emplace_back(key, value);
  return tags;
}

TEST(Metadata, NoRealFileGivesTheFieldsToken) {
  TempDir dir;
  write_all(dir / "target", "x");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  // The tokens are not simply the field name with underscores: "Creation Date" gets a small d and
  // "File Size" becomes "Size". A name outside the known fields only has its spaces replaced.
  const std::pair<std::string_view, std::string> tokens[] = {
      {"Creation Date", "Creation_date"}, {"Modification Date", "Modification_date"},
      {"File Size", "Size"},              {"EXIF Date Taken", "EXIF_Date_Taken"},
      {"Location", "Location"},           {"Some New Field", "Some_New_Field"},
  };
  // A directory and a link whose target is absent count as no file, just like an empty or missing
  // path.
  for (const std::string& path : {std::string(), dir.path(), dir / "missing.jpg", dir / "dangling"})
    for (const auto& [field, token] : tokens) EXPECT_EQ(changes::metadata_value(field, path), token) << field << " " << path;
  // An unknown field on a real file has no value.
  EXPECT_EQ(changes::metadata_value("Some New Field", dir / "target"), "");
  for (std::string_view field : changes::kMetadataFields) EXPECT_EQ(changes::metadata_token(field), changes::metadata_value(field, ""));
}

TEST(Metadata, FileSizeInBytes) {
  TempDir dir;
  write_all(dir / "empty", "");
  write_all(dir / "photo.jpg", bytes(kJpeg));
  // Seven digits show that the number is neither grouped nor scaled to a larger unit.
  write_all(dir / "big", std::string(1234567, 'x'));
  ASSERT_EQ(::symlink((dir / "big").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(changes::metadata_value("File Size", dir / "empty"), "0B");
  EXPECT_EQ(changes::metadata_value("File Size", dir / "photo.jpg"), std::to_string(sizeof kJpeg) + "B");
  EXPECT_EQ(changes::metadata_value("File Size", dir / "big"), "1234567B");
  EXPECT_EQ(changes::metadata_value("File Size", dir / "link"), "1234567B");  // the file, not the link
}

std::string local_date(std::time_t t) {
  char buf[32];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

TEST(Metadata, DatesAreLocalDays) {
  TempDir dir;
  const std::string path = dir / "old.txt";
  // Taken before the file is made: if midnight passes during the test, the birth day is either
  // this one or the one computed at the check.
  const std::string today_before = local_date(std::time(nullptr));
  write_all(path, "x");
  // Noon on 2024-03-07, local time, as the modification time.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 2 is March. With tm_isdst at -1, mktime works
  // out daylight saving itself.
  tm.tm_year = 2024 - 1900, tm.tm_mon = 2, tm.tm_mday = 7, tm.tm_hour = 12, tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  // This sets the access and modification times but cannot set the birth time, which is what lets
  // the two date fields differ.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  EXPECT_EQ(changes::metadata_value("Modification Date", path), "2024-03-07");
  // The birth time is now where the file system keeps it; otherwise the
  // modification time stands in.
  struct statx sx;
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
  const std::string created = changes::metadata_value("Creation Date", path);
  // The kernel sets this bit in the answer only if it really filled in the birth time; asking for
  // it is no guarantee.
  if (sx.stx_mask & STATX_BTIME)
    EXPECT_TRUE(created == today_before || created == local_date(std::time(nullptr))) << created;
  else
    EXPECT_EQ(created, "2024-03-07");
}

TEST(Metadata, ExifDateTaken) {
  const struct {
    Tags tags;
    std::string expected;
  } cases[] = {
      {{{"Exif.Photo.DateTimeOriginal", "2023:08:15 14:02:11"}}, "2023-08-15"},
      {{{"Exif.Photo.DateTimeOriginal", "2023:08:15"}}, "2023-08-15"},  // no time part
      {{{"Exif.Image.DateTime", "2020:01:02 03:04:05"}, {"Exif.Photo.DateTimeOriginal", "2019:12:31 23:59:59"}},
       "2019-12-31"},
      {{{"Exif.Image.DateTime", "2020:01:02 03:04:05"}}, ""},  // other dates do not count
      {{}, ""},                                               // no EXIF at all
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("p" + std::to_string(n++) + ".jpg");
    write_jpeg(path, c.tags);
    EXPECT_EQ(changes::metadata_value("EXIF Date Taken", path), c.expected) << path;
  }
}

TEST(Metadata, Location) {
  // South and west turn the sign. One second of latitude is 1/3600 = 0.00028 degrees, which rounds
  // to 0.0003. A missing or unusable part of either coordinate empties the whole value, never just
  // one half.
  const struct {
    const char* what;
    Tags tags;
    std::string expected;
  } cases[] = {
      {"north east", kGpsNorthEast, "48.8582_2.2945"},
      {"south west",
       with(with(kGpsNorthEast, "Exif.GPSInfo.GPSLatitudeRef", "S"), "Exif.GPSInfo.GPSLongitudeRef", "W"),
       "-48.8582_-2.2945"},
      {"only an exact N counts as north", with(kGpsNorthEast, "Exif.GPSInfo.GPSLatitudeRef", "n"), "-48.8582_2.2945"},
      {"rounded to four decimals", with(kGpsNorthEast, "Exif.GPSInfo.GPSLatitude", "0/1 0/1 1/1"), "0.0003_2.2945"},
      {"no longitude reference", with(kGpsNorthEast, "Exif.GPSInfo.GPSLongitudeRef", nullptr), ""},
      {"no latitude", with(kGpsNorthEast, "Exif.GPSInfo.GPSLatitude", nullptr), ""},
      {"zero denominator", with(kGpsNorthEast, "Exif.GPSInfo.GPSLongitude", "2/1 17/0 402/10"), ""},
      {"only two parts", with(kGpsNorthEast, "Exif.GPSInfo.GPSLatitude", "48/1 51/1"), ""},
      {"EXIF without GPS", {{"Exif.Photo.DateTimeOriginal", "2023:08:15 14:02:11"}}, ""},
      {"no EXIF", {}, ""},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir / ("g" + std::to_string(n++) + ".jpg");
    write_jpeg(path, c.tags);
    EXPECT_EQ(changes::metadata_value("Location", path), c.expected) << c.what;
  }
}

TEST(Metadata, FilesWithoutReadableExifGiveEmptyTextsQuietly) {
  TempDir dir;
  write_all(dir / "plain.png", bytes(kPng));
  write_all(dir / "notes.jpg", "not a photo at all");
  // A JPEG whose EXIF block points outside itself and has an entry of an unknown
  // type: the reader complains about both unless it is kept quiet.
  std::string tiff = std::string("II*\0", 4);
  // Appends the low n bytes of v, lowest first, as the "II" byte order demands: le(0x8769, 2)
  // gives 69 87.
  auto le = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) tiff.push_back(static_cast<char>(v >> (8 * k)));
  };
  // The directory starts at 8, right after the header. Each entry takes 12 bytes: tag, type,
  // count, then value or offset.
  le(8, 4), le(2, 2);                                  // first directory at 8, two entries
  le(0x8769, 2), le(4, 2), le(1, 4), le(0xFFFFF, 4);  // Exif sub-directory far past the end
  le(0x010F, 2), le(99, 2), le(1, 4), le(0, 4);       // "Make" of type 99
  le(0, 4);                                            // no next directory
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string damaged = bytes(kJpeg);
  // The segment goes in after the two-byte start marker. Its length is big-endian and counts its
  // own two bytes: the TIFF part is 38 bytes, the payload 44, so 46 is written.
  damaged.insert(2, std::string("\xFF\xE1", 2) + static_cast<char>((payload.size() + 2) >> 8) +
                        static_cast<char>((payload.size() + 2) & 0xFF) + payload);
  write_all(dir / "damaged.jpg", damaged);
  for (const char* name : {"plain.png", "notes.jpg", "damaged.jpg"})
    for (const char* field : {"EXIF Date Taken", "Location"}) {
      // Both streams are captured around the call alone and released before the checks, so that
      // failure messages still reach the console.
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      const std::string value = changes::metadata_value(field, dir / name);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(value, "") << name << " " << field;
      EXPECT_EQ(out + err, "") << name << " " << field;
    }
  // Size and dates still work on such files.
  EXPECT_EQ(changes::metadata_value("File Size", dir / "notes.jpg"), "18B");
}

// The standard output of `program photo` (run with no shell in between).
std::string probe_output(const std::string& program, const std::string& photo) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);  // the reader's load failure is also logged there
    execl(program.c_str(), program.c_str(), photo.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  // The parent must drop its own write end, or read() would never see the end of the output.
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading: a child that fills the pipe would block, and the two would wait
  // for each other.
  waitpid(pid, &status, 0);
  // The raw wait status is shown, so a failed execl, exit code 127, appears as 32512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "[exit " + std::to_string(status) + "]";
  return out;
}

// Photo values are read by a shared object beside the program: where it is
// missing or is not one, the values are empty and the reason names its path.
TEST(Metadata, PhotoValuesNeedTheReaderBesideTheProgram) {
  TempDir dir;
  const std::string photo = dir / "p.jpg";
  write_jpeg(photo, {{"Exif.Photo.DateTimeOriginal", "2023:08:15 14:02:11"}});
  EXPECT_EQ(probe_output(PHOTO_PROBE_EXE, photo), "2023-08-15\n\n");

  const std::string alone = dir / "probe";
  // The copy stands in a directory with no reader beside it, which is the situation under test.
  std::filesystem::copy_file(PHOTO_PROBE_EXE, alone, std::filesystem::copy_options::overwrite_existing);
  const std::string reader = dir / changes::kPhotoReaderFile;
  const struct {
    const char* what;
    const char* reader_bytes;  // nullptr: no reader at all
  } cases[] = {{"missing", nullptr}, {"not a shared object", "not a library"}};
  // The order counts: the missing case has to run before the other one writes a file at the
  // reader's path.
  for (const auto& c : cases) {
    if (c.reader_bytes) write_all(reader, c.reader_bytes);
    const std::string out = probe_output(alone, photo);
    EXPECT_EQ(out.substr(0, 1), "\n") << c.what << ": " << out;  // an empty value
    EXPECT_NE(out.find("cannot load " + reader), std::string::npos) << c.what << ": " << out;
  }
}

}  // namespace
