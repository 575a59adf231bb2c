#include "server.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "context_timer.h"
#include "db.h"
#include "gobject_ptr.h"
#include "listener.h"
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

// One request in flight: the message stays referenced until it is answered. It belongs to the
// HTTP thread that read the request, and is only used and freed there.
struct Exchange {
  GObjectPtr<SoupServerMessage> message;
  SoupServerMessage* msg = nullptr;  // message.get()
  bool gone = false;
  // While the request's handler runs: an answer given meanwhile waits until it has paused the
  // message (libsoup is not to be unpaused from inside the handler).
  bool in_handler = true;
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

struct HttpServer::Upgrade {
  GIOStream* stream = nullptr;  // owned
  GUri* uri = nullptr;          // owned
  GList* extensions = nullptr;  // owned, of SoupWebsocketExtension
  std::optional<std::string> origin;
  std::optional<std::string> protocol;
  std::string apikey;
  std::optional<std::string> vsn;
  std::string client;  // the peer's rate-limit key

  Upgrade() = default;
  Upgrade(const Upgrade&) = delete;
  Upgrade& operator=(const Upgrade&) = delete;
  ~Upgrade() {
    if (stream) g_object_unref(stream);
    if (uri) g_uri_unref(uri);
    g_list_free_full(extensions, g_object_unref);
  }
};

// One HTTP thread: its context, loop, SoupServer and listening socket. The server and everything
// libsoup does with its connections live in the thread; the rest of the process reaches it only
// through its context (runInContext).
class HttpServer::Thread {
 public:
  explicit Thread(HttpServer& owner)
      : owner_(owner), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

