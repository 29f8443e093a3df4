// The built-in files' decoder: the Brotli library.

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <string>

#include "platform/assets.hpp"

namespace shell::platform {

// Decodes a whole in-memory Brotli stream through one 16384-byte chunk, appending each round's
// output to the result. It succeeds only if the stream ends exactly where the input does and the
// output fits `limit`; the unique_ptr frees the decoder on every return.
result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("brotli: out of memory");

  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    auto rc =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    std::size_t produced = chunk.size() - avail_out;
    // Tested before the append, so out.size() never passes `limit` and the subtraction cannot
    // wrap: with limit 20000, a full first chunk leaves room for 3616 bytes.
    if (produced > limit - out.size()) return fail("brotli: output exceeds the size limit");
    out.insert(out.end(), chunk.data(), chunk.data() + produced);
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return fail("brotli: trailing bytes after the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was handed over at the start, so a request for more means the stream is cut
        // short.
        return fail("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail(std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace shell::platform
