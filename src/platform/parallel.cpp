#include "platform/parallel.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/log.h"

namespace platform {

unsigned worker_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

void parallel_chunks(size_t n, size_t chunk, unsigned threads, const std::function<void(size_t, size_t)>& fn) {
  if (n == 0) return;
  chunk = std::max<size_t>(chunk, 1);
  const size_t chunks = (n + chunk - 1) / chunk;
  if (threads < 2 || chunks < 2) {
    fn(0, n);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex first_m;
  const auto work = [&]() noexcept {
    for (size_t c; !failed.load(std::memory_order_relaxed) && (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
      try {
        fn(c * chunk, std::min(n, (c + 1) * chunk));
      } catch (...) {
        std::lock_guard lock(first_m);
        if (!first) first = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::jthread> helpers;
  const size_t wanted = std::min<size_t>(threads, chunks) - 1;
  helpers.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  work();
  helpers.clear();  // joins
  if (first) std::rethrow_exception(first);
}

size_t next_slice_units(size_t units, double took_ms, double slice_ms, size_t least, size_t most) {
  return std::clamp<size_t>(static_cast<size_t>(double(units) * slice_ms / std::max(0.05, took_ms)), least, most);
}

void release_free_memory() { ::malloc_trim(0); }

void advise_huge_pages(const void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    tasks_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_);
    if (stop_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

bool Worker::busy() const {
  std::lock_guard lock(m_);
  return running_ || !tasks_.empty();
}

void Worker::run() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log_error(std::string("background task failed: ") + e.what());
    } catch (...) {
      log_error("background task failed");
    }
    task = nullptr;  // what it held goes before the next one starts
    lock.lock();
    running_ = false;
  }
}

}  // namespace platform
