// Feed downloads against real HTTP servers on this machine, driven through the main loop. A test
// that needs a public host lets one of the two servers stand in for it.
#include "feed_download.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <map>
#include <optional>
#include <string>

namespace kinnest {
namespace {

const std::string kFeed = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260704\r\nSUMMARY:Sports day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// A server on 127.0.0.1 with the paths the tests ask for; it counts requests and notes whether
// any carried a cookie or credentials.
class TestHost {
 public:
  TestHost() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, &TestHost::handle, this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    GSList* uris = soup_server_get_uris(server_);
    port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~TestHost() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::uint16_t port() const { return port_; }
  int hits(const std::string& path) const {
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }
  bool saw_cookie_or_credentials = false;
  // Where /away redirects to.
  std::string away;

 private:
  static void reply(SoupServerMessage* msg, int status, const std::string& body = "") {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/calendar", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<TestHost*>(data);
    const std::string p = path;
    ++self->hits_[p];
    SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
    if (soup_message_headers_get_one(request, "Cookie") || soup_message_headers_get_one(request, "Authorization")) {
      self->saw_cookie_or_credentials = true;
    }
    SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
    auto redirect_to = [&](const std::string& location) {
      soup_message_headers_replace(response, "Location", location.c_str());
      reply(msg, 302);
    };
    if (p == "/feed") {
      reply(msg, 200, kFeed);
    } else if (p.starts_with("/redirect/")) {
      const int left = std::stoi(p.substr(10));
      redirect_to(left > 1 ? "/redirect/" + std::to_string(left - 1) : "/feed");
    } else if (p == "/cookie") {
      soup_message_headers_append(response, "Set-Cookie", "session=secret; Path=/");
      redirect_to("/feed");
    } else if (p == "/away") {
      redirect_to(self->away);
    } else if (p == "/auth") {
      soup_message_headers_replace(response, "WWW-Authenticate", "Basic realm=\"feeds\"");
      reply(msg, 401);
    } else if (p == "/large") {
      reply(msg, 200, std::string(kMaxFeedBytes + 1, 'x'));
    } else if (p == "/large-chunked") {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_message_headers_set_encoding(response, SOUP_ENCODING_CHUNKED);
      SoupMessageBody* body = soup_server_message_get_response_body(msg);
      const std::string chunk(1024 * 1024, 'y');
      for (int i = 0; i < 6; ++i) soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
      soup_message_body_complete(body);
    } else if (p == "/silent") {
      soup_server_message_pause(msg);
    } else {
      reply(msg, 404, "not found");
    }
  }

  SoupServer* server_;
  std::uint16_t port_ = 0;
  std::map<std::string, int> hits_;
};

// Runs one download to its end on this thread's main loop.
FeedResult download(const std::string& address, FeedDownloadOptions options = {}) {
  std::optional<FeedResult> result;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  download_feed(address, options, [&](FeedResult r) {
    result = std::move(r);
    g_main_loop_quit(loop);
  });
  if (!result) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return *result;
}

TEST(FeedDownloadTest, ReadsAFeedAndPassesTheHostsStatusThrough) {
  TestHost host;
  const FeedResult ok = download(host.url("/feed"));
  EXPECT_EQ(ok.failure, std::nullopt);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, kFeed);
  EXPECT_EQ(ok.content_type, "text/calendar");

  const FeedResult missing = download(host.url("/missing.ics"));
  EXPECT_EQ(missing.failure, std::nullopt);
  EXPECT_EQ(missing.status, 404);
}

TEST(FeedDownloadTest, FollowsFiveRedirectsAndNoMore) {
  TestHost host;
  const FeedResult five = download(host.url("/redirect/5"));
  EXPECT_EQ(five.failure, std::nullopt);
  EXPECT_EQ(five.body, kFeed);
  const FeedResult six = download(host.url("/redirect/6"));
  EXPECT_EQ(six.failure, "The feed redirected more than 5 times");
  EXPECT_EQ(host.hits("/feed"), 1);  // the sixth redirect was not followed
}

TEST(FeedDownloadTest, APublicHostCannotRedirectInward) {
  TestHost outside;  // stands in for a host with a public address
  TestHost inside;
  FeedDownloadOptions options;
  options.classify = [&](std::string_view ip, std::uint16_t port) {
    return port == outside.port() ? NetworkKind::kPublic : classify_address(ip);
  };
  outside.away = inside.url("/feed");
  const FeedResult refused = download(outside.url("/away"), options);
  EXPECT_EQ(refused.failure, "The feed's host redirected to a local or private network address");
  EXPECT_EQ(inside.hits("/feed"), 0);

  // The same redirect between two hosts of this machine is the user's own business.
  const FeedResult allowed = download(outside.url("/away"));
  EXPECT_EQ(allowed.failure, std::nullopt);
  EXPECT_EQ(allowed.body, kFeed);
  EXPECT_EQ(inside.hits("/feed"), 1);
}

TEST(FeedDownloadTest, SendsNoCookiesAndNoCredentials) {
  TestHost host;
  EXPECT_EQ(download(host.url("/cookie")).status, 200);
  const FeedResult auth = download(host.url("/auth"));
  EXPECT_EQ(auth.failure, std::nullopt);
  EXPECT_EQ(auth.status, 401);
  EXPECT_EQ(host.hits("/auth"), 1);
  EXPECT_FALSE(host.saw_cookie_or_credentials);
}

TEST(FeedDownloadTest, StopsAtFiveMebibytes) {
  TestHost host;
  for (const char* path : {"/large", "/large-chunked"}) {
    const FeedResult result = download(host.url(path));
    EXPECT_EQ(result.failure, "The feed is larger than 5 MiB") << path;
    EXPECT_TRUE(result.body.size() <= kMaxFeedBytes) << path;
  }
}

TEST(FeedDownloadTest, GivesUpOnAHostThatNeverAnswers) {
  TestHost host;
  FeedDownloadOptions options;
  options.timeout_seconds = 2;
  const gint64 started = g_get_monotonic_time();
  const FeedResult result = download(host.url("/silent"), options);
  EXPECT_EQ(result.failure, "The feed did not arrive within 2 seconds");
  EXPECT_GE(g_get_monotonic_time() - started, 2 * G_USEC_PER_SEC);
}

TEST(FeedDownloadTest, RefusesOtherSchemesAtOnce) {
  EXPECT_EQ(download("ftp://127.0.0.1/a.ics").failure, "Only http, https and webcal addresses can be imported");
  EXPECT_EQ(download("http://me:pw@127.0.0.1/a.ics").failure,
            "Feed addresses with a user name or password are not supported");
}

}  // namespace
}  // namespace kinnest
