// The update query and the verified download against a local HTTPS server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "update/check.h"
#include "update/config.h"
#include "update/download.h"
#include "update/files.h"
#include "update/net.h"
#include "update_fixture.h"

namespace {

using namespace update_test;
using testing_support::list_dir;
using testing_support::read_all;
using testing_support::write_all;

// Drives the update query and the verified download over real TLS connections to a server on this
// machine, whose answers each test supplies as a handler. The service object also sets the CA and
// proxy variables, so it has to exist before the client call that relies on them. A failed query
// comes back as a result with an error text, while a failed download throws, and fetch turns that
// into a record the tests can compare. The short time-outs here keep the failing cases quick and
// are what the delayed reply is measured against.
update::NetOptions quick() {
  update::NetOptions o;
  o.connect_timeout = std::chrono::milliseconds(2000);
  o.answer_timeout = std::chrono::milliseconds(1000);
  return o;
}

// ------------------------------------------------------------------ query

TEST(Query, PostsTheVersionAsJson) {
  LocalService svc([](const HttpRequest&) { return json_reply(200, R"({"update_available": false})"); });
  const update::QueryResult r = update::query_update_service(svc.url("/check"), quick());
  ASSERT_TRUE(r.reply) << r.error;
  EXPECT_EQ(r.status, 200);
  const auto seen = svc.server().requests();
  // Fatal, because the lines below index the first request. It also shows that the query was sent
  // once, without a retry.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/check");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  // Compares parsed values, so spacing in the body does not matter, but an extra field would fail.
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), (nlohmann::json{{"version", update::APP_VERSION()}}));
}

TEST(Query, OutcomeTable) {
  using update::CheckOutcome;
  struct Case {
    const char* name;
    HttpResponse response;
    CheckOutcome expected;
  };
  HttpResponse html = json_reply(200, "<html><body>Service unavailable</body></html>");
  // Status 200 alone is not enough: a page from a proxy or a broken host has no JSON reply and
  // must count as failed.
  html.content_type = "text/html";
  HttpResponse slow = json_reply(200, R"({"update_available": true})");
  // Four seconds against the one-second answer limit. The body carries an offer, so the case would
  // come out as offered if the client waited for it.
  slow.delay = std::chrono::milliseconds(4000);
  const std::vector<Case> cases = {
      {"html", html, CheckOutcome::failed},
      {"empty body", json_reply(200, ""), CheckOutcome::failed},
      {"array", json_reply(200, "[]"), CheckOutcome::failed},
      {"500 with an offer", json_reply(500, R"({"update_available": true})"), CheckOutcome::failed},
      {"time-out", slow, CheckOutcome::failed},
      {"200 without an offer", json_reply(200, R"({"update_available": false})"), CheckOutcome::up_to_date},
      {"200 with an offer", json_reply(200, R"({"update_available": true, "latest_version": "9"})"),
       CheckOutcome::offered},
  };
  for (const Case& c : cases) {
    // A fresh server for each row. The handler refers to the row, which outlives the server
    // because both belong to the same pass of the loop.
    LocalService svc([&c](const HttpRequest&) { return c.response; });
    const update::QueryResult r = update::query_update_service(svc.url("/check"), quick());
    EXPECT_EQ(update::decide(r), c.expected) << c.name << ": " << r.error;
  }
  // 500 with a JSON body comes back as it is; only the outcome calls it failed.
  LocalService svc([](const HttpRequest&) { return json_reply(500, R"({"update_available": true})"); });
  const update::QueryResult r = update::query_update_service(svc.url("/check"), quick());
  EXPECT_EQ(r.status, 500);
  ASSERT_TRUE(r.reply);
  EXPECT_TRUE((*r.reply)["update_available"].get<bool>());
}

TEST(Query, UnreachableWrongCaAndReservedNamesFail) {
  {
    // No LocalService exists in this block to set it, and a proxy from the environment would
    // otherwise be asked in place of the closed port.
    ScopedEnv no_proxy("no_proxy", "127.0.0.1");
    const auto r = update::query_update_service(
        "https://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/check", quick());
    EXPECT_FALSE(r.reply);
    EXPECT_FALSE(r.error.empty());
  }
  {
    LocalService svc([](const HttpRequest&) { return json_reply(200, R"({"update_available": true})"); });
    // The client trusts another CA: the server's certificate is refused.
    TempDir other;
    const TestPki stranger = TestPki::make(other.path());
    // Declared after the service, so it overrides the CA the service has set and goes away before
    // it.
    ScopedEnv bundle("CURL_CA_BUNDLE", stranger.ca_file.c_str());
    const auto r = update::query_update_service(svc.url("/check"), quick());
    EXPECT_FALSE(r.reply);
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
    // SSL_CERT_FILE serves when CURL_CA_BUNDLE is not set.
    ScopedEnv unset("CURL_CA_BUNDLE", nullptr);
    ScopedEnv file("SSL_CERT_FILE", svc.pki().ca_file.c_str());
    // The same server now answers, so the refusal above was due to the CA alone and not to the
    // address or the handler.
    EXPECT_TRUE(update::query_update_service(svc.url("/check"), quick()).reply);
  }
  // The built-in address lies under .invalid. The user should get a message saying that there is
  // no update service, not a bare name-lookup error.
  const auto r = update::query_update_service(std::string(update::kDefaultUpdateEndpoint), quick());
  EXPECT_FALSE(r.reply);
  EXPECT_NE(r.error.find("no update service"), std::string::npos) << r.error;
}

