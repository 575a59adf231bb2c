// The shape of a well-formed UTF-8 character, in the shell and the household server alike: from its
// lead byte, how many bytes it takes and the range its second byte must fall in (the rest always
// 0x80 to 0xBF), so that overlong forms, surrogates and anything past U+10FFFF are ill-formed.
#pragma once

#include <cstddef>

namespace kinnest {

struct Utf8Lead {
  // 0 when the byte cannot begin a character of two or more bytes.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// Whether the byte at `index` (1 and up) of a character begun by `lead` may stand there.
constexpr bool utf8_continues(const Utf8Lead& lead, std::size_t index, unsigned char byte) {
  const unsigned char low = index == 1 ? lead.low : 0x80;
  const unsigned char high = index == 1 ? lead.high : 0xBF;
  return byte >= low && byte <= high;
}

}  // namespace kinnest
