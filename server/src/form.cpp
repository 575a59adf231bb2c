/*
 * Turns form-encoded text into key/value pairs and back. Parsing cuts the raw text at '&' and '='
 * first and decodes the pieces afterwards, so an escaped %26 or %3D stays data instead of becoming
 * a separator. Encoding works the other way round and writes the separators itself, around encoded
 * keys and values.
 */
#include "form.h"

#include "hex.h"

namespace kinnest {

std::string percentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      // Two hex digits make one byte: "%41" gives 4 * 16 + 1 = 65, 'A'. A '%' with fewer than two
      // characters after it is kept.
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

QueryParams parseQueryString(std::string_view raw) {
  QueryParams params;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('&', start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view part = raw.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        params.emplace_back(percentDecode(part, true), "");
      } else {
        params.emplace_back(percentDecode(part.substr(0, eq), true),
                            percentDecode(part.substr(eq + 1), true));
      }
    }
    // When no '&' was left, end is the size, so this passes it and ends the loop.
    start = end + 1;
  }
  return params;
}

std::optional<std::string> queryValue(const QueryParams& params, std::string_view key) {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string formEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes of 0x80 and up.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string formEncodePairs(const QueryParams& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // A pair adds at least its '=', so out is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    out += formEncode(k);
    out.push_back('=');
    out += formEncode(v);
  }
  return out;
}

}  // namespace kinnest