  ~Thread() {
    if (thread_.joinable()) {
      GMainLoop* loop = loop_;
      runInContext(context_, [loop] { g_main_loop_quit(loop); });
      thread_.join();
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread listening on `address`; waits until it listens or says why it cannot.
  Result<Done, std::string> start(GSocketAddress* address, bool shared) {
    auto outcome = listening_.get_future();
    thread_ = std::thread(
        [this, address = add_ref(address), shared] { run(address.get(), shared); });
    auto result = outcome.get();
    if (!result) {
      thread_.join();
      thread_ = std::thread();
    }
    return result;
  }

  GMainContext* context() const { return context_; }

  // In the thread: the answer goes out on its connection, unless the client left meanwhile.
  void deliver(Exchange& ex, const HttpResponse& response, bool large) {
    if (large) trimSoon();
    if (ex.gone) return;
    applyResponse(ex, response);
    soup_server_message_unpause(ex.msg);
  }

 private:
  void run(GSocketAddress* address, bool shared) {
    pthread_setname_np(pthread_self(), "http");
    g_main_context_push_thread_default(context_);
    const Settings& s = owner_.app_.settings();
    server_ = SOUP_SERVER(
        g_object_new(SOUP_TYPE_SERVER, "server-header", "kinnest-household-server", nullptr));
    // The extensions a SoupServer offers by default.
    extension_types_ = g_ptr_array_new_with_free_func(g_type_class_unref);
    g_ptr_array_add(extension_types_, g_type_class_ref(SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE));
    soup_server_add_early_handler(server_, nullptr, onEarly, this, nullptr);
    soup_server_add_handler(server_, "/realtime/v1/websocket", onWebsocketRequest, this, nullptr);
    soup_server_add_handler(server_, nullptr, onRequest, this, nullptr);
    listener_ = std::make_unique<Listener>(server_, context_, s.listen_backlog,
                                           s.http_idle_timeout_seconds);
    auto result = listener_->listen(address, shared);
    const bool ok = result.ok();
    listening_.set_value(std::move(result));
    if (ok) g_main_loop_run(loop_);
    if (trim_timer_) removeTimer(context_, trim_timer_);
    listener_.reset();
    soup_server_disconnect(server_);
    g_object_unref(server_);
    g_ptr_array_unref(extension_types_);
    g_main_context_pop_thread_default(context_);
  }

  void trimSoon() {
    // Two seconds after the last large request of a burst: what the allocator kept of them goes
    // back to the system.
    if (trim_timer_) removeTimer(context_, trim_timer_);
    trim_timer_ = attachTimer(
        context_, g_timeout_source_new_seconds(2),
        +[](gpointer self) -> gboolean {
          static_cast<Thread*>(self)->trim_timer_ = 0;
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static void onEarly(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                      gpointer self);
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer self);
  static void onWebsocketRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                                 GHashTable*, gpointer self);
  static void completeUpgrade(SoupServerMessage* msg, gpointer self);

  HttpServer& owner_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::promise<Result<Done, std::string>> listening_;  // whether run() listens
  std::thread thread_;
  // The thread's own, from run() on.
  SoupServer* server_ = nullptr;
  GPtrArray* extension_types_ = nullptr;
  std::unique_ptr<Listener> listener_;
  guint trim_timer_ = 0;
};

namespace {

// Carries a request's answer back to the HTTP thread that read it, from whichever thread gives
// it (the main loop, as a rule). The exchange goes back with the first answer; if none comes, it
// goes back when the last copy of the request's Respond does, so that it is always freed in its
// own thread.
class AnswerRoute {
 public:
  AnswerRoute(HttpServer::Thread* home, std::unique_ptr<Exchange> ex, bool large)
      : home_(home), context_(g_main_context_ref(home->context())), ex_(ex.release()),
        large_(large) {}
  ~AnswerRoute() {
    if (Exchange* ex = ex_.exchange(nullptr)) {
      runInContext(context_, [owned = std::shared_ptr<Exchange>(ex)] {});
    }
    g_main_context_unref(context_);
  }
  AnswerRoute(const AnswerRoute&) = delete;
  AnswerRoute& operator=(const AnswerRoute&) = delete;

  void answer(HttpResponse response) {
    Exchange* ex = ex_.exchange(nullptr);
    if (!ex) return;  // answered already
    // In the home thread already (the data API's result), and the handler is done.
    if (g_main_context_is_owner(context_) && !ex->in_handler) {
      home_->deliver(*ex, response, large_);
      delete ex;
      return;
    }
    runInContext(context_, [home = home_, owned = std::shared_ptr<Exchange>(ex),
                            response = std::move(response), large = large_] {
      home->deliver(*owned, response, large);
    });
  }

 private:
  HttpServer::Thread* home_;
  GMainContext* context_;
  std::atomic<Exchange*> ex_;
  bool large_;
};

}  // namespace

void HttpServer::Thread::onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                                 gpointer self) {
  auto* thread = static_cast<Thread*>(self);
  const size_t limit = thread->owner_.app_.settings().max_body_bytes;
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

void HttpServer::Thread::onRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                                   GHashTable*, gpointer self) {
  auto* thread = static_cast<Thread*>(self);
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

  auto ex = std::make_unique<Exchange>(msg);
  ex->origin = req.header("origin").value_or("");
  ex->requested_headers = req.header("access-control-request-headers").value_or("");
  ex->finished = connect_signal(
      msg, "finished",
      +[](SoupServerMessage*, gpointer data) { static_cast<Exchange*>(data)->gone = true; },
      ex.get());
  // Freed in this thread only, and not before this handler returns (see in_handler).
  Exchange* exchange = ex.get();
  auto route =
      std::make_shared<AnswerRoute>(thread, std::move(ex), req.body.size() >= kLargeBody);
  Respond respond = [route](HttpResponse response) { route->answer(std::move(response)); };
  route.reset();
  HttpServer* owner = &thread->owner_;
  if (owner->app_.isDataApiRequest(req)) {
    // Its database work's result comes back to this thread, not through the main loop.
    owner->handle(std::move(req), std::move(respond), &App::handleDataApi);
  } else {
    runOnMainLoop([owner, req = std::move(req), respond = std::move(respond)]() mutable {
      owner->handle(std::move(req), std::move(respond), &App::handle);
    });
  }
  // The answer is written once it comes back through this thread's context.
  soup_server_message_pause(msg);
  exchange->in_handler = false;
}

void HttpServer::Thread::onWebsocketRequest(SoupServer*, SoupServerMessage* msg, const char*,
                                            GHashTable*, gpointer self) {
  auto* thread = static_cast<Thread*>(self);
  if (soup_server_message_get_status(msg) != 0) return;
  // As libsoup's own WebSocket handler does: a request that is no handshake gets its answer
  // (400 or 403) here; a handshake is answered 101, and the connection is taken once that is
  // written.
  GList* accepted = nullptr;
  if (!soup_websocket_server_process_handshake(msg, nullptr, nullptr, thread->extension_types_,
                                               &accepted)) {
    return;
  }
  g_object_set_data_full(G_OBJECT(msg), "kinnest-websocket-extensions", accepted,
                         +[](gpointer list) {
                           g_list_free_full(static_cast<GList*>(list), g_object_unref);
                         });
  g_signal_connect(msg, "wrote-informational", G_CALLBACK(completeUpgrade), self);
}

void HttpServer::Thread::completeUpgrade(SoupServerMessage* msg, gpointer self) {
  auto* thread = static_cast<Thread*>(self);
  g_signal_handlers_disconnect_by_func(msg, reinterpret_cast<gpointer>(completeUpgrade), self);
  thread->listener_->release(msg);
  auto upgrade = std::make_shared<Upgrade>();
  if (const char* origin = soup_message_headers_get_one(
          soup_server_message_get_request_headers(msg), "Origin")) {
    upgrade->origin = origin;
  }
  if (const char* protocol = soup_message_headers_get_one(
          soup_server_message_get_response_headers(msg), "Sec-WebSocket-Protocol")) {
    upgrade->protocol = protocol;
  }
  GUri* uri = soup_server_message_get_uri(msg);
  if (const char* q = g_uri_get_query(uri)) {
    const QueryParams params = parseQueryString(q);
    upgrade->apikey = queryValue(params, "apikey").value_or("");
    upgrade->vsn = queryValue(params, "vsn");
  }
  if (GSocketAddress* remote = soup_server_message_get_remote_address(msg);
      remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
    g_autofree char* text = g_inet_address_to_string(
        g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
    upgrade->client = clientLimitKey(text ? text : "");
  }
  upgrade->uri = g_uri_ref(uri);
  upgrade->extensions = static_cast<GList*>(
      g_object_steal_data(G_OBJECT(msg), "kinnest-websocket-extensions"));
  // From here on libsoup has nothing more to do with the connection, in this thread or any.
  upgrade->stream = soup_server_message_steal_connection(msg);
  if (!upgrade->stream) return;
  HttpServer* owner = &thread->owner_;
  runOnMainLoop([owner, upgrade] { owner->acceptWebsocket(*upgrade); });
}

HttpServer::HttpServer(App& app, RealtimeHub& realtime) : app_(app), realtime_(realtime) {
  g_cors_settings = &app_.settings();
}

HttpServer::~HttpServer() { threads_.clear(); }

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
  const int count = httpThreadsFor(s.http_threads, std::thread::hardware_concurrency());
  const bool shared = count > 1;
  if (shared) {
    // Sockets that share a port never fail to bind for one another: a port another program (or
    // another server) listens on is found out first, by a socket that does not share.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSocket) probe =
        g_socket_new(g_socket_address_get_family(socket_address), G_SOCKET_TYPE_STREAM,
                     G_SOCKET_PROTOCOL_TCP, &error);
    if (!probe) return std::string(error->message);
    if (!g_socket_bind(probe, socket_address, TRUE, &error)) return std::string(error->message);
  }
  for (int i = 0; i < count; ++i) {
    auto thread = std::make_unique<Thread>(*this);
    if (auto started = thread->start(socket_address, shared); !started) {
      threads_.clear();
      return started.error();
    }
    threads_.push_back(std::move(thread));
  }
  return Done{};
}

void HttpServer::handle(HttpRequest req, Respond respond,
                        void (App::*handler)(HttpRequest, Respond)) {
  const std::string what = req.method + " " + req.path;
  try {
    (app_.*handler)(std::move(req), respond);
  } catch (const std::exception& e) {
    // Handlers answer their own failures; this keeps an oversight from ending the process.
    g_warning("%s: %s", what.c_str(), e.what());
    respond(jsonResponse(500, {{"message", "The server could not answer this request"}}));
  }
}

void HttpServer::acceptWebsocket(Upgrade& upgrade) {
  GObjectPtr<SoupWebsocketConnection> connection = adopt_ref(soup_websocket_connection_new(
      upgrade.stream, upgrade.uri, SOUP_WEBSOCKET_CONNECTION_SERVER,
      upgrade.origin ? upgrade.origin->c_str() : nullptr,
      upgrade.protocol ? upgrade.protocol->c_str() : nullptr,
      std::exchange(upgrade.extensions, nullptr)));
  // WebSockets know no CORS: a page of any site may open one, so its origin is checked here.
  const std::string origin = upgrade.origin.value_or("");
  const Settings& settings = app_.settings();
  if (!origin.empty() && !originAllowed(origin, settings.cors_origins, settings.site_url)) {
    soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    "Origin not allowed");
    return;
  }
  realtime_.accept(connection.get(), upgrade.apikey, upgrade.vsn, upgrade.client);
}

}  // namespace kinnest
