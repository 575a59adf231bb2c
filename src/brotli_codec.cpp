/*
 * Decompresses a whole Brotli stream held in memory by running the streaming decoder in 64 KiB
 * steps and collecting the output. The decoder state is freed on every return path by its
 * unique_ptr.
 */
#include "brotli_codec.h"

#include <brotli/decode.h>

#include <memory>

namespace kinnest {

std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::uint8_t chunk[64 * 1024];
  const std::uint8_t* next_in = compressed.data();
  std::size_t avail_in = compressed.size();
  for (;;) {
    // The output window starts afresh each round, while next_in and avail_in carry on where the
    // decoder stopped.
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // next_out now points past the last byte written, so just the fresh part of the chunk is
    // appended.
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Trailing bytes after the end of the stream mean the table entry is not what we wrote.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The decoder had the whole input from the first call, so asking for more means the stream
      // is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace kinnest
