// Downloading a 200 MB update from a local HTTPS server: the update's download
// path (streamed to a temporary file, SHA-256 on the way, renamed into place,
// progress posted through the Tcl event queue to a waiting event loop) against
// `curl -s -o` fetching the same file from the same server, in the same run.
// Also: resident memory growth during our download, and how often progress
// reached the event loop.
//
// Usage: update_download_bench [runs]   (default 3; the median is reported)

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "support/https_server.h"
#include "support/xvfb.h"
#include "tk/tk.h"
#include "update/download.h"

extern char** environ;

namespace {

using bench_util::Clock;
using bench_util::ms_since;

constexpr std::uint64_t kSize = 200ull * 1000 * 1000;

// The body: a 1 MiB pattern repeated.
void fill(std::uint64_t off, char* buf, size_t n) {
  static const std::string p = [] {
    std::string s(1 << 20, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
    return s;
  }();
  while (n > 0) {
    const size_t at = static_cast<size_t>(off % p.size());
    const size_t k = std::min(n, p.size() - at);
    std::memcpy(buf, p.data() + at, k);
    buf += k;
    off += k;
    n -= k;
  }
}

std::string body_sha256() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  for (std::uint64_t off = 0; off < kSize; off += buf.size()) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(buf.size(), kSize - off));
    fill(off, buf.data(), n);
    EVP_DigestUpdate(ctx, buf.data(), n);
  }
  unsigned char md[32];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return hex;
}

long rss_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

double run_curl(const std::string& url, const std::string& ca, const std::string& out) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", out, "--cacert", ca, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start curl\n");
    std::exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(2);
  }
  ::unlink(out.c_str());
  return ms;
}

struct Ours {
  double ms = 0;
  long rss_growth_kb = 0;
  int posts = 0;
  double max_posts_per_s = 0;
};

// The download worker as the update panel runs it, with the event loop of
// this thread taking the posts.
Ours run_ours(tk::Interp& in, const std::string& url, const std::string& digest, const std::string& dest) {
  Ours r;
  std::vector<double> post_times;  // seconds since start, on the event loop
  std::atomic<bool> done{false};
  std::string error;
  // Peak RSS from here on.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = rss_kb("VmRSS:");
  const auto t0 = Clock::now();
  const tk::Poster poster = in.poster();
  std::thread worker([&] {
    try {
      update::ProgressThrottle throttle;
      update::download_verified(url, digest, dest, [&](double f) {
        if (throttle.should_report(f))
          poster.post([&post_times, t0] { post_times.push_back(ms_since(t0) / 1000.0); });
      });
    } catch (const std::exception& e) {
      error = e.what();
    }
    poster.post([&done] { done = true; });
  });
  while (!done) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  worker.join();
  r.ms = ms_since(t0);
  if (!error.empty()) {
    std::fprintf(stderr, "download failed: %s\n", error.c_str());
    std::exit(2);
  }
  r.rss_growth_kb = rss_kb("VmHWM:") - before;
  r.posts = static_cast<int>(post_times.size());
  // The most posts that arrived within any one second.
  for (size_t i = 0, j = 0; i < post_times.size(); ++i) {
    while (post_times[i] - post_times[j] >= 1.0) ++j;
    r.max_posts_per_s = std::max(r.max_posts_per_s, static_cast<double>(i - j + 1));
  }
  ::unlink(dest.c_str());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  testing_support::TempDir work;
  const testing_support::TestPki pki = testing_support::TestPki::make(work.path());
  ::setenv("CURL_CA_BUNDLE", pki.ca_file.c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  testing_support::HttpsServer server(pki, [](const testing_support::HttpRequest&) {
    testing_support::HttpResponse r;
    r.content_type = "application/octet-stream";
    r.stream_size = kSize;
    r.stream_fill = fill;
    return r;
  });
  const std::string url = server.url("/files/brisquel-2.0.bin");
  const std::string digest = body_sha256();
  tk::InterpOptions opts;
  opts.with_tk = false;
  auto in = tk::Interp::create(opts);

  std::vector<double> curl_ms, our_ms;
  Ours last;
  long max_growth = 0;
  double max_rate = 0;
  for (int i = 0; i < runs; ++i) {
    curl_ms.push_back(run_curl(url, pki.ca_file, work / "curl.bin"));
    last = run_ours(*in, url, digest, work / "ours.bin");
    our_ms.push_back(last.ms);
    max_growth = std::max(max_growth, last.rss_growth_kb);
    max_rate = std::max(max_rate, last.max_posts_per_s);
  }
  const double c = median(curl_ms), o = median(our_ms);
  const double mb = static_cast<double>(kSize) / 1e6;
  std::printf("200 MB over HTTPS from 127.0.0.1, median of %d runs:\n", runs);
  std::printf("  curl -o          %8.1f ms  %7.1f MB/s\n", c, mb / (c / 1000));
  std::printf("  update download  %8.1f ms  %7.1f MB/s  (SHA-256 checked, renamed into place)\n", o, mb / (o / 1000));
  std::printf("  throughput ratio (ours / curl): %.2f   target >= 0.90\n", c / o);
  std::printf("  resident memory growth during the download: %.1f MB (worst run)   target < 10 MB\n",
              static_cast<double>(max_growth) / 1024.0);
  std::printf("  progress posts: %d in the last run, at most %.0f in any second   target <= 20\n", last.posts, max_rate);
  return 0;
}
