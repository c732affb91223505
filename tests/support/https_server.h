#pragma once
// A small HTTPS server on 127.0.0.1 for tests and benchmarks, with a CA and a
// server certificate made at run time. Clients trust the CA through their CA
// setting; nothing here turns verification off and nothing leaves the machine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// A certificate authority and a certificate for 127.0.0.1 and localhost that
// it signed, written as PEM files into `dir`.
struct TestPki {
  std::string ca_file;    // the CA certificate: what a client trusts
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server's private key
  static TestPki make(const std::string& dir);
};

struct HttpRequest {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers (Location ...)
  bool send_length = true;  // false: no Content-Length, the body ends with the connection
  std::chrono::milliseconds delay{0};  // silence before the answer (cut short when the server stops)
  // A body of stream_size bytes made by stream_fill(offset, buffer, n) instead of `body`.
  std::uint64_t stream_size = 0;
  std::function<void(std::uint64_t offset, char* buffer, size_t n)> stream_fill;
};

class HttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  HttpsServer(const TestPki& pki, Handler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  std::vector<HttpRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex m_;
  std::vector<HttpRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A plain TCP listener on 127.0.0.1 that accepts nothing, to show that no
// connection was attempted: connections() counts what is waiting.
class PlainListener {
 public:
  PlainListener();
  ~PlainListener();
  int port() const { return port_; }
  int connections();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace testing_support
