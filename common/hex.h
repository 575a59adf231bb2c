// The value of one hexadecimal digit, for the percent-escapes and \u escapes both programs read.
#pragma once

namespace kinnest {

// 0 to 15, or -1 when the character is not a hexadecimal digit.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace kinnest
