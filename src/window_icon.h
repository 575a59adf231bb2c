// The default window icon: 32 × 32 pixels, raw RGBA, 8 bits a channel, rows top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kinnest {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;

// Drawn at build time by tools/icon_gen.cpp.
extern const std::array<std::uint8_t, kWindowIconBytes> kWindowIconRgba;

}  // namespace kinnest
