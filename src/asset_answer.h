// How the app scheme answers a request: pure lookup in the asset table, no GTK.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "prepared_assets.h"

namespace kinnest {

struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  // The table entry that answered; empty for an error answer.
  std::string key;
  // True when the path named no file and the page answered instead (worth a debug line).
  bool fell_back_to_index = false;
};

// Decodes %XX escapes; the decoded bytes that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The table key a request path resolves to, tried in order: the file itself, the path with
// ".html", the path's "/index.html". Empty when none exists.
std::string resolve_asset_key(std::string_view request_path, std::span<const Asset> table);

// Answers a request for `request_path` (the URL's path only, without query or fragment), with the
// file's bytes from `prepared` where they are there (taken, so used once), else decompressed now.
AssetAnswer answer_asset_request(std::string_view request_path, std::span<const Asset> table,
                                 PreparedAssets* prepared = nullptr);

}  // namespace kinnest
