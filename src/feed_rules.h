// What the shell's feed download may do, as pure rules: which addresses it fetches, which network
// addresses a download may reach, how many redirects it follows and how much it reads. The page in
// the desktop window asks for a feed with GET kinnest://app/desktop/feed?url=<address>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kinnest {

inline constexpr std::string_view kFeedRequestPath = "/desktop/feed";
// Set on an answer that carries the shell's own failure text instead of the host's answer.
inline constexpr const char* kFeedFailureHeader = "Kinnest-Feed-Failure";
inline constexpr std::uint64_t kMaxFeedBytes = 5 * 1024 * 1024;
inline constexpr int kMaxFeedRedirects = 5;
inline constexpr unsigned kFeedTimeoutSeconds = 30;

enum class FeedFailure {
  kBadAddress,        // not an absolute http, https or webcal address
  kCredentials,       // an address with a user name or password
  kTooManyRedirects,
  kRedirectInward,    // a public host sent the download to a loopback, link-local or private address
  kTooLarge,
  kTimedOut,
};

// The reason the page shows after "Couldn't import feed: " (no final full stop).
std::string feed_failure_reason(FeedFailure failure, unsigned timeout_seconds = kFeedTimeoutSeconds);

struct FeedAddress {
  std::string uri;  // set when the address may be downloaded
  std::optional<FeedFailure> failure;
};

// The address to download: http and https as given, webcal as https; anything else, or one with
// a user name or password, is refused. The scheme is matched without regard to case.
FeedAddress feed_download_address(std::string_view address);

// The "url" parameter of the page's request (its query without the "?"), percent-decoded.
std::optional<std::string> feed_address_from_query(std::string_view query);

enum class NetworkKind {
  kPublic,
  kPrivate,    // RFC 1918, shared address space, unique local, multicast and reserved ranges
  kLoopback,   // also the unspecified address, which reaches this machine
  kLinkLocal,
  kUnreadable, // not an IPv4 or IPv6 address in text form
};

// What kind of network an IP address (as text, an IPv6 zone allowed) belongs to. IPv4 addresses
// written inside IPv6 ones (mapped, compatible, NAT64, 6to4) are judged by the IPv4 address.
NetworkKind classify_address(std::string_view ip);

// Whether a download whose first connection went to a `first` address may connect to a `next`
// one: never from a public host inward. What the user typed is theirs to reach.
bool connection_allowed(NetworkKind first, NetworkKind next);

// A status whose Location the download follows.
bool is_followed_redirect(int status);

// Whether the download, having followed `followed` redirects, may follow one more.
bool may_follow_redirect(int followed);

// Whether `bytes` of body (or a declared Content-Length) is more than a feed may have.
bool exceeds_feed_size(std::uint64_t bytes);

}  // namespace kinnest
