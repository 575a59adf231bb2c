// Who may read the outbox. Its sign-in links and codes are credentials, so only the OS user who
// runs the server: the request carries the token from the server's owner-only token file, and it
// comes from this machine directly: never from a web page (whatever site it comes from, the
// user's browser would carry its request to a loopback address), never through a proxy on this
// machine forwarding from elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http.h"

namespace kinnest {

// Whether `host` (a Host header, with or without port) names this machine's loopback interface.
bool isLoopbackHost(std::string_view host);

// `token` is the one in the server's token file; empty means nobody may read the outbox.
bool outboxReadable(const HttpRequest& req, const std::string& token);

// One kept mail as the outbox's size bound sees it.
struct OutboxEntry {
  bool sign_in = false;
  std::string to;
  size_t bytes = 0;
  int64_t created_ms = 0;
};

// Which entries (indexes into `entries`, oldest first) to drop so that the rest fit `max_bytes`.
// A sign-in mail whose code may still be used (the newest to its address, younger than
// `pending_ms`) is dropped only when nothing else is left to drop.
std::vector<size_t> outboxOverflow(const std::vector<OutboxEntry>& entries, size_t max_bytes,
                                   int64_t now_ms, int64_t pending_ms);

}  // namespace kinnest
