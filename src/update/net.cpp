/*
 * Runs two kinds of HTTPS request on libcurl: a small JSON query collected in memory, and a
 * download handed on piece by piece. Both begin in make_easy, which sets up the library, refuses
 * reserved hosts and applies the common options; they then add their callbacks and perform the
 * transfer on the calling thread. The write callbacks stop a transfer by returning a short count
 * and leave the reason in a sink struct on the caller's stack. The query reports failures in its
 * result, while the download throws.
 */
#include "update/net.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "update/config.h"
#include "update/lazy_libs.h"

namespace update {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_api().easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_api().slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Rounds up, because the low-speed option takes whole seconds: 1500 ms gives 2. The minimum is 1,
// since 0 would switch that time-out off.
long whole_seconds(std::chrono::milliseconds ms) {
  const long s = static_cast<long>((ms.count() + 999) / 1000);
  return s < 1 ? 1 : s;
}

// Addresses under the reserved ".invalid" domain name no service: refused
// here, without asking a name server.
void refuse_reserved_host(const std::string& url) {
  const CurlApi& curl = curl_api();
  CURLU* u = curl.url();
  // Without a parser handle the check is skipped. An address that does not parse is not refused
  // here either: `h` stays empty and the transfer itself has to report it.
  if (!u) return;
  char* host = nullptr;
  std::string h;
  if (curl.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host)
    h = host;
  curl.free(host);
  curl.url_cleanup(u);
  // Host names ignore case and may end in a dot, so "Update.INVALID." must match too. The suffix
  // test includes the dot, which keeps a host such as "notinvalid" out.
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h == "invalid" || h.ends_with(".invalid"))
    throw std::runtime_error("no update service is set up (\"" + url + "\" is a reserved address)");
}

// What every request of ours sets: https only (also after a redirect),
// verification on, our time-outs, no signals (we run on worker threads).
Easy make_easy(const std::string& url, const NetOptions& o, const std::string& ca_bundle) {
  // Global set-up has to precede the first handle; otherwise curl_easy_init would do it
  // implicitly, possibly on several threads at once.
  init_network();
  refuse_reserved_host(url);
  const CurlApi& curl = curl_api();
  Easy easy(curl.easy_init());
  if (!easy) throw std::runtime_error("the HTTPS client could not be set up");
  CURL* c = easy.get();
  curl.easy_setopt(c, CURLOPT_URL, url.c_str());
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate match the host name, on top of the chain check above.
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty bundle leaves libcurl's built-in default in place.
  if (!ca_bundle.empty()) curl.easy_setopt(c, CURLOPT_CAINFO, ca_bundle.c_str());
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // No byte at all for answer_timeout: the server does not answer.
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, whole_seconds(o.answer_timeout));
  static const std::string agent = "Brisquel/" + APP_VERSION();
  curl.easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  return easy;
}

std::string transfer_error(CURLcode code, const char* detail) {
  std::string message = curl_api().easy_strerror(code);
  if (detail && *detail) message += std::string(": ") + detail;
  return message;
}

struct QuerySink {
  std::string body;
  size_t cap;
  bool over = false;
};

// The cap is inclusive: with a cap of 100, a body of 60 accepts 40 more bytes, but 41 set `over`
// and none of that piece is stored.
size_t query_write(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<QuerySink*>(user);
  const size_t len = size * n;
  if (sink->body.size() + len > sink->cap) {
    sink->over = true;
    return 0;  // stops the transfer
  }
  sink->body.append(data, len);
  return len;
}

// State shared between download_with_progress and download_write for one transfer. `error_status`
// and `refused` tell apart the reasons for a short count, which libcurl reports as one and the
// same write error.
struct DownloadSink {
  CURL* easy;
  const SinkFn* sink;
  const ProgressFn* progress;
  const std::atomic<bool>* cancel;
  bool started = false;
  long error_status = 0;
  curl_off_t total = 0;
  curl_off_t received = 0;
  bool refused = false;
};

