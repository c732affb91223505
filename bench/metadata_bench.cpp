// Metadata values over 1,000 small photos with EXIF: the capture date and the
// GPS position of every file, as an "Add Metadata" rule computes them for a
// preview. Prints the warm time of each pass (best of 5) and checks the values.
// Goal: "EXIF Date Taken" over all files under 1 s warm.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "support/sample_images.h"
#include "bench_util.h"
#include "changes/metadata.h"

namespace {

using namespace bench_util;

constexpr int kFiles = 1000;

using testing_support::kJpeg;

// Runs `field` over every file `rounds` times after one warm-up pass; returns the
// best time in ms and counts the values that differ from `expected`.
double best_pass(const char* field, const std::vector<std::string>& files, const std::string& expected, int& wrong) {
  for (const auto& f : files) (void)changes::metadata_value(field, f);
  double best = 1e18;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = Clock::now();
    for (const auto& f : files)
      if (changes::metadata_value(field, f) != expected) ++wrong;
    best = std::min(best, ms_since(t0));
  }
  return best;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bq-metadata-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string root = tmpl;
  std::vector<std::string> files;
  try {
    // One photo with its EXIF, then copies of it under other names.
    const std::string first = root + "/IMG_0000.jpg";
    std::ofstream(first, std::ios::binary).write(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg);
    auto image = Exiv2::ImageFactory::open(first);
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = std::string("Brisquel bench");
    exif["Exif.Image.DateTime"] = std::string("2023:08:16 09:00:00");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2023:08:15 14:02:11");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLatitude"] = std::string("48/1 51/1 296/10");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("E");
    exif["Exif.GPSInfo.GPSLongitude"] = std::string("2/1 17/1 402/10");
    image->setExifData(exif);
    image->writeMetadata();
    files.push_back(first);
    for (int i = 1; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
      files.push_back(root + name);
      std::filesystem::copy_file(first, files.back());
    }
  } catch (const std::exception& e) {
    std::printf("FAIL: cannot make the photos: %s\n", e.what());
    std::filesystem::remove_all(root);
    return 2;
  }
  std::printf("%d photos of %ju bytes with EXIF under %s\n", kFiles,
              static_cast<std::uintmax_t>(std::filesystem::file_size(files[0])), root.c_str());

  int wrong = 0;
  const double date_ms = best_pass("EXIF Date Taken", files, "2023-08-15", wrong);
  std::printf("EXIF Date Taken: %8.1f ms  (%.1f us per file; goal under 1000 ms)\n", date_ms, 1000 * date_ms / kFiles);
  const double gps_ms = best_pass("Location", files, "48.8582_2.2945", wrong);
  std::printf("Location:        %8.1f ms  (%.1f us per file)\n", gps_ms, 1000 * gps_ms / kFiles);
  const double size_ms = best_pass("File Size", files, std::to_string(std::filesystem::file_size(files[0])) + "B", wrong);
  std::printf("File Size:       %8.1f ms  (%.1f us per file)\n", size_ms, 1000 * size_ms / kFiles);
  std::filesystem::remove_all(root);
  if (wrong) {
    std::printf("FAIL: %d wrong values\n", wrong);
    return 1;
  }
  return date_ms < 1000 ? 0 : 1;
}
