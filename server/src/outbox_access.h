// Who may read the outbox. Its sign-in links and codes are credentials, so only someone on this
// machine talking to the server directly: never a web page (whatever site it comes from, the
// user's browser would carry its request to a loopback address), never a request a proxy on this
// machine forwarded from elsewhere.
#pragma once

#include <string_view>

#include "http.h"

namespace kinnest {

// Whether `host` (a Host header, with or without port) names this machine's loopback interface.
bool isLoopbackHost(std::string_view host);

bool outboxReadable(const HttpRequest& req);

}  // namespace kinnest
