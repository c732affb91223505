/*
 * Downloads a file, hashes it while it is written, and moves it to its final name only when the
 * digest matches. The network callback fills blocks in FileWriter, whose thread writes them to a
 * temporary file beside the destination and feeds the same bytes to the digest. Mutex-guarded
 * queues carry full blocks one way and emptied ones back. finish() must come before the digest is
 * used, because it joins the thread.
 */
#include "update/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/fs.h"
#include "platform/paths.h"
#include "update/files.h"
#include "update/lazy_libs.h"

namespace update {
namespace {

struct MdDeleter {
  void operator()(EVP_MD_CTX* c) const { crypto_api().md_ctx_free(c); }
};

class Sha256 {
 public:
  Sha256() : api_(crypto_api()), ctx_(api_.md_ctx_new()) {
    if (!ctx_ || api_.digest_init_ex(ctx_.get(), api_.sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available");
  }
  void update(const char* data, size_t n) { api_.digest_update(ctx_.get(), data, n); }
  // Finalizes the context, so it can be called once and no update may follow.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    api_.digest_final_ex(ctx_.get(), md.data(), &len);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
      out += digits[md[i] >> 4];
      out += digits[md[i] & 15];
    }
    return out;
  }

 private:
  const CryptoApi& api_;
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx_;
};

// Writes a download to its file and feeds the digest on a thread of its own,
// so that the network thread only decrypts and copies. At most kQueued blocks
// wait, which bounds the memory a download takes whatever its size.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd), thread_([this] { run(); }) { current_.reserve(kBlock); }
  // Closing does not discard the queue: the thread still writes the waiting blocks before it ends,
  // unless a write fails. The join also covers a download that ended by exception.
  ~FileWriter() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
    }
    has_data_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Takes the next piece; false once writing has failed.
  bool put(const char* data, size_t n) {
    current_.append(data, n);
    return current_.size() < kBlock || hand_over();
  }

  bool failed() {
    std::lock_guard lock(m_);
    return error_ != 0;
  }

  // Writes what is left and waits for the thread; returns the digest. Throws
  // when a write failed.
  std::string finish() {
    // The last block is usually shorter than kBlock, so put() has not handed it over yet.
    if (!current_.empty() && !hand_over()) fail();
    {
      std::lock_guard lock(m_);
      closing_ = true;
    }
    has_data_.notify_all();
    thread_.join();
    // Read without the lock, which is fine once the thread has been joined; the digest is likewise
    // no longer shared.
    if (error_) fail();
    return digest_.hex();
  }

 private:
  static constexpr size_t kBlock = 512 * 1024;
  static constexpr size_t kQueued = 4;

  [[noreturn]] void fail() const {
    throw std::runtime_error(std::string("the file could not be written: ") + std::strerror(error_));
  }

  // Queues the current block and takes an emptied one in its place, blocking while kQueued blocks
  // wait. With four queued, one being written and one being filled, about six blocks (3 MiB) exist
  // at most. The wait also ends on an error, since a stopped thread would never make room.
  bool hand_over() {
    std::unique_lock lock(m_);
    has_room_.wait(lock, [this] { return full_.size() < kQueued || error_; });
    if (error_) return false;
    full_.push_back(std::move(current_));
    if (spare_.empty()) {
      current_ = std::string();
      current_.reserve(kBlock);
    } else {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    has_data_.notify_one();
    return true;
  }

  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      has_data_.wait(lock, [this] { return !full_.empty() || closing_; });
      // An empty queue here means closing_ is set, so the thread leaves only after all blocks are
      // written.
      if (full_.empty()) return;
      std::string block = std::move(full_.front());
      full_.pop_front();
      // Disk writes and hashing run unlocked, so the network side can keep queueing meanwhile.
      lock.unlock();
      int err = 0;
      // write() may take only part of a block or be interrupted, so it goes on from the bytes
      // already done.
      for (size_t done = 0; done < block.size() && !err;) {
        const ssize_t w = ::write(fd_, block.data() + done, block.size() - done);
        if (w < 0 && errno != EINTR) err = errno;
        if (w > 0) done += static_cast<size_t>(w);
      }
      if (!err) digest_.update(block.data(), block.size());
      block.clear();
      lock.lock();
      spare_.push_back(std::move(block));
      if (err) error_ = err;
      has_room_.notify_one();
      if (err) return;
    }
  }

  int fd_;
  Sha256 digest_;
  std::string current_;
  std::mutex m_;
  std::condition_variable has_data_, has_room_;
  std::deque<std::string> full_;
  std::vector<std::string> spare_;
  bool closing_ = false;
  int error_ = 0;
  // Declared last so that the queue, mutex and digest are constructed before run() starts using
  // them.
  std::thread thread_;
};

// A file descriptor closed at the end of its scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string sha256_file(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
  Sha256 digest;
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(f.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
  }
  return digest.hex();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

std::optional<std::string> parse_sha256(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() != 64) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Lets the first call through, then one per interval, and completion once whatever the interval.
// At 100 ms, calls at 0, 40 and 120 ms report the first and third.
bool ProgressThrottle::should_report(double fraction, std::chrono::steady_clock::time_point now) {
  if (fraction >= 1.0) {
    if (completed_) return false;
    completed_ = true;
    last_ = now;
    return true;
  }
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

void download_verified(const std::string& url, const std::string& expected_sha256, const std::string& dest,
                       const ProgressFn& progress, const std::atomic<bool>* cancel, const NetOptions& options) {
  remove_regular_file(dest);
  const auto expected = parse_sha256(expected_sha256);
  if (!expected) throw std::runtime_error("the update offers no valid SHA-256 check value");

  // The temporary file shares the folder of dest, so the move stays within one directory. mkostemp
  // replaces the X's in place, and temp then holds the real name.
  std::string temp = platform::join_path(platform::dir_name(dest), std::string(kPartPrefix) + "XXXXXX");
  Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
  if (out.fd < 0)
    throw std::runtime_error("cannot create a file in \"" + platform::dir_name(dest) + "\": " + std::strerror(errno));
  ::fchmod(out.fd, 0644);
  try {
    std::string digest;
    {
      // This scope ends before the descriptor is closed, so the writer's thread has been joined
      // and cannot write to a closed descriptor.
      FileWriter writer(out.fd);
      try {
        download_with_progress(
            url, [&writer](const char* d, size_t n) { return writer.put(d, n); }, progress, cancel, options);
      } catch (const std::runtime_error&) {
        if (writer.failed()) writer.finish();  // throws the write error, which says more
        throw;
      }
      digest = writer.finish();
    }
    const int fd = out.fd;
    // Cleared first so that Fd does not close the same number again if close() fails. close() is
    // checked because it can report a delayed write error.
    out.fd = -1;
    if (::close(fd) != 0) throw std::runtime_error(std::string("the file could not be written: ") + std::strerror(errno));
    // Compared before the move, so a mismatched download never gets the name dest.
    if (digest != *expected)
      throw std::runtime_error("the downloaded file does not match its SHA-256 check value");
    remove_regular_file(dest);
    const platform::MoveOutcome moved = platform::move_no_replace(temp, dest);
    if (!moved.ok()) throw std::runtime_error(moved.message);
  } catch (...) {
    remove_regular_file(temp);
    throw;
  }
}

}  // namespace update
