/*
 * Checks how a content type is chosen from a path and the file's bytes. A known signature at the
 * start of the bytes wins over the extension, the extension decides when no signature matches, and
 * application/octet-stream is left for the rest. A name ending in .svg is the exception and wins
 * over the bytes.
 */
#include "content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinnest {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ContentTypeTest, ByExtension) {
  // Case is ignored in the extension, and a dot is needed: "/js" has no extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-x.css", "text/css"},
      {"/assets/index-x.js", "text/javascript"},
      {"/manifest.json", "application/json"},
      {"/staticwebapp.config.json", "application/json"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/icon.svg", "image/svg+xml"},
      {"/INDEX.HTML", "text/html"},
      {"/notes.txt", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/js", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(content_type_for(path, bytes("plain text")), type) << path;
  }
}

TEST(ContentTypeTest, BySignature) {
  // Heads with zero bytes that matter are built with an explicit length, since a plain literal
  // ends at its first zero; the gzip one thus arrives as three bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"\xFF\xD8\xFF\xE0....JFIF", "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
      {"%PDF-1.7", "application/pdf"},
      {"PK\x03\x04....", "application/zip"},
      {"\x1F\x8B\x08\0", "application/gzip"},
      {"wOF2....", "font/woff2"},
      {std::string("\0\0\0\x20"
                   "ftypavif",
                   12),
       "image/avif"},
  };
  for (const auto& [head, type] : cases) {
    // The name says JSON; the bytes say otherwise and win.
    EXPECT_EQ(content_type_for("/data.json", bytes(head)), type) << type;
  }
}

TEST(ContentTypeTest, SvgNameWinsOverBytesAndShortFilesFallBackToTheName) {
  EXPECT_EQ(content_type_for("/icon.svg", bytes("\x89PNG\r\n\x1a\n")), "image/svg+xml");
  // Three bytes of the eight in the PNG signature are no match.
  EXPECT_EQ(content_type_for("/a.json", bytes("\x89PN")), "application/json");
  EXPECT_EQ(content_type_for("/a.json", {}), "application/json");
  // RIFF is a container shared by several formats, so it counts as WebP only with "WEBP" at offset
  // 8.
  EXPECT_EQ(content_type_for("/a.json", bytes("RIFF....AVI ")), "application/json");
}

}  // namespace
}  // namespace kinnest
