#include "feed_fetcher.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kinnest {
namespace {

constexpr gsize kReadChunk = 64 * 1024;

template <typename T>
using Object = GObjectPtr<T>;

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            std::string body, bool failed) {
  const gsize length = body.size();
  g_autoptr(GBytes) bytes = g_bytes_new(body.data(), length);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (failed) soup_message_headers_replace(headers, kFeedFailureHeader, "1");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_failed(WebKitURISchemeRequest* request, const std::string& reason) {
  finish(request, 502, "text/plain; charset=utf-8", reason, true);
}

// One download from the first request to the answer. It owns itself: exactly one asynchronous
// step is outstanding at any time, and the step that ends the download deletes it.
class FeedJob {
 public:
  FeedJob(WebKitURISchemeRequest* request, unsigned timeout_seconds, GTlsDatabase* tls)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        session_(soup_session_new_with_options("user-agent", "Kinnest", nullptr)),
        cancellable_(g_cancellable_new()),
        timeout_seconds_(timeout_seconds) {
    if (tls != nullptr) soup_session_set_tls_database(session_.get(), tls);
    // No stored credentials: a host that asks for a password gets none. A new session has no
    // cookie jar, so no cookies are kept or sent either.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);
  }

  ~FeedJob() {
    if (timeout_source_ != 0) g_source_remove(timeout_source_);
    disconnect_message();
  }

  static void start(std::unique_ptr<FeedJob> job, const std::string& uri) {
    FeedJob* self = job.release();
    self->timeout_source_ = g_timeout_add(self->timeout_seconds_ * 1000, &FeedJob::on_timeout, self);
    self->send(uri);
  }

 private:
  void send(const std::string& uri) {
    disconnect_message();
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, uri.c_str());
    if (message == nullptr) return fail(feed_failure_reason(FeedFailure::kBadAddress));
    message_.reset(message);
    // Redirects are followed here, one checked step at a time.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    network_handler_ =
        g_signal_connect(message, "network-event", G_CALLBACK(&FeedJob::on_network_event), this);
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(),
                            &FeedJob::on_sent, this);
  }

  void disconnect_message() {
    if (message_ && network_handler_ != 0) g_signal_handler_disconnect(message_.get(), network_handler_);
    network_handler_ = 0;
  }

  // Checks the address every connection reaches (after the name was resolved, before anything is
  // sent), so a name that resolves inward is caught as well as a literal address.
  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                               gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) return;
    g_autoptr(GSocketAddress) remote =
        g_socket_connection_get_remote_address(G_SOCKET_CONNECTION(connection), nullptr);
    NetworkKind kind = NetworkKind::kUnreadable;
    if (remote && G_IS_INET_SOCKET_ADDRESS(remote)) {
      g_autofree char* text =
          g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
      kind = classify_address(text);
    }
    if (!self->first_kind_) {
      self->first_kind_ = kind;
    } else if (!connection_allowed(*self->first_kind_, kind)) {
      self->failure_ = FeedFailure::kRedirectInward;
      g_cancellable_cancel(self->cancellable_.get());
    }
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    self->timeout_source_ = 0;
    if (!self->failure_) self->failure_ = FeedFailure::kTimedOut;
    g_cancellable_cancel(self->cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    g_autoptr(GError) error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (stream == nullptr) return self->fail_with(error);
    self->body_.reset(stream);
    self->on_headers();
  }

  void on_headers() {
    SoupMessage* message = message_.get();
    status_ = static_cast<int>(soup_message_get_status(message));
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (is_followed_redirect(status_) && location != nullptr) return redirect(location);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        exceeds_feed_size(static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)))) {
      return fail(feed_failure_reason(FeedFailure::kTooLarge));
    }
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) content_type_ = type;
    read_more();
  }

  void redirect(const char* location) {
    if (!may_follow_redirect(redirects_)) return fail(feed_failure_reason(FeedFailure::kTooManyRedirects));
    ++redirects_;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUri) next =
        g_uri_parse_relative(soup_message_get_uri(message_.get()), location,
                             static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
    if (next == nullptr) return fail(feed_failure_reason(FeedFailure::kBadAddress));
    g_autofree char* text = g_uri_to_string(next);
    const FeedAddress address = feed_download_address(text);
    if (address.failure) return fail(feed_failure_reason(*address.failure));
    body_.reset();
    send(address.uri);
  }

  void read_more() {
    g_input_stream_read_bytes_async(body_.get(), kReadChunk, G_PRIORITY_DEFAULT, cancellable_.get(),
                                    &FeedJob::on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (chunk == nullptr) return self->fail_with(error);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (size == 0) return self->succeed();
    if (exceeds_feed_size(self->text_.size() + size)) {
      return self->fail(feed_failure_reason(FeedFailure::kTooLarge));
    }
    self->text_.append(bytes, size);
    self->read_more();
  }

  void succeed() {
    finish(request_.get(), status_, content_type_, std::move(text_), false);
    delete this;
  }

  void fail_with(const GError* error) {
    // A cancelled step was cancelled for a reason already noted.
    if (failure_) return fail(feed_failure_reason(*failure_, timeout_seconds_));
    fail(error ? error->message : "The feed could not be downloaded");
  }

  void fail(const std::string& reason) {
    finish_failed(request_.get(), reason);
    delete this;
  }

  Object<WebKitURISchemeRequest> request_;
  Object<SoupSession> session_;
  Object<GCancellable> cancellable_;
  Object<SoupMessage> message_;
  Object<GInputStream> body_;
  gulong network_handler_ = 0;
  guint timeout_source_ = 0;
  unsigned timeout_seconds_;
  int redirects_ = 0;
  int status_ = 0;
  std::optional<NetworkKind> first_kind_;
  std::optional<FeedFailure> failure_;
  std::string content_type_ = "text/calendar; charset=utf-8";
  std::string text_;
};

}  // namespace

FeedFetcher::FeedFetcher(const FeedSettings& settings) : timeout_seconds_(settings.timeout_seconds) {
  if (settings.ca_file.empty()) return;
  g_autoptr(GError) error = nullptr;
  tls_ = adopt_ref(g_tls_file_database_new(settings.ca_file.c_str(), &error));
  if (!tls_) g_warning("Kinnest: cannot read %s: %s", settings.ca_file.c_str(), error->message);
}

FeedFetcher::~FeedFetcher() = default;
FeedFetcher::FeedFetcher(FeedFetcher&& other) noexcept = default;

void FeedFetcher::answer(WebKitURISchemeRequest* request) const {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || g_strcmp0(method, "GET") != 0) {
    finish(request, 405, "text/plain; charset=utf-8", "Feeds are fetched with GET only", true);
    return;
  }
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  const char* query = uri ? g_uri_get_query(uri) : nullptr;
  const std::optional<std::string> typed = feed_address_from_query(query ? query : "");
  const FeedAddress address = feed_download_address(typed.value_or(""));
  if (address.failure) {
    finish_failed(request, feed_failure_reason(*address.failure));
    return;
  }
  FeedJob::start(std::make_unique<FeedJob>(request, timeout_seconds_, tls_.get()), address.uri);
}

}  // namespace kinnest
