#include "server.h"

#include <malloc.h>

#include <algorithm>

#include "rate_limit.h"
#include "request_checks.h"

namespace kinnest {

namespace {

constexpr const char* kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD";
constexpr const char* kExposeHeaders =
    "X-Supabase-Api-Version, Content-Range, x-relay-error, x-sb-error-code, Preference-Applied";

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One request in flight: the message stays referenced until it is answered.
struct Exchange {
  GObjectPtr<SoupServerMessage> message;
  SoupServerMessage* msg = nullptr;  // message.get()
  bool in_handler = true;
  bool paused = false;
  bool answered = false;
  bool gone = false;
  // Declared after the message, so it is disconnected before the reference to it is given up.
  SignalConnection finished;
  std::string origin;
  std::string requested_headers;

  explicit Exchange(SoupServerMessage* m) : message(add_ref(m)), msg(m) {}
};

// The CORS headers every answer carries.
// Set once, before the server answers anything.
const Settings* g_cors_settings = nullptr;

std::vector<std::pair<std::string, std::string>> corsHeaderList(const std::string& origin,
                                                                const std::string& requested) {
  const CorsHeaders cors =
      corsFor(origin, requested, g_cors_settings->cors_origins, g_cors_settings->site_url);
  std::vector<std::pair<std::string, std::string>> out;
  if (!cors.allow_origin.empty()) {
    out = {{"Access-Control-Allow-Origin", cors.allow_origin},
           {"Access-Control-Allow-Headers", cors.allow_headers},
           {"Access-Control-Allow-Methods", kAllowMethods},
           {"Access-Control-Expose-Headers", kExposeHeaders},
           {"Access-Control-Max-Age", "86400"}};
  }
  out.emplace_back("Vary", "Origin");
  return out;
}

void applyResponse(Exchange& ex, const HttpResponse& response) {
  SoupServerMessage* msg = ex.msg;
  soup_server_message_set_status(msg, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : corsHeaderList(ex.origin, ex.requested_headers)) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  if (response.content_type.empty()) {
    soup_server_message_set_response(msg, nullptr, SOUP_MEMORY_COPY, nullptr, 0);
  } else {
    soup_server_message_set_response(msg, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
  }
}

HttpResponse tooLarge() {
  return jsonResponse(413, {{"code", "PGRST413"},
                            {"details", nullptr},
                            {"hint", nullptr},
                            {"message", "The request body is larger than 5 MiB."}});
}

std::string requestHeader(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v ? v : "";
}

constexpr const char* kRefusedKey = "kinnest-body-refused";
constexpr size_t kLargeBody = 256 * 1024;

// Answers straight onto the socket and shuts it down, leaving libsoup nothing more to read or
// write for this message: for a body that grew past the limit (libsoup keeps reading a request
// body to its end before it writes any answer) and for a request whose end cannot be told. What
// already arrived is dropped, not kept.
void refuseAndClose(SoupServerMessage* msg, int status, const char* reason,
                    const HttpResponse& response) {
  if (g_object_get_data(G_OBJECT(msg), kRefusedKey)) return;
  g_object_set_data(G_OBJECT(msg), kRefusedKey, GINT_TO_POINTER(1));
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  soup_message_body_set_accumulate(body, FALSE);
  soup_message_body_truncate(body);
  // Whatever libsoup does with the message from here on, no handler runs for it.
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);

  std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : corsHeaderList(
           requestHeader(msg, "Origin"), requestHeader(msg, "Access-Control-Request-Headers"))) {
    raw += name + ": " + value + "\r\n";
  }
  raw += "Content-Type: " + response.content_type + "\r\n";
  raw += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n" + response.body;
  if (GSocket* socket = soup_server_message_get_socket(msg)) {
    // Nothing else is being written on this connection now; the answer fits the send buffer.
    g_socket_send(socket, raw.data(), raw.size(), nullptr, nullptr);
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  }
}

void refuseOversizedBody(SoupServerMessage* msg) {
  refuseAndClose(msg, 413, "Payload Too Large", tooLarge());
}

void onBodyChunk(SoupServerMessage* msg, GBytes*, gpointer limit) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body && static_cast<size_t>(body->length) > GPOINTER_TO_SIZE(limit)) {
    refuseOversizedBody(msg);
  }
}

}  // namespace

HttpServer::HttpServer(App& app, RealtimeHub& realtime) : app_(app), realtime_(realtime) {
  g_cors_settings = &app_.settings();
  server_ = adopt_ref(SOUP_SERVER(
      g_object_new(SOUP_TYPE_SERVER, "server-header", "kinnest-household-server", nullptr)));
  SoupServer* server = server_.get();
  soup_server_add_early_handler(server, nullptr, onEarly, this, nullptr);
  soup_server_add_websocket_handler(server, "/realtime/v1/websocket", nullptr, nullptr,
                                    onWebsocket, this, nullptr);
  soup_server_add_handler(server, nullptr, onRequest, this, nullptr);
}

