#pragma once
// The update service over HTTPS (libcurl): the update query and the streamed
// download. Certificate verification is always on; the trusted roots are the
// CA bundle named by CURL_CA_BUNDLE, else SSL_CERT_FILE, else the system's.
// Only https is spoken, redirects included. Both calls block: they run on
// worker threads.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace update {

struct NetOptions {
  std::chrono::milliseconds connect_timeout{10000};  // to set up TCP and TLS
  std::chrono::milliseconds answer_timeout{10000};   // without a byte from the server
  size_t reply_cap = size_t{1} << 20;               // largest query reply accepted
};

// Loads libcurl and sets it up for the process, once; the functions below
// call it first. Throws std::runtime_error when libcurl cannot be loaded.
void init_network();

// The CA bundle handed to libcurl: $CURL_CA_BUNDLE, else $SSL_CERT_FILE, when
// set and non-empty; empty for the system store.
std::string ca_bundle_from_env();

// The answer of the update service. `reply` is empty when the query failed
// (no connection, TLS refused, time-out, a reply over the cap, a body that is
// not JSON); `error` then says why. `status` is the HTTP status of the answer.
struct QueryResult {
  long status = 0;
  std::optional<nlohmann::json> reply;
  std::string error;
};

// POSTs {"version": APP_VERSION()} as application/json to `endpoint` and
// decodes the answer. The status is not judged here. Never throws.
QueryResult query_update_service(const std::string& endpoint, const NetOptions& options = {});

// A download that was stopped because a newer one replaced it.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

// Reports the fraction received (bytes / Content-Length) after each piece when
// the length is known, and 1 once the body is complete.
using ProgressFn = std::function<void(double fraction)>;

// Receives each piece of a downloaded body in order; returns false to stop
// the transfer (the receiver keeps the reason).
using SinkFn = std::function<bool(const char* data, size_t size)>;

// GETs `url` and hands the body to `sink` piece by piece. Throws
// std::runtime_error for a failed transfer or an error status (4xx, 5xx, in
// which case `sink` sees nothing), and Cancelled when `cancel` becomes true.
// A transfer that `sink` stopped throws with the text "the download was stopped".
void download_with_progress(const std::string& url, const SinkFn& sink, const ProgressFn& progress,
                            const std::atomic<bool>* cancel = nullptr, const NetOptions& options = {});

}  // namespace update
