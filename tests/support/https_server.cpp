/*
 * Makes a throwaway CA and server certificate with OpenSSL, then serves HTTPS on a loopback port
 * the kernel picks. One thread accepts connections and starts a worker for each; a worker reads a
 * single request, records it, asks the handler for a response, writes that and closes. The mutex
 * m_ guards the recorded requests and the open descriptors, which the destructor needs to unblock
 * workers before joining them. Plain listeners on the same kind of port serve tests where no
 * connection should arrive.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>

namespace testing_support {
namespace {

// Reports the oldest error in the calling thread's OpenSSL queue, and takes it off the queue.
[[noreturn]] void fail(const std::string& what) {
  char buf[256] = "";
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("test PKI: " + what + ": " + buf);
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("key");
  return key;
}

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. X509_add_ext stores a copy, so the extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) fail("extension");
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA; otherwise the result is a server certificate signed with
// issuer_key. The public key and subject must be set before the extensions and the issuer name,
// which read them.
X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which tolerates small clock differences, until two days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (!issuer) {
    add_ext(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, cert, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field set above.
  if (!X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256())) fail("sign");
  return cert;
}

void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test PKI: cannot write " + path);
  // Writes the certificate if there is one, otherwise the key, unencrypted so that loading it
  // needs no passphrase.
  const bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  if (!ok) fail("write " + path);
}

int listen_loopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // Binding to port 0 made the kernel choose a free port; getsockname tells which.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

TestPki TestPki::make(const std::string& dir) {
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, "Brisquel Test CA", nullptr, nullptr, 1);
  EVP_PKEY* key = new_key();
  X509* cert = new_cert(key, "127.0.0.1", ca, ca_key, 2);
  TestPki pki{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  write_pem(pki.ca_file, ca, nullptr);
  write_pem(pki.cert_file, cert, nullptr);
  write_pem(pki.key_file, nullptr, key);
  // The PEM files now hold everything needed, so the objects can go.
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
  return pki;
}

struct HttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  std::mutex m;
  std::condition_variable cv;  // wakes delayed answers when the server stops
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpsServer::HttpsServer(const TestPki& pki, Handler handler)
    : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
  // A client that hangs up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx || SSL_CTX_use_certificate_file(tls_->ctx, pki.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->ctx, pki.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    fail("server context");
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  listen_fd_ = listen_loopback(&port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  stopping_ = true;
  tls_->cv.notify_all();
  // Once the acceptor has ended, workers_ can no longer grow and is iterated without a lock.
  acceptor_.join();
  {
    std::lock_guard lock(m_);
    // Shutting a socket down ends a worker's blocking read or write, while closing stays with the
    // worker. The lock is released before the joins because finishing workers need it.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : workers_) t.join();
  ::close(listen_fd_);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpsServer::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

void HttpsServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the worker is stored, so the descriptor is listed before that worker can remove
    // it.
    std::lock_guard lock(m_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  // Every way out of this function ends here. Removing and closing the descriptor under one lock
  // keeps the destructor from shutting down a number already reused by another connection.
  auto finish = [&] {
    SSL_free(ssl);
    std::lock_guard lock(m_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  };
  if (SSL_accept(ssl) != 1) {
    finish();
    return;
  }
  // The request: headers up to the blank line, then Content-Length bytes.
  std::string in;
  char buf[16384];
  size_t head_end = std::string::npos;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) {
      finish();
      return;
    }
    in.append(buf, static_cast<size_t>(n));
  }
  HttpRequest req;
  {
    const std::string head = in.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
    // position 4.
    const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (line_end != std::string::npos) {
      const size_t next = head.find("\r\n", line_end + 2);
      // line_end points at the line break before this header, hence the 2 skipped. The last header
      // has no break after it and runs to the end of head.
      const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Lower case makes lookups such as "content-length" independent of the client's spelling.
        // A repeated header keeps its last value.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        req.headers[name] = line.substr(v);
      }
      line_end = next;
    }
  }
  // Body bytes may have arrived along with the headers. With a length of 10 and 4 bytes already
  // here, the loop below reads on for the other 6; a connection that ends early leaves the body
  // short.
  req.body = in.substr(head_end + 4);
  const auto length = req.headers.find("content-length");
  const size_t want = length == req.headers.end() ? 0 : std::stoul(length->second);
  while (req.body.size() < want) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    req.body.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(m_);
    // Recorded before the handler runs, so a client that has its answer will find its request in
    // requests().
    requests_.push_back(req);
  }

  // Runs on the worker's thread without m_ held: handlers for parallel connections can overlap and
  // must guard what they share.
  const HttpResponse res = handler_(req);
  if (res.delay.count() > 0) {
    std::unique_lock lock(tls_->m);
    tls_->cv.wait_for(lock, res.delay, [this] { return stopping_.load(); });
  }
  // A HEAD answer also announces this size, though no body follows.
  const std::uint64_t size = res.stream_fill ? res.stream_size : res.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
  head += "Content-Type: " + res.content_type + "\r\nConnection: close\r\n";
  if (res.send_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
  for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  bool ok = !stopping_ && SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
  if (ok && req.method != "HEAD") {
    if (res.stream_fill) {
      std::vector<char> chunk(256 * 1024);
      for (std::uint64_t off = 0; ok && off < size && !stopping_;) {
        // A stream of 600000 bytes goes out as 262144, 262144 and 75712, so memory use stays at
        // one chunk whatever the size.
        const size_t n = static_cast<size_t>(std::min<std::uint64_t>(chunk.size(), size - off));
        res.stream_fill(off, chunk.data(), n);
        ok = SSL_write(ssl, chunk.data(), static_cast<int>(n)) > 0;
        off += n;
      }
    } else if (!res.body.empty()) {
      ok = SSL_write(ssl, res.body.data(), static_cast<int>(res.body.size())) > 0;
    }
  }
  // Tells the client that the data ended properly; OpenSSL forbids this call after a fatal write
  // error.
  if (ok) SSL_shutdown(ssl);
  finish();
}

PlainListener::PlainListener() { fd_ = listen_loopback(&port_); }

PlainListener::~PlainListener() { ::close(fd_); }

// The kernel completes connections on a listening socket before anyone accepts them, so they wait
// in the queue. Each is accepted and closed here, so a later call counts just the newcomers.
int PlainListener::connections() {
  int count = 0;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) break;
    ::close(c);
    ++count;
  }
  return count;
}

// Takes a free port from the kernel and releases it at once, so connecting there is refused unless
// something else binds it meanwhile.
int closed_port() {
  int port = 0;
  const int fd = listen_loopback(&port);
  ::close(fd);
  return port;
}

}  // namespace testing_support
