#pragma once
// One update download from start to a verified file in the updates folder:
// streamed to a temporary file beside its final name, checked against the
// SHA-256 digest the update service gave, and only then renamed into place.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "update/net.h"

namespace update {

// The SHA-256 digest of a file as lower-case hex. Throws std::runtime_error
// naming the file when it cannot be read.
std::string sha256_file(const std::string& path);

// The SHA-256 digest of `bytes` as lower-case hex.
std::string sha256_hex(std::string_view bytes);

// `text` as a lower-case SHA-256 hex digest (64 hex digits, surrounding white
// space ignored), or nullopt when it is not one.
std::optional<std::string> parse_sha256(std::string_view text);

// Lets progress through at most once per `interval`; the first report and the
// completion (a fraction of 1 or more) always pass.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : interval_(interval) {}
  bool should_report(double fraction, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  bool completed_ = false;
};

// Downloads `url` to `dest`, whose folder must exist:
//  1. a regular file at `dest` (an earlier download) is removed; nothing else is;
//  2. the body streams into a new temporary file in the same folder, created
//     exclusively, with the digest computed on the way;
//  3. a digest that differs from `expected_sha256` is an error;
//  4. the file is renamed to `dest` without replacing anything.
// `expected_sha256` must be a valid digest (checked before anything is fetched).
// On any failure the temporary file is deleted and std::runtime_error (or
// Cancelled) is thrown; `dest` then does not exist.
void download_verified(const std::string& url, const std::string& expected_sha256, const std::string& dest,
                       const ProgressFn& progress, const std::atomic<bool>* cancel = nullptr,
                       const NetOptions& options = {});

// The prefix of the temporary download files; file_name_from_url never yields a
// name that starts with it.
inline constexpr std::string_view kPartPrefix = ".part-";

}  // namespace update