size_t download_write(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadSink*>(user);
  const size_t len = size * n;
  // Relaxed order is enough, as the flag guards no other data.
  if (s->cancel && s->cancel->load(std::memory_order_relaxed)) return 0;
  // Status and length are known by the time body data arrives, so they are read once, on the first
  // piece. An error page is therefore stopped before any of it reaches the receiver.
  if (!s->started) {
    s->started = true;
    long status = 0;
    curl_api().easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      s->error_status = status;
      return 0;
    }
    curl_off_t length = -1;
    curl_api().easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // 0 stands for an unknown length; no fractions are reported then, just the final 1.0.
    s->total = length > 0 ? length : 0;
  }
  if (len == 0) return 0;
  if (!(*s->sink)(data, len)) {
    s->refused = true;
    return 0;
  }
  s->received += static_cast<curl_off_t>(len);
  if (*s->progress && s->total > 0)
    (*s->progress)(static_cast<double>(s->received) / static_cast<double>(s->total));
  return len;
}

// libcurl calls this also while no data flows, so a stalled transfer can be cancelled without
// waiting for download_write. A non-zero result aborts.
int cancel_check(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

void init_network() {
  static std::once_flag once;
  // If loading the library throws, the once flag stays unset and a later call tries again.
  std::call_once(once, [] { curl_api().global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ca_bundle_from_env() {
  // The first variable that is set and not empty wins; an empty one counts as unset.
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return {};
}

QueryResult query_update_service(const std::string& endpoint, const NetOptions& options) {
  QueryResult result;
  try {
    Easy easy = make_easy(endpoint, options, ca_bundle_from_env());
    const CurlApi& curl = curl_api();
    CURL* c = easy.get();
    // libcurl does not copy the data given to CURLOPT_POSTFIELDS, so `body` must live until the
    // transfer is over.
    const std::string body = nlohmann::json{{"version", APP_VERSION()}}.dump();
    std::unique_ptr<curl_slist, ListDeleter> headers(curl.slist_append(nullptr, "Content-Type: application/json"));
    headers.reset(curl.slist_append(headers.release(), "Accept: application/json"));
    curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // The whole exchange is bounded as well: connecting plus answering.
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>((options.connect_timeout + options.answer_timeout).count()));
    QuerySink sink{{}, options.reply_cap};
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, query_write);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = "";
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    const CURLcode rc = curl.easy_perform(c);
    // Tested before `rc`, which would show just a general write error for an oversized reply.
    if (sink.over) {
      result.error = "the reply is larger than " + std::to_string(options.reply_cap) + " bytes";
      return result;
    }
    if (rc != CURLE_OK) {
      result.error = transfer_error(rc, detail);
      return result;
    }
    // An HTTP error status is not a failure here: it is passed on beside the reply. It is stored
    // before parsing, so a reply that is not JSON still carries its status.
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    auto doc = nlohmann::json::parse(sink.body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
      result.error = "the reply is not JSON";
      return result;
    }
    result.reply = std::move(doc);
  } catch (const std::exception& e) {
    result.reply.reset();
    result.error = e.what();
  }
  return result;
}

void download_with_progress(const std::string& url, const SinkFn& receiver, const ProgressFn& progress,
                            const std::atomic<bool>* cancel, const NetOptions& options) {
  Easy easy = make_easy(url, options, ca_bundle_from_env());
  const CurlApi& curl = curl_api();
  CURL* c = easy.get();
  DownloadSink sink{c, &receiver, &progress, cancel};
  curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, download_write);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Progress callbacks are off by default; without this cancel_check would not run.
  curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancel_check);
  curl.easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  char detail[CURL_ERROR_SIZE] = "";
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode rc = curl.easy_perform(c);
  // Cancellation comes first, since an abort by a callback also shows up as a transfer error. A
  // flag set just as the transfer ends still cancels it.
  if (cancel && cancel->load()) throw Cancelled();
  long status = sink.error_status;
  // An error reply without a body may finish without download_write having looked at the status,
  // so it is asked for here.
  if (!status && rc == CURLE_OK) curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) throw std::runtime_error("the server answered with status " + std::to_string(status));
  if (sink.refused) throw std::runtime_error("the download was stopped");
  if (rc != CURLE_OK) throw std::runtime_error(transfer_error(rc, detail));
  // Marks completion for bodies of unknown length or no content; with a known length, 1.0 may
  // already have been reported.
  if (progress) progress(1.0);
}

}  // namespace update
