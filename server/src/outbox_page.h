// The local outbox as a page a person reads in a browser: newest mail first, each sign-in link and
// code easy to copy. The page carries no mail itself; its script asks /_outbox for them with the
// outbox token, which it reads from the address's #token= part (never sent to the server) or from
// a box on the page.
#pragma once

#include <optional>
#include <string>

#include "http.h"

namespace kinnest {

// Whether a GET of /_outbox is a browser asking for a page (it prefers HTML and sends no token).
bool wantsOutboxPage(const HttpRequest& req);

// The page (/_outbox) or its script (/_outbox.js), for requests from this machine by a loopback
// name; nothing for anything else.
std::optional<HttpResponse> outboxPageResponse(const HttpRequest& req);

}  // namespace kinnest
