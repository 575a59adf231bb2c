/*
 * Downloads a feed into memory with libsoup and reports the outcome through a callback. The
 * address is checked first, then a job runs send, on_sent, on_headers and on_read in turn, going
 * back to send for each redirect. Limits are enforced along the way: the address reached by each
 * new connection, the number of redirects, the size and the total time. Every path finishes in
 * end(), which deletes the job and then calls the callback.
 */
#include "feed_download.h"

#include <libsoup/soup.h>

#include <memory>
#include <utility>

#include "gobject_ptr.h"

namespace kinnest {
namespace {

// The most one read asks for, which also bounds how much arrives before the size is checked again.
constexpr gsize kReadChunk = 64 * 1024;

// One download from the first request to the answer. It owns itself: exactly one asynchronous step
// is outstanding at any time, and the step that ends the download deletes it.
class FeedJob {
 public:
  // Copies what it needs from options, which need not outlive the call.
  FeedJob(const FeedDownloadOptions& options, std::function<void(FeedResult)> done)
      : session_(adopt_ref(soup_session_new_with_options("user-agent", "Kinnest", nullptr))),
        cancellable_(adopt_ref(g_cancellable_new())),
        timeout_seconds_(options.timeout_seconds),
        classify_(options.classify),
        done_(std::move(done)) {
    if (options.tls != nullptr) soup_session_set_tls_database(session_.get(), options.tls);
    // No stored credentials: a host that asks for a password gets none. A new session has no
    // cookie jar, so no cookies are kept or sent either.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);
  }

  ~FeedJob() {
    if (timeout_source_ != 0) g_source_remove(timeout_source_);
  }

  // From the release on, the job belongs to itself. The timer is set before send() because send()
  // can already fail and delete the job, so nothing may use self afterwards. One timer covers the
  // whole chain of redirects.
  static void start(std::unique_ptr<FeedJob> job, const std::string& uri) {
    FeedJob* self = job.release();
    self->timeout_source_ = g_timeout_add(self->timeout_seconds_ * 1000, &FeedJob::on_timeout, self);
    self->send(uri);
  }

 private:
  void send(const std::string& uri) {
    // Disconnects the handler from the previous message before that message is replaced.
    network_event_.reset();
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, uri.c_str());
    if (message == nullptr) return fail(feed_failure_reason(FeedFailure::kBadAddress));
    message_ = adopt_ref(message);
    // Redirects are followed here, one checked step at a time.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    network_event_ = connect_signal(message, "network-event", &FeedJob::on_network_event, this);
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, cancellable_.get(),
                            &FeedJob::on_sent, this);
  }

  // Anything but an IP socket address counts as unreadable. The caller's classify function, if
  // given, takes the place of the built-in one and also sees the port.
  NetworkKind kind_of(GSocketAddress* remote) const {
    if (remote == nullptr || !G_IS_INET_SOCKET_ADDRESS(remote)) return NetworkKind::kUnreadable;
    auto* inet = G_INET_SOCKET_ADDRESS(remote);
    g_autofree char* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    const auto port = static_cast<std::uint16_t>(g_inet_socket_address_get_port(inet));
    return classify_ ? classify_(text, port) : classify_address(text);
  }

