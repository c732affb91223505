#include "changes/metadata.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <stdexcept>

#include "changes/photo_reader.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/shared_library.h"
#include "platform/timefmt.h"

namespace changes {

namespace {

struct FieldToken {
  std::string_view field, token;
};
constexpr FieldToken kTokens[] = {
    {"Creation Date", "Creation_date"},
    {"Modification Date", "Modification_date"},
    {"File Size", "Size"},
    {"EXIF Date Taken", "EXIF_Date_Taken"},
    {"Location", "Location"},
};

// The photo reader's functions, or why they cannot be had.
struct PhotoReader {
  decltype(&::bq_photo_date_taken) date_taken = nullptr;
  decltype(&::bq_photo_location) location = nullptr;
  std::string problem;  // empty when the reader is loaded
};

PhotoReader load_reader(const std::string& path) {
  PhotoReader r;
  try {
    const platform::SharedLibrary lib(path);
    decltype(&::bq_photo_reader_version) version = nullptr;
    lib.get(version, "bq_photo_reader_version");
    if (version() != BQ_PHOTO_READER_VERSION)
      throw std::runtime_error(path + " is of another version of the program");
    lib.get(r.date_taken, "bq_photo_date_taken");
    lib.get(r.location, "bq_photo_location");
  } catch (const std::exception& e) {
    r = PhotoReader{};
    r.problem = e.what();
  }
  return r;
}

// The reader beside the executable, loaded on the first call (from any thread)
// and kept. A reader that cannot be loaded is reported once on standard error.
const PhotoReader& reader() {
  static const PhotoReader r = [] {
    PhotoReader loaded = load_reader(photo_reader_path());
    if (!loaded.problem.empty())
      platform::log_error("Photo metadata (EXIF Date Taken, Location) cannot be read: " + loaded.problem);
    return loaded;
  }();
  return r;
}

// Fixed-point with four decimals, independent of the C locale.
std::string four_decimals(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

std::string exif_date_taken(const PhotoReader& r, const std::string& path) {
  char buf[64];
  const int n = r.date_taken(path.c_str(), buf, sizeof buf);
  if (n <= 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  const int m = r.date_taken(path.c_str(), big.data(), big.size());
  big.resize(m > 0 ? std::min(static_cast<size_t>(m), big.size() - 1) : 0);
  return big;
}

std::string location(const PhotoReader& r, const std::string& path) {
  double y = 0, x = 0;
  if (r.location(path.c_str(), &y, &x) != 1) return {};
  return four_decimals(y) + "_" + four_decimals(x);
}

std::string value_of(std::string_view field, const std::string& path, const struct stat& st) {
  if (field == "Creation Date" || field == "Modification Date") {
    std::time_t t = st.st_mtime;
    if (field == "Creation Date") {
      struct statx sx;
      if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        t = static_cast<std::time_t>(sx.stx_btime.tv_sec);
    }
    return platform::format_local_time(t, "%Y-%m-%d");
  }
  if (field == "File Size") return std::to_string(static_cast<unsigned long long>(st.st_size)) + "B";
  if (field == "EXIF Date Taken" || field == "Location") {
    // The photo library keeps global state (its parsers, its log) that is not
    // safe from several threads at once; the rules may run on several threads
    // while a run's names are worked out, so one photo is read at a time.
    const PhotoReader& r = reader();
    if (!r.problem.empty()) return {};
    static std::mutex photos;
    std::lock_guard lock(photos);
    return field == "Location" ? location(r, path) : exif_date_taken(r, path);
  }
  return {};
}

}  // namespace

std::string photo_reader_path() { return platform::join_path(platform::executable_dir(), kPhotoReaderFile); }

std::string photo_reader_problem() { return reader().problem; }

std::string metadata_token(std::string_view field) {
  for (const FieldToken& t : kTokens)
    if (t.field == field) return std::string(t.token);
  std::string out(field);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

std::string metadata_value(std::string_view field, const std::string& path) {
  try {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return metadata_token(field);
    return value_of(field, path, st);
  } catch (...) {
    return {};
  }
}

}  // namespace changes
