// The server's view of an HTTP exchange, independent of libsoup.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form.h"

namespace kinnest {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string raw_query;
  QueryParams query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  bool from_loopback = false;
  std::string client_address;  // the peer's IP address as text
  // Looks the name up as given, so callers must pass it in lower case; the value is returned as a
  // copy.
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // A list, so one name can occur more than once, in the order added.
  std::vector<std::pair<std::string, std::string>> headers;
};

using Respond = std::function<void(HttpResponse)>;

// Leaves content_type at its JSON default. dump() throws when a string in body is not valid UTF-8.
inline HttpResponse jsonResponse(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

}  // namespace kinnest
