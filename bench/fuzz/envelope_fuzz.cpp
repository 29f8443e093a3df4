// libFuzzer target: the bridge's decoding of one message from a page. Whatever the bytes, decoding
// answers a value or an error, and a value keeps the promises handlers rely on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = shell::detail::read_key(text);
  auto decoded = shell::detail::decode_envelope(text);
  if (!decoded) return 0;
  // A call is judged by the key read first: it must be the key the whole message decodes to.
  if (!key || *key != decoded->key) std::abort();
  if (decoded->key.empty() || decoded->key.size() > shell::detail::max_key_bytes) std::abort();
  if (!decoded->args.is_object() || !decoded->options.is_object()) std::abort();
  // Handlers serialize arguments back to pages: that must hold for anything decoding let through.
  (void)decoded->args.dump();
  return 0;
}
