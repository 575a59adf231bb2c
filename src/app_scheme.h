// The "kinnest" scheme: registered secure and CORS-enabled, answered from the asset table.
#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "asset_table.h"

namespace kinnest {

inline constexpr const char* kAppScheme = "kinnest";

// `assets` must outlive the context (it is the executable's own table).
void register_app_scheme(WebKitWebContext* context, std::span<const Asset> assets);

}  // namespace kinnest
