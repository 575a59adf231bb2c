// The scheme's answers hand their decompressed body to WebKit as it is, without a second copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "owned_bytes.h"

namespace kinnest {
namespace {

// Copies by explicit length, since the bytes carry no terminating NUL.
std::string text_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data, size);
}

TEST(OwnedBytes, HoldsTheVectorsOwnBytesWithoutACopy) {
  std::vector<std::uint8_t> body(300 * 1024, 'k');
  body.front() = 'a';
  body.back() = 'z';
  // The address is taken before the move, because the vector is given away there. Finding the same
  // address afterwards proves that the buffer itself changed hands.
  const std::uint8_t* where = body.data();
  GBytes* bytes = bytes_taking(std::move(body));
  gsize size = 0;
  EXPECT_EQ(g_bytes_get_data(bytes, &size), where);
  EXPECT_EQ(size, 300u * 1024);
  const std::string text = text_of(bytes);
  EXPECT_EQ(text.front(), 'a');
  EXPECT_EQ(text.back(), 'z');
  g_bytes_unref(bytes);
}

// The buffer belongs to the GBytes, not to the first holder, so it is freed only with the last
// reference.
TEST(OwnedBytes, StaysReadableWhileAnyReferenceLasts) {
  GBytes* bytes = bytes_taking(std::vector<std::uint8_t>{'<', 'p', '>'});
  GBytes* reader = g_bytes_ref(bytes);
  g_bytes_unref(bytes);
  EXPECT_EQ(text_of(reader), "<p>");
  g_bytes_unref(reader);
}

// Only the size is checked, as GLib may return a null data pointer for empty bytes.
TEST(OwnedBytes, AnEmptyBodyIsEmptyBytes) {
  GBytes* bytes = bytes_taking({});
  EXPECT_EQ(g_bytes_get_size(bytes), 0u);
  g_bytes_unref(bytes);
}

}  // namespace
}  // namespace kinnest
