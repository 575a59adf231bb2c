/*
 * Serves requests on the app's own scheme inside WebKit. Registration bundles the asset table, the
 * prepared files and the feed fetcher into one heap object that WebKit passes to the callback with
 * each request. The callback sends the feed path to the fetcher and answers other paths from the
 * assets, as a memory stream with status and headers.
 */
#include "app_scheme.h"

#include <memory>
#include <string>
#include <utility>

#include "app_origin.h"
#include "asset_answer.h"
#include "feed_fetcher.h"
#include "owned_bytes.h"

namespace kinnest {
namespace {

// State shared by all requests of one registration. It changes over time, as prepared files are
// taken out when they are used.
struct SchemeData {
  std::span<const Asset> assets;
  PreparedAssets prepared;
  FeedFetcher feeds;
};

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<SchemeData*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && path == kFeedRequestPath) {
    data->feeds.answer(request);
    return;
  }
  // A missing path becomes "", which resolves to index.html directly and not as a fallback, so
  // path is not null in the debug line below.
  AssetAnswer answer = answer_asset_request(path ? path : "", data->assets, &data->prepared);
  if (answer.fell_back_to_index) {
    g_debug("Kinnest: no embedded file for \"%s\"; using index.html instead", path);
  }
  if (answer.status != 200) {
    // The body is not NUL-terminated, so its length is passed. It goes through "%.*s" because it
    // can contain '%' from the request path.
    g_warning("%.*s", static_cast<int>(answer.body.size()),
              reinterpret_cast<const char*>(answer.body.data()));
  }

  // Read before the body is moved into the GBytes.
  const gsize length = answer.body.size();
  g_autoptr(GBytes) bytes = bytes_taking(std::move(answer.body));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  // The copy to std::string supplies the terminating NUL that a string_view does not promise; the
  // temporary lives until the call returns.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                               std::string(kAppOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const Asset> assets,
                         PreparedAssets prepared, const FeedSettings& feeds) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so that pages on the scheme are not treated as insecure content; CORS-enabled, so that
  // cross-origin requests to it are possible.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  auto data = std::make_unique<SchemeData>(SchemeData{assets, std::move(prepared), FeedFetcher(feeds)});
  // WebKit holds the released pointer from here on. The last argument is its destroy callback,
  // which wraps the pointer in a unique_ptr again and so deletes it.
  webkit_web_context_register_uri_scheme(
      context, kAppScheme, answer_request, data.release(),
      [](gpointer p) { std::unique_ptr<SchemeData>(static_cast<SchemeData*>(p)); });
}

}  // namespace kinnest