TEST(Query, ReplyOverTheCapFails) {
  LocalService svc([](const HttpRequest&) {
    // The padding is 2 << 20, or 2,097,152 characters, inside an otherwise valid reply with status
    // 200, so only its size can make the query fail.
    return json_reply(200, R"({"update_available": false, "pad": ")" + std::string(2 << 20, 'x') + "\"}");
  });
  const auto r = update::query_update_service(svc.url("/check"), quick());
  EXPECT_FALSE(r.reply);
  EXPECT_NE(r.error.find("larger"), std::string::npos) << r.error;
}

// --------------------------------------------------------------- download

struct Download {
  // Progress values in the order they were reported.
  std::vector<double> fractions;
  std::string error;
  bool ok = false;
};

// Runs one download and records success, error text and progress, so that a test can check a
// failure without its own try block. The kind of exception is lost here, which is why the cancel
// test calls the download directly.
Download fetch(const std::string& url, const std::string& digest, const std::string& dest,
               const std::atomic<bool>* cancel = nullptr) {
  Download d;
  try {
    update::download_verified(url, digest, dest, [&](double f) { d.fractions.push_back(f); }, cancel, quick());
    d.ok = true;
  } catch (const std::exception& e) {
    d.error = e.what();
  }
  return d;
}

std::string payload(size_t n) {
  std::string s(n, '\0');
  // 131 is odd, so the bytes run through all 256 values before repeating: 7, 138, 13 and so on.
  // Zero bytes and line breaks are among them, which would expose any handling of the body as
  // text.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

TEST(Download, WithAndWithoutLengthVerifiedAndPlaced) {
  // Three MiB, enough to arrive in many pieces, so that progress is reported more than twice when
  // the length is known.
  const std::string body = payload(3 << 20);
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with length" : "without length");
    LocalService svc([&](const HttpRequest&) {
      HttpResponse r = json_reply(200, body);
      r.content_type = "application/octet-stream";
      r.send_length = with_length;
      return r;
    });
    TempDir dir;
    // An older file at the destination must not block the download, and the new content has to
    // replace it completely.
    write_all(dir / "app.bin", "an older download");
    const Download d = fetch(svc.url("/files/app.bin"), sha256_hex(body), dir / "app.bin");
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(read_all(dir / "app.bin"), body);
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"app.bin"}));  // no temporary file left
    // Fatal, since back() on an empty list is undefined.
    ASSERT_FALSE(d.fractions.empty());
    EXPECT_EQ(d.fractions.back(), 1.0);
    if (with_length) {
      EXPECT_GT(d.fractions.size(), 2u);
      // Equal neighbours are allowed, but progress may never go backwards.
      for (size_t i = 1; i < d.fractions.size(); ++i) EXPECT_GE(d.fractions[i], d.fractions[i - 1]);
    } else {
      EXPECT_EQ(d.fractions.size(), 1u);  // no intermediate progress without a length
    }
  }
}

