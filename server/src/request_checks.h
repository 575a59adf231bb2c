// Checks of a request's framing and text before anything else reads it.
#pragma once

#include <string_view>

namespace kinnest {

// Whether the Content-Length header values of a request (all of them, joined with commas as
// repeated headers are) agree on one length. Two different lengths leave it open where the body
// ends, which a proxy in front and this server could read differently.
bool contentLengthConsistent(std::string_view values);

// Whether every %XX escape of a query string is complete and the text it decodes to is UTF-8
// without NUL characters (which no database text can hold).
bool validPercentEncodedUtf8(std::string_view raw);

}  // namespace kinnest
