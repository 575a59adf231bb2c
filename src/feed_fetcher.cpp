#include "feed_fetcher.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "feed_download.h"

namespace kinnest {
namespace {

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
  const std::optional<std::string> address = feed_address_from_query(query ? query : "");
  FeedDownloadOptions options;
  options.timeout_seconds = timeout_seconds_;
  options.tls = tls_.get();
  // The request is kept alive until the download answers it.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), GObjectUnref{});
  download_feed(address.value_or(""), options, [request = std::move(held)](FeedResult result) {
    if (result.failure) {
      finish_failed(request.get(), *result.failure);
    } else {
      finish(request.get(), result.status, result.content_type, std::move(result.body), false);
    }
  });
}

}  // namespace kinnest
