// The page's files, compiled into the executable Brotli-compressed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kinnest {

struct Asset {
  std::string_view key;                      // path from the site root, e.g. "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli stream
};

// The table generated at build time from the page build's output directory.
std::span<const Asset> embedded_assets();

}  // namespace kinnest
