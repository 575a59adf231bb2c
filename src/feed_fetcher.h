// Downloads calendar feeds for the page, which cannot read most calendar hosts itself: they send no
// cross-origin headers. The page asks with GET kinnest://app/desktop/feed?url=<address>; the answer
// carries the host's status and body, or status 502 with the Kinnest-Feed-Failure header and the
// reason as text. Each download has its own libsoup session, without cookies or stored credentials,
// so nothing of one download (connections included) reaches another. The rules are in feed_rules.h.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "feed_rules.h"
#include "gobject_ptr.h"

namespace kinnest {

struct FeedSettings {
  unsigned timeout_seconds = kFeedTimeoutSeconds;
  // Certificates trusted instead of the system's (test build only: the tests' own HTTPS host).
  std::string ca_file;
};

class FeedFetcher {
 public:
  explicit FeedFetcher(const FeedSettings& settings);
  ~FeedFetcher();
  FeedFetcher(FeedFetcher&& other) noexcept;
  FeedFetcher(const FeedFetcher&) = delete;
  FeedFetcher& operator=(const FeedFetcher&) = delete;

  // Starts the download the request asks for and finishes the request when it ends; returns at once.
  void answer(WebKitURISchemeRequest* request) const;

 private:
  unsigned timeout_seconds_;
  GObjectPtr<GTlsDatabase> tls_;  // null for the system's trust
};

}  // namespace kinnest
