#include "changes/metadata.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <cmath>
#include <charconv>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <exiv2/exiv2.hpp>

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

// Exiv2 reports oddities of damaged files on stderr by default; a bad photo must
// give an empty value quietly.
void silence_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler([](int, const char*) {});
    Exiv2::XmpParser::initialize();
  });
}

// The photo at `path` with its metadata read; throws when it cannot be read.
Exiv2::Image::AutoPtr open_image(const std::string& path) {
  silence_exiv2();
  auto image = Exiv2::ImageFactory::open(path);
  if (!image.get()) throw std::runtime_error("not an image");
  image->readMetadata();
  return image;
}

// Fixed-point with four decimals, independent of the C locale.
std::string four_decimals(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

std::string exif_date_taken(const std::string& path) {
  const auto image = open_image(path);
  for (const Exiv2::Exifdatum& d : image->exifData()) {
    if (d.tagName() != "DateTimeOriginal") continue;
    const std::string group = d.groupName();
    if (group != "Image" && group != "Photo") continue;   // not a thumbnail's tags
    std::string v = d.toString();
    for (char& c : v)
      if (c == ':') c = '-';
    return v.substr(0, v.find(' '));
  }
  return {};
}

bool is_numeric(Exiv2::TypeId t) {
  switch (t) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong:
    case Exiv2::unsignedRational: case Exiv2::signedByte: case Exiv2::signedShort:
    case Exiv2::signedLong: case Exiv2::signedRational: case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      return true;
    default:
      return false;
  }
}

// Degrees + minutes/60 + seconds/3600 from a (degrees, minutes, seconds) triple;
// nothing when the value is not three numbers or a denominator is zero.
std::optional<double> gps_degrees(const Exiv2::Value& v) {
  if (!is_numeric(v.typeId()) || v.count() < 3) return std::nullopt;
  double part[3];
  for (long n = 0; n < 3; ++n) {
    const Exiv2::Rational r = v.toRational(n);
    if (r.second == 0) return std::nullopt;
    part[n] = static_cast<double>(r.first) / r.second;
  }
  return part[0] + part[1] / 60.0 + part[2] / 3600.0;
}

std::string location(const std::string& path) {
  const auto image = open_image(path);
  Exiv2::ExifData& exif = image->exifData();
  auto find = [&](const char* key) -> const Exiv2::Exifdatum* {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0 || it->size() == 0) return nullptr;
    return &*it;
  };
  const Exiv2::Exifdatum* lat = find("Exif.GPSInfo.GPSLatitude");
  const Exiv2::Exifdatum* lat_ref = find("Exif.GPSInfo.GPSLatitudeRef");
  const Exiv2::Exifdatum* lon = find("Exif.GPSInfo.GPSLongitude");
  const Exiv2::Exifdatum* lon_ref = find("Exif.GPSInfo.GPSLongitudeRef");
  if (!lat || !lat_ref || !lon || !lon_ref) return {};
  const std::string lat_dir = lat_ref->toString(), lon_dir = lon_ref->toString();
  if (lat_dir.empty() || lon_dir.empty()) return {};
  std::optional<double> y = gps_degrees(lat->value());
  std::optional<double> x = gps_degrees(lon->value());
  if (!y || !x || !std::isfinite(*y) || !std::isfinite(*x)) return {};
  if (lat_dir != "N") *y = -*y;
  if (lon_dir != "E") *x = -*x;
  return four_decimals(*y) + "_" + four_decimals(*x);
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
    static std::mutex photos;
    std::lock_guard lock(photos);
    return field == "Location" ? location(path) : exif_date_taken(path);
  }
  return {};
}

}  // namespace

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
