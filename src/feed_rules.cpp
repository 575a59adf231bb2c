#include "feed_rules.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>

#include "asset_answer.h"

namespace kinnest {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

NetworkKind classify_ipv4(const std::uint8_t* a) {
  const auto [b0, b1] = std::pair{a[0], a[1]};
  if (b0 == 127 || b0 == 0) return NetworkKind::kLoopback;
  if (b0 == 169 && b1 == 254) return NetworkKind::kLinkLocal;
  if (b0 == 10 || (b0 == 172 && (b1 & 0xF0) == 16) || (b0 == 192 && b1 == 168)) {
    return NetworkKind::kPrivate;
  }
  if (b0 == 100 && (b1 & 0xC0) == 64) return NetworkKind::kPrivate;  // shared address space
  if (b0 == 192 && b1 == 0 && a[2] == 0) return NetworkKind::kPrivate;  // protocol assignments
  if (b0 == 198 && (b1 & 0xFE) == 18) return NetworkKind::kPrivate;     // benchmarking
  if (b0 >= 224) return NetworkKind::kPrivate;  // multicast, reserved, broadcast
  return NetworkKind::kPublic;
}

NetworkKind classify_ipv6(const std::array<std::uint8_t, 16>& a) {
  auto zero = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (a[i] != 0) return false;
    }
    return true;
  };
  if (zero(0, 15) && (a[15] == 1 || a[15] == 0)) return NetworkKind::kLoopback;  // ::1 and ::
  if (zero(0, 10) && a[10] == 0xFF && a[11] == 0xFF) return classify_ipv4(&a[12]);  // mapped
  if (zero(0, 12)) return classify_ipv4(&a[12]);  // IPv4-compatible
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xFF && a[3] == 0x9B && zero(4, 12)) {
    return classify_ipv4(&a[12]);  // NAT64
  }
  if (a[0] == 0x20 && a[1] == 0x02) return classify_ipv4(&a[2]);  // 6to4
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return NetworkKind::kLinkLocal;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return NetworkKind::kPrivate;  // site-local
  if ((a[0] & 0xFE) == 0xFC) return NetworkKind::kPrivate;                  // unique local
  if (a[0] == 0xFF) return NetworkKind::kPrivate;                           // multicast
  return NetworkKind::kPublic;
}

}  // namespace

std::string feed_failure_reason(FeedFailure failure, unsigned timeout_seconds) {
  switch (failure) {
    case FeedFailure::kBadAddress:
      return "Only http, https and webcal addresses can be imported";
    case FeedFailure::kCredentials:
      return "Feed addresses with a user name or password are not supported";
    case FeedFailure::kTooManyRedirects:
      return "The feed redirected more than " + std::to_string(kMaxFeedRedirects) + " times";
    case FeedFailure::kRedirectInward:
      return "The feed's host redirected to a local or private network address";
    case FeedFailure::kTooLarge:
      return "The feed is larger than " + std::to_string(kMaxFeedBytes / (1024 * 1024)) + " MiB";
    case FeedFailure::kTimedOut:
      return "The feed did not arrive within " + std::to_string(timeout_seconds) + " seconds";
  }
  return "The feed could not be downloaded";
}

FeedAddress feed_download_address(std::string_view address) {
  std::string rest;
  std::string scheme;
  for (std::string_view known : {"https://", "http://", "webcal://"}) {
    if (starts_with_ignoring_case(address, known)) {
      scheme = known == "webcal://" ? "https://" : std::string(known);
      rest = std::string(address.substr(known.size()));
      break;
    }
  }
  if (scheme.empty()) return {{}, FeedFailure::kBadAddress};
  const std::string_view authority =
      std::string_view(rest).substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty()) return {{}, FeedFailure::kBadAddress};
  if (authority.find('@') != std::string_view::npos) return {{}, FeedFailure::kCredentials};
  for (char c : address) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return {{}, FeedFailure::kBadAddress};
  }
  return {scheme + rest, std::nullopt};
}

std::optional<std::string> feed_address_from_query(std::string_view query) {
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.starts_with("url=")) return percent_decode_lossy(pair.substr(4));
  }
  return std::nullopt;
}

NetworkKind classify_address(std::string_view ip) {
  const std::string text(ip.substr(0, ip.find('%')));
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return classify_ipv4(bytes.data());
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return classify_ipv6(bytes);
  return NetworkKind::kUnreadable;
}

bool connection_allowed(NetworkKind first, NetworkKind next) {
  if (next == NetworkKind::kUnreadable) return false;
  return first != NetworkKind::kPublic || next == NetworkKind::kPublic;
}

bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool may_follow_redirect(int followed) { return followed < kMaxFeedRedirects; }

bool exceeds_feed_size(std::uint64_t bytes) { return bytes > kMaxFeedBytes; }

}  // namespace kinnest
