// The Content-Type the app scheme sends for a file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kinnest {

// ".svg" paths are SVG whatever their bytes; otherwise a known file signature decides, and else
// the path's extension.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

// Recognises a file by its leading bytes; empty when no known signature matches.
std::string_view content_type_by_signature(std::span<const std::uint8_t> bytes);

// The type for a path's extension; "application/octet-stream" for anything unknown.
std::string_view content_type_by_extension(std::string_view path);

}  // namespace kinnest
