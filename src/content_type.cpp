/*
 * Picks the MIME type for a file from its path and its first bytes. An .svg name decides at once;
 * otherwise a known byte signature wins over the extension, and the extension is used when no
 * signature matches. With neither, the type is the generic binary one.
 */
#include "content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kinnest {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Without this check the start position for the comparison would lie before the beginning of a
  // shorter text.
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic,
                 std::size_t offset = 0) {
  // A file too short to hold the magic at that offset does not match, and the comparison never
  // reads past its end.
  if (bytes.size() < offset + magic.size()) return false;
  // The cast matters for magic bytes from 0x80 up: where char is signed, '\x89' is negative and
  // would not equal the byte 0x89.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + offset,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// A byte pattern expected at a fixed offset. Patterns with zero bytes need an explicit length,
// since a plain literal would end at the first zero: the icon pattern would become empty and match
// any file. The "asm" literal is split because "\x00a" would be read as one hex escape.
struct Signature {
  std::string_view magic;
  std::size_t offset;
  std::string_view type;
};

// Images, fonts, media, documents and archives a web page might hold. Text formats have no
// reliable signature and are left to the extension.
constexpr std::array kSignatures{
    Signature{std::string_view("\x89PNG\r\n\x1a\n", 8), 0, "image/png"},
    Signature{std::string_view("\xFF\xD8\xFF", 3), 0, "image/jpeg"},
    Signature{"GIF87a", 0, "image/gif"},
    Signature{"GIF89a", 0, "image/gif"},
    Signature{std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
    Signature{"BM", 0, "image/bmp"},
    Signature{"%PDF-", 0, "application/pdf"},
    Signature{std::string_view("PK\x03\x04", 4), 0, "application/zip"},
    Signature{std::string_view("\x1F\x8B", 2), 0, "application/gzip"},
    Signature{"wOFF", 0, "font/woff"},
    Signature{"wOF2", 0, "font/woff2"},
    Signature{std::string_view("\x00\x01\x00\x00", 4), 0, "font/ttf"},
    Signature{"OTTO", 0, "font/otf"},
    Signature{std::string_view("\x00"
                               "asm",
                               4),
              0, "application/wasm"},
    Signature{"OggS", 0, "audio/ogg"},
    Signature{"ID3", 0, "audio/mpeg"},
    Signature{std::string_view("\x1A\x45\xDF\xA3", 4), 0, "video/webm"},
};

}  // namespace

std::string_view content_type_by_signature(std::span<const std::uint8_t> bytes) {
  // RIFF containers carry their kind at offset 8.
  if (starts_with(bytes, "RIFF")) {
    if (starts_with(bytes, "WEBP", 8)) return "image/webp";
    if (starts_with(bytes, "WAVE", 8)) return "audio/wav";
    // Returns empty for other RIFF kinds, so that content_type_for goes on to the extension.
    return {};
  }
  // ISO base media files: a box size, then "ftyp" and the brand.
  if (starts_with(bytes, "ftyp", 4)) {
    if (starts_with(bytes, "avif", 8)) return "image/avif";
    // Any brand other than "avif" counts as MP4 here.
    return "video/mp4";
  }
  // The first match in table order wins, so a pattern that is a prefix of another would have to
  // come after it.
  for (const Signature& s : kSignatures) {
    if (starts_with(bytes, s.magic, s.offset)) return s.type;
  }
  return {};
}

std::string_view content_type_by_extension(std::string_view path) {
  struct Extension {
    std::string_view suffix;
    std::string_view type;
  };
  // Suffixes include the dot and match in either case: "/APP.JS" is JavaScript, while "/data.json"
  // does not end in ".js" and reaches its own entry.
  static constexpr std::array kExtensions{
      Extension{".html", "text/html"},
      Extension{".css", "text/css"},
      Extension{".js", "text/javascript"},
      Extension{".json", "application/json"},
      Extension{".ico", "image/vnd.microsoft.icon"},
  };
  for (const Extension& e : kExtensions) {
    if (ends_with_ignoring_case(path, e.suffix)) return e.type;
  }
  return "application/octet-stream";
}

std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  // SVG is text without an entry in the signature table, so the name has to decide.
  if (ends_with_ignoring_case(path, ".svg")) return "image/svg+xml";
  // "/photo.png" holding JPEG bytes is reported as image/jpeg; an empty file matches no signature
  // and goes by its extension.
  if (std::string_view by_signature = content_type_by_signature(bytes); !by_signature.empty()) {
    return by_signature;
  }
  return content_type_by_extension(path);
}

}  // namespace kinnest
