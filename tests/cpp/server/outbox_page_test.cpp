/*
 * Checks who is given the HTML page at /_outbox and who keeps getting JSON, and what the page and
 * its script may contain. wantsOutboxPage decides from the request's headers; outboxPageResponse
 * also looks at the connection and the Host header, and answers nothing when it declines.
 */
#include "outbox_page.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

// Header names are given in lower case, the form in which the code under test finds them here.
HttpRequest get(const std::string& path, std::map<std::string, std::string> headers,
                bool loopback = true) {
  HttpRequest req;
  req.method = "GET";
  req.path = path;
  req.headers = std::move(headers);
  req.from_loopback = loopback;
  return req;
}

constexpr const char* kBrowserAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

TEST(OutboxPage, ABrowserGetsThePageAndScriptsKeepTheJson) {
  // Only an Accept that names text/html counts. The bare wildcard doesn't, though the browser's
  // own list ends with one.
  EXPECT_TRUE(wantsOutboxPage(get("/_outbox", {{"accept", kBrowserAccept}})));
  EXPECT_FALSE(wantsOutboxPage(get("/_outbox", {{"accept", "*/*"}})));
  EXPECT_FALSE(wantsOutboxPage(get("/_outbox", {})));
  EXPECT_FALSE(wantsOutboxPage(get("/_outbox", {{"accept", "application/json"}})));
  // The page's own read sends the token: it gets the mails, not the page again.
  EXPECT_FALSE(wantsOutboxPage(
      get("/_outbox", {{"accept", kBrowserAccept}, {"authorization", "Bearer t"}})));
}

TEST(OutboxPage, ServedOnlyToThisMachineByALoopbackName) {
  const auto page = outboxPageResponse(
      get("/_outbox", {{"accept", kBrowserAccept}, {"host", "127.0.0.1:54321"}}));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Kinnest outbox"), std::string::npos);
  // The page holds no mail; its script reads them with the token.
  EXPECT_EQ(page->body.find("@"), std::string::npos);
  // Stays false when the header is absent, so a missing policy fails like a wrong one.
  bool policy = false;
  for (const auto& [name, value] : page->headers) {
    if (name == "Content-Security-Policy") {
      policy = value.find("script-src 'self'") != std::string::npos &&
               value.find("frame-ancestors 'none'") != std::string::npos;
    }
  }
  EXPECT_TRUE(policy);

  // The script is asked for without an Accept header and must still be served.
  const auto script = outboxPageResponse(get("/_outbox.js", {{"host", "localhost:54321"}}));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_NE(script->body.find("textContent"), std::string::npos);
  EXPECT_EQ(script->body.find("innerHTML"), std::string::npos);

  // Each refusal changes one thing: the connection, then the Host name, then the Accept header. A
  // loopback connection alone is not enough.
  EXPECT_FALSE(outboxPageResponse(
      get("/_outbox", {{"accept", kBrowserAccept}, {"host", "127.0.0.1:54321"}}, false)));
  EXPECT_FALSE(outboxPageResponse(
      get("/_outbox", {{"accept", kBrowserAccept}, {"host", "evil.example:54321"}})));
  EXPECT_FALSE(outboxPageResponse(get("/_outbox", {{"accept", "*/*"}, {"host", "127.0.0.1"}})));
}

}  // namespace
}  // namespace kinnest
