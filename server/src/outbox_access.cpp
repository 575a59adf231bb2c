/*
 * Decides who may read the outbox and which mails leave it when it grows too large. Reading takes
 * a loopback connection, the bearer token, a loopback Host and no sign of a browser page or a
 * proxy. The overflow choice works on sizes and times alone and returns indices for the caller to
 * erase.
 */
#include "outbox_access.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "crypto.h"

namespace kinnest {

bool isLoopbackHost(std::string_view host) {
  std::string h(host);
  std::transform(h.begin(), h.end(), h.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // For "[::1]:8080" the rest is ":8080" and the host between the brackets is "::1".
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = h.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    return h.substr(1, close - 1) == "::1";
  }
  // Cuts at the first colon, so "localhost:8080" becomes "localhost", while an unbracketed "::1"
  // becomes empty and is refused.
  if (const size_t colon = h.find(':'); colon != std::string::npos) h.resize(colon);
  if (h == "localhost") return true;
  // 127.0.0.0/8 in dotted form.
  if (h.rfind("127.", 0) != 0) return false;
  int parts = 0;
  size_t start = 0;
  // With <=, a trailing dot yields one more, empty part, so "127.0.0.1." is refused. The length
  // and digit tests come before stoi, which therefore cannot throw.
  while (start <= h.size()) {
    size_t end = h.find('.', start);
    if (end == std::string::npos) end = h.size();
    const std::string part = h.substr(start, end - start);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(part) > 255) {
      return false;
    }
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

bool outboxReadable(const HttpRequest& req, const std::string& token) {
  // An empty token refuses everyone; without this test, "Bearer " followed by nothing would match
  // it.
  if (token.empty() || !req.from_loopback) return false;
  const std::string auth = req.header("authorization").value_or("");
  if (auth.rfind("Bearer ", 0) != 0 || !constantTimeEquals(auth.substr(7), token)) return false;
  // A page's fetch names its origin; an address it reaches by rebinding a name of its own to
  // 127.0.0.1 shows in the Host header.
  if (req.header("origin")) return false;
  if (!isLoopbackHost(req.header("host").value_or(""))) return false;
  // These headers mean a proxy passed the request on, so the loopback peer is not the real client.
  for (const char* forwarded : {"forwarded", "x-forwarded-for", "x-real-ip"}) {
    if (req.header(forwarded)) return false;
  }
  return true;
}

std::vector<size_t> outboxOverflow(const std::vector<OutboxEntry>& entries, size_t max_bytes,
                                   int64_t now_ms, int64_t pending_ms) {
  size_t total = 0;
  for (const auto& e : entries) total += e.bytes;
  std::vector<bool> pending(entries.size(), false);
  std::set<std::string> seen;
  // Walks from newest to oldest, so entries must come oldest first. The address is marked as seen
  // even when its newest mail is too old, which keeps earlier ones from counting as pending.
  for (size_t i = entries.size(); i-- > 0;) {
    const OutboxEntry& e = entries[i];
    if (!e.sign_in) continue;
    // Only the newest sign-in mail to an address carries a code that still works.
    if (seen.insert(e.to).second && now_ms - e.created_ms < pending_ms) pending[i] = true;
  }
  std::vector<bool> dropped(entries.size(), false);
  // The first pass spares pending sign-in mails, the second does not. With a bound of 1000 and
  // sizes 400 (pending), 500 and 400, only index 1 goes, leaving 800.
  for (bool last_resort : {false, true}) {
    for (size_t i = 0; i < entries.size() && total > max_bytes; ++i) {
      if (dropped[i] || (pending[i] && !last_resort)) continue;
      dropped[i] = true;
      total -= entries[i].bytes;
    }
  }
  std::vector<size_t> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (dropped[i]) out.push_back(i);
  }
  return out;
}

}  // namespace kinnest
