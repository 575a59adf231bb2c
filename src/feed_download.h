// One calendar feed download with libsoup, by the rules of feed_rules.h: GET only, its own session
// (no cookies, no stored credentials, no connection shared with another download), redirects
// followed one checked step at a time, the address of every connection judged before anything is
// sent over it, at most kMaxFeedBytes read, given up after the time limit.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "feed_rules.h"

namespace kinnest {

struct FeedResult {
  // The host's status, content type and body; meaningless when `failure` is set.
  int status = 0;
  std::string content_type;
  std::string body;
  // Why nothing of the host's answer can be passed on, in the words the page shows.
  std::optional<std::string> failure;
};

struct FeedDownloadOptions {
  unsigned timeout_seconds = kFeedTimeoutSeconds;
  // Certificates trusted instead of the system's; not owned, null for the system's trust.
  GTlsDatabase* tls = nullptr;
  // The kind of network a connection reached; classify_address of the address unless a test
  // stands in for a public host on this machine.
  std::function<NetworkKind(std::string_view ip, std::uint16_t port)> classify;
};

// Downloads `address` (as the page gave it) on the thread's default main context and calls `done`
// once, when the download ends; an address the rules refuse is answered before this returns.
void download_feed(std::string_view address, const FeedDownloadOptions& options,
                   std::function<void(FeedResult)> done);

}  // namespace kinnest