  // Judges the address every connection reached (after the name was resolved, before anything is
  // sent over it), so a name that resolves inward is caught as well as a literal address.
  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                               gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) return;
    g_autoptr(GSocketAddress) remote =
        g_socket_connection_get_remote_address(G_SOCKET_CONNECTION(connection), nullptr);
    const NetworkKind kind = self->kind_of(remote);
    // The first connection sets the yardstick, and every later one in the same job is measured
    // against it. It is kept across redirects on purpose: otherwise each new host would be judged
    // only against itself.
    if (!self->first_kind_) {
      self->first_kind_ = kind;
    } else if (!connection_allowed(*self->first_kind_, kind)) {
      // The reason is noted before cancelling, because the pending step ends with a plain
      // cancelled error and fail_with() looks here for the cause.
      self->failure_ = FeedFailure::kRedirectInward;
      g_cancellable_cancel(self->cancellable_.get());
    }
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    // Returning G_SOURCE_REMOVE removes the source, so the id is cleared to keep the destructor
    // from removing it a second time.
    self->timeout_source_ = 0;
    // A reason noted earlier wins. The job isn't deleted here: the cancelled step still calls
    // back, and that callback ends it.
    if (!self->failure_) self->failure_ = FeedFailure::kTimedOut;
    g_cancellable_cancel(self->cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<FeedJob*>(data);
    g_autoptr(GError) error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (stream == nullptr) return self->fail_with(error);
    self->body_ = adopt_ref(stream);
    self->on_headers();
  }

  // Sorts an answer by its headers before any of the body is read: follow it, refuse it or start
  // reading. Other statuses, errors included, are read like a success and passed on in
  // result_.status.
  void on_headers() {
    SoupMessage* message = message_.get();
    result_.status = static_cast<int>(soup_message_get_status(message));
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    const char* location = soup_message_headers_get_one(headers, "Location");
    if (is_followed_redirect(result_.status) && location != nullptr) return redirect(location);
    // Spares the download when the declared length is already too large. A chunked answer declares
    // none, so on_read counts the bytes as well.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        exceeds_feed_size(static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)))) {
      return fail(feed_failure_reason(FeedFailure::kTooLarge));
    }
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    result_.content_type = type != nullptr ? type : "text/calendar; charset=utf-8";
    read_more();
  }

  // The check sees the number of redirects already followed, and the count rises only once another
  // is allowed.
  void redirect(const char* location) {
    if (!may_follow_redirect(redirects_)) return fail(feed_failure_reason(FeedFailure::kTooManyRedirects));
    ++redirects_;
    // Location may be relative: "/b.ics" in answer to "/a/feed.ics" leads to "/b.ics" on the same
    // host.
    g_autoptr(GUri) next = g_uri_parse_relative(soup_message_get_uri(message_.get()), location,
                                                static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (next == nullptr) return fail(feed_failure_reason(FeedFailure::kBadAddress));
    g_autofree char* text = g_uri_to_string(next);
    // The new address has to pass the same check as the one the caller gave.
    const FeedAddress address = feed_download_address(text);
    if (address.failure) return fail(feed_failure_reason(*address.failure));
    // The redirect's own body is dropped unread.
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
    // An empty chunk is the end of the stream; a null one, handled above, is an error.
    if (size == 0) return self->end();
    // Checked before appending, so the body never grows past the limit.
    if (exceeds_feed_size(self->result_.body.size() + size)) {
      return self->fail(feed_failure_reason(FeedFailure::kTooLarge));
    }
    self->result_.body.append(bytes, size);
    self->read_more();
  }

  // Prefers the noted reason to the error of the step, which would only say that the operation was
  // cancelled.
  void fail_with(const GError* error) {
    // A step cancelled on purpose was cancelled for a reason already noted.
    if (failure_) return fail(feed_failure_reason(*failure_, timeout_seconds_));
    fail(error != nullptr ? error->message : "The feed could not be downloaded");
  }

  // Deletes the job through end(), so callers return straight after it.
  void fail(std::string reason) {
    result_.failure = std::move(reason);
    end();
  }

  // The callback and the result are moved to locals first, since the members are gone after
  // delete. Calling done last means that it runs with the session and timer already released, and
  // may start another download.
  void end() {
    auto done = std::move(done_);
    FeedResult result = std::move(result_);
    delete this;
    done(std::move(result));
  }

  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<SoupMessage> message_;
  GObjectPtr<GInputStream> body_;
  // Declared after message_, so it is destroyed first and the handler goes before our reference to
  // the message.
  SignalConnection network_event_;
  guint timeout_source_ = 0;
  unsigned timeout_seconds_;
  std::function<NetworkKind(std::string_view, std::uint16_t)> classify_;
  std::function<void(FeedResult)> done_;
  int redirects_ = 0;
  std::optional<NetworkKind> first_kind_;
  // Set only by the steps that cancel the job; empty means that an error came from the network or
  // the stream.
  std::optional<FeedFailure> failure_;
  FeedResult result_;
};

}  // namespace

// done is called exactly once and must be callable. For a refused address it runs before this
// function returns; otherwise it normally comes later from the main loop.
void download_feed(std::string_view address, const FeedDownloadOptions& options,
                   std::function<void(FeedResult)> done) {
  const FeedAddress checked = feed_download_address(address);
  if (checked.failure) {
    FeedResult refused;
    refused.failure = feed_failure_reason(*checked.failure);
    done(std::move(refused));
    return;
  }
  FeedJob::start(std::make_unique<FeedJob>(options, std::move(done)), checked.uri);
}

}  // namespace kinnest
