// Brotli (RFC 7932) one-shot compression and decompression of whole files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kinnest {

// Decompresses a complete Brotli stream; nullopt when the stream is corrupt or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed);

}  // namespace kinnest