TEST(Download, ErrorStatusMissingOrWrongDigestLeaveNothing) {
  const std::string body = payload(100000);
  LocalService svc([&](const HttpRequest& req) {
    if (req.path == "/missing") return json_reply(404, "not here");
    HttpResponse r = json_reply(200, body);
    r.content_type = "application/octet-stream";
    return r;
  });
  const struct {
    const char* name;
    // Part of the expected message. It tells the failures apart, so a row cannot pass because of
    // some other error.
    std::string path, digest, error_part;
  } cases[] = {
      {"404", "/missing", sha256_hex(body), "status 404"},
      {"wrong digest", "/file", sha256_hex(body + "x"), "does not match"},
      {"missing digest", "/file", "", "no valid SHA-256"},
      {"not a digest", "/file", "md5:abc", "no valid SHA-256"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Also has to be gone after a failure, as the empty listing below demands: a caller must not
    // find an old file under the name of a download that failed.
    write_all(dir / "app.bin", "an older download");
    const Download d = fetch(svc.url(c.path), c.digest, dir / "app.bin");
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_NE(d.error.find(c.error_part), std::string::npos) << c.name << ": " << d.error;
    EXPECT_TRUE(list_dir(dir.path()).empty()) << c.name;
  }
  // An upper-case digest is the same digest.
  TempDir dir;
  std::string upper = sha256_hex(body);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(fetch(svc.url("/file"), upper, dir / "a.bin").ok);
}

TEST(Download, RedirectToHttpIsRefusedAndHttpsRedirectFollowed) {
  // A listener without TLS that counts connections, so the test can prove that nothing was even
  // attempted there.
  testing_support::PlainListener plain;
  const std::string body = payload(1000);
  LocalService svc([&](const HttpRequest& req) {
    HttpResponse r;
    if (req.path == "/to-http") {
      r.status = 302;
      r.headers = {{"Location", "http://127.0.0.1:" + std::to_string(plain.port()) + "/file"}};
    } else if (req.path == "/to-https") {
      r.status = 301;
      // A relative target resolves against the address it came from and therefore stays on https.
      r.headers = {{"Location", "/file"}};
    } else {
      r.body = body;
    }
    return r;
  });
  TempDir dir;
  // The digest is the right one, so the refusal can only be about the redirect.
  const Download refused = fetch(svc.url("/to-http"), sha256_hex(body), dir / "a.bin");
  EXPECT_FALSE(refused.ok);
  // Checks that the client gave up before connecting; a refusal after the request was sent would
  // already have left TLS.
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_TRUE(list_dir(dir.path()).empty());
  const Download followed = fetch(svc.url("/to-https"), sha256_hex(body), dir / "a.bin");
  EXPECT_TRUE(followed.ok) << followed.error;
  // A plain-http address is refused outright as well.
  EXPECT_FALSE(fetch("http://127.0.0.1:" + std::to_string(plain.port()) + "/file", sha256_hex(body), dir / "b.bin").ok);
  EXPECT_EQ(plain.connections(), 0);
}

TEST(Download, CancelStopsAndCleansUp) {
  LocalService svc([](const HttpRequest&) {
    HttpResponse r;
    // 1 << 30 bytes, one GiB, filled in piece by piece as it is sent, so the transfer is still
    // running when the cancel comes.
    r.stream_size = std::uint64_t{1} << 30;
    r.stream_fill = [](std::uint64_t, char* b, size_t n) { std::memset(b, 'x', n); };
    return r;
  });
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::string error;
  std::atomic<bool> cancelled{false};
  // The worker uses the locals above by reference, so it must be joined before they are read or
  // destroyed; error is a plain string and relies on that.
  std::thread worker([&] {
    try {
      // The digest has to be well formed, or the download would be refused before it starts. Its
      // value does not matter, because a cancelled transfer never reaches the comparison.
      update::download_verified(svc.url("/big"), std::string(64, 'a'), dir / "big.bin",
                                [&](double f) {
                                  // 0.001 of one GiB is about 1.07 million bytes, so part of the
                                  // file has already arrived and there is something to clean up.
                                  if (f > 0.001) cancel = true;
                                },
                                &cancel, quick());
    } catch (const update::Cancelled&) {
      // Kept apart from the general handler below, so an ordinary failure cannot pass for a
      // cancellation.
      cancelled = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_TRUE(cancelled) << error;
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(ProgressThrottle, AtMostOncePerIntervalCompletionAlwaysPasses) {
  using namespace std::chrono;
  update::ProgressThrottle t(milliseconds(50));
  // The time is handed in as an argument, so the test needs no sleeping and cannot fail on a slow
  // machine.
  const auto t0 = steady_clock::now();
  EXPECT_TRUE(t.should_report(0.1, t0));
  EXPECT_FALSE(t.should_report(0.2, t0 + milliseconds(10)));
  EXPECT_FALSE(t.should_report(0.3, t0 + milliseconds(49)));
  // Measured from the last report that passed, at 0 ms. If the refused calls at 10 and 49 ms moved
  // that mark, only 1 ms would have gone by here.
  EXPECT_TRUE(t.should_report(0.4, t0 + milliseconds(50)));
  // Completion passes just 1 ms after the previous report, because the last step must not be
  // swallowed.
  EXPECT_TRUE(t.should_report(1.0, t0 + milliseconds(51)));
  // Completion is reported once: 149 ms have passed since the last report, far over the interval,
  // and the repeat is still refused.
  EXPECT_FALSE(t.should_report(1.0, t0 + milliseconds(200)));
}

}  // namespace
