// The "kinnest" scheme: registered secure and CORS-enabled, answered from the asset table, and
// the one path on it where the page asks the shell for a calendar feed.
#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "asset_table.h"
#include "feed_fetcher.h"
#include "prepared_assets.h"

namespace kinnest {

inline constexpr const char* kAppScheme = "kinnest";

// `assets` must outlive the context (it is the executable's own table); `prepared` holds its files
// decompressed ahead (each answers one request). The path kFeedRequestPath is answered by
// downloading a calendar feed (see feed_fetcher.h).
void register_app_scheme(WebKitWebContext* context, std::span<const Asset> assets,
                         PreparedAssets prepared, const FeedSettings& feeds);

}  // namespace kinnest