void HttpServer::trimSoon() {
  // Two seconds after the last large request of a burst: what the allocator kept of them goes
  // back to the system.
  if (trim_timer_) g_source_remove(trim_timer_);
  trim_timer_ = g_timeout_add_seconds(
      2,
      +[](gpointer self) -> gboolean {
        static_cast<HttpServer*>(self)->trim_timer_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

HttpServer::~HttpServer() {
  if (trim_timer_) g_source_remove(trim_timer_);
  listener_.reset();
  soup_server_disconnect(server_.get());
}

Result<Done, std::string> HttpServer::listen() {
  const Settings& s = app_.settings();
  g_autoptr(GInetAddress) address = g_inet_address_new_from_string(s.listen_host.c_str());
  if (!address) {
    if (s.listen_host == "localhost") {
      address = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    } else {
      return "listen address must be an IP address: " + s.listen_host;
    }
  }
  g_autoptr(GSocketAddress) socket_address =
      g_inet_socket_address_new(address, static_cast<guint16>(s.listen_port));
  listener_ = std::make_unique<Listener>(server_.get(), s.listen_backlog, s.http_idle_timeout_seconds);
  return listener_->listen(socket_address);
}

void HttpServer::onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                         gpointer self) {
  auto* server = static_cast<HttpServer*>(self);
  const size_t limit = server->app_.settings().max_body_bytes;
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // libsoup takes one of several Content-Length headers; a proxy in front may take another, and
  // the rest of the body would pass for a request of its own.
  if (const char* lengths = soup_message_headers_get_list(headers, "Content-Length");
      lengths && !contentLengthConsistent(lengths)) {
    refuseAndClose(msg, 400, "Bad Request",
                   jsonResponse(400, {{"message", "The request has conflicting Content-Length "
                                                  "headers."}}));
    return;
  }
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<size_t>(soup_message_headers_get_content_length(headers)) > limit) {
    if (soup_message_headers_get_expectations(headers) & SOUP_EXPECTATION_CONTINUE) {
      // The client waits for "100 Continue" before sending: answering now means the body is
      // never sent.
      Exchange ex(msg);
      ex.origin = requestHeader(msg, "Origin");
      applyResponse(ex, tooLarge());
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                   "close");
    } else {
      refuseOversizedBody(msg);
    }
    return;
  }
  // A body of unannounced length is measured as it arrives.
  if (encoding != SOUP_ENCODING_NONE && encoding != SOUP_ENCODING_CONTENT_LENGTH) {
    g_signal_connect(msg, "got-chunk", G_CALLBACK(onBodyChunk), GSIZE_TO_POINTER(limit));
  }
}

void HttpServer::onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer self) {
  auto* server = static_cast<HttpServer*>(self);
  if (soup_server_message_get_status(msg) != 0) return;  // answered by the early handler
  HttpRequest req;
  req.method = soup_server_message_get_method(msg);
  req.path = path ? path : "/";
  GUri* uri = soup_server_message_get_uri(msg);
  if (const char* q = g_uri_get_query(uri)) req.raw_query = q;
  req.query = parseQueryString(req.raw_query);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  soup_message_headers_foreach(
      headers,
      +[](const char* name, const char* value, gpointer data) {
        auto* map = static_cast<std::map<std::string, std::string>*>(data);
        auto [it, inserted] = map->emplace(lowerCase(name), value);
        if (!inserted) it->second += std::string(", ") + value;
      },
      &req.headers);
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body && body->length > 0) {
    // Straight from the chunks it arrived in: one copy of a large body, not two.
    req.body.reserve(static_cast<size_t>(body->length));
    for (goffset offset = 0; offset < body->length;) {
      g_autoptr(GBytes) chunk = soup_message_body_get_chunk(body, offset);
      if (!chunk) break;
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
      if (size == 0) break;
      req.body.append(data, size);
      offset += static_cast<goffset>(size);
    }
  }
  if (GSocketAddress* remote = soup_server_message_get_remote_address(msg);
      remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
    GInetAddress* a = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote));
    req.from_loopback = g_inet_address_get_is_loopback(a);
    g_autofree char* text = g_inet_address_to_string(a);
    req.client_address = text ? text : "";
  }

  auto ex = std::make_shared<Exchange>(msg);
  ex->origin = req.header("origin").value_or("");
  ex->requested_headers = req.header("access-control-request-headers").value_or("");
  ex->finished = connect_signal(
      msg, "finished",
      +[](SoupServerMessage*, gpointer data) { static_cast<Exchange*>(data)->gone = true; }, ex.get());
  const bool large = req.body.size() >= kLargeBody;
  Respond respond = [ex, server, large](HttpResponse response) {
    if (large) server->trimSoon();
    if (ex->answered || ex->gone) return;
    ex->answered = true;
    applyResponse(*ex, response);
    if (ex->paused) soup_server_message_unpause(ex->msg);
  };
  const std::string what = req.method + " " + req.path;
  try {
    server->app_.handle(std::move(req), respond);
  } catch (const std::exception& e) {
    // Handlers answer their own failures; this keeps an oversight from ending the process.
    g_warning("%s: %s", what.c_str(), e.what());
    respond(jsonResponse(500, {{"message", "The server could not answer this request"}}));
  }
  ex->in_handler = false;
  if (!ex->answered) {
    soup_server_message_pause(msg);
    ex->paused = true;
  }
}

void HttpServer::onWebsocket(SoupServer*, SoupServerMessage* msg, const char*,
                             SoupWebsocketConnection* connection, gpointer self) {
  auto* server = static_cast<HttpServer*>(self);
  server->listener_->markUpgraded(msg);
  // WebSockets know no CORS: a page of any site may open one, so its origin is checked here.
  const std::string origin = requestHeader(msg, "Origin");
  const Settings& settings = server->app_.settings();
  if (!origin.empty() && !originAllowed(origin, settings.cors_origins, settings.site_url)) {
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    "Origin not allowed");
    return;
  }
  std::string apikey;
  std::optional<std::string> vsn;
  if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) {
    const QueryParams params = parseQueryString(q);
    apikey = queryValue(params, "apikey").value_or("");
    vsn = queryValue(params, "vsn");
  }
  std::string client;
  if (GSocketAddress* remote = soup_server_message_get_remote_address(msg);
      remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
    g_autofree char* text = g_inet_address_to_string(
        g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
    client = clientLimitKey(text ? text : "");
  }
  server->realtime_.accept(connection, apikey, vsn, client);
}

}  // namespace kinnest
