// A GBytes over a byte vector it takes over: WebKit reads an answer's body from it without a second
// copy, and the vector is freed with the last reference.
#pragma once

#include <glib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kinnest {

inline GBytes* bytes_taking(std::vector<std::uint8_t>&& body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
}

}  // namespace kinnest
