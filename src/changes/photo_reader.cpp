// The photo reader's shared object (see photo_reader.h); built on its own,
// linked with the photo library, and never linked into the program.

#include "changes/photo_reader.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <exiv2/exiv2.hpp>

namespace {

// The photo library reports oddities of damaged files on stderr by default; a
// bad photo must give an empty value quietly.
void silence_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler([](int, const char*) {});
    Exiv2::XmpParser::initialize();
  });
}

// The photo at `path` with its metadata read; throws when it cannot be read.
Exiv2::Image::AutoPtr open_image(const char* path) {
  silence_library();
  auto image = Exiv2::ImageFactory::open(path);
  if (!image.get()) throw std::runtime_error("not an image");
  image->readMetadata();
  return image;
}

std::string date_taken(const char* path) {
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
std::optional<double> degrees(const Exiv2::Value& v) {
  if (!is_numeric(v.typeId()) || v.count() < 3) return std::nullopt;
  double part[3];
  for (long n = 0; n < 3; ++n) {
    const Exiv2::Rational r = v.toRational(n);
    if (r.second == 0) return std::nullopt;
    part[n] = static_cast<double>(r.first) / r.second;
  }
  return part[0] + part[1] / 60.0 + part[2] / 3600.0;
}

bool location(const char* path, double& latitude, double& longitude) {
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
  if (!lat || !lat_ref || !lon || !lon_ref) return false;
  const std::string lat_dir = lat_ref->toString(), lon_dir = lon_ref->toString();
  if (lat_dir.empty() || lon_dir.empty()) return false;
  std::optional<double> y = degrees(lat->value());
  std::optional<double> x = degrees(lon->value());
  if (!y || !x || !std::isfinite(*y) || !std::isfinite(*x)) return false;
  latitude = lat_dir == "N" ? *y : -*y;
  longitude = lon_dir == "E" ? *x : -*x;
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int bq_photo_reader_version(void) { return BQ_PHOTO_READER_VERSION; }

__attribute__((visibility("default"))) int bq_photo_date_taken(const char* path, char* out, size_t cap) {
  try {
    const std::string v = date_taken(path);
    if (cap > 0) {
      const size_t n = v.size() < cap ? v.size() : cap - 1;
      std::memcpy(out, v.data(), n);
      out[n] = '\0';
    }
    return static_cast<int>(v.size());
  } catch (...) {
    return -1;
  }
}

__attribute__((visibility("default"))) int bq_photo_location(const char* path, double* latitude,
                                                             double* longitude) {
  try {
    return location(path, *latitude, *longitude) ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
