/*
 * Two yes-or-no checks on raw request text, neither of which keeps state. One walks the
 * comma-joined length values and compares them; the other decodes the percent escapes into a
 * buffer and tests the whole result as UTF-8, because one character may be spread over several
 * escapes.
 */
#include "request_checks.h"

#include <string>

#include "hex.h"

namespace kinnest {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) and no NUL.
bool validUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return false;
    size_t extra = 0;
    unsigned int code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is refused before its missing bytes are read.
    if (i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The least code point that needs each number of continuation bytes. The bytes C0 80 decode to
    // 0, below the 0x80 for one such byte, and are refused as overlong.
    const unsigned int smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool contentLengthConsistent(std::string_view values) {
  std::string_view first;
  bool seen = false;
  size_t start = 0;
  while (start <= values.size()) {
    size_t end = values.find(',', start);
    if (end == std::string_view::npos) end = values.size();
    const std::string_view value = trim(values.substr(start, end - start));
    // Eighteen digits always fit a signed 64-bit number. An empty item, as after the comma in
    // "5,", is refused too.
    if (value.empty() || value.size() > 18) return false;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
    }
    // The values are compared as text: "5, 5" agrees, while "5, 05" does not.
    if (seen && value != first) return false;
    first = value;
    seen = true;
    start = end + 1;
  }
  return seen;
}

bool validPercentEncodedUtf8(std::string_view raw) {
  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      decoded.push_back(raw[i]);
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    const int high = hex_digit_value(raw[i + 1]), low = hex_digit_value(raw[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return validUtf8(decoded);
}

}  // namespace kinnest
