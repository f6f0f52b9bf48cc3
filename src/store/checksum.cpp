/*
 * Folds more bytes into a checksum carried from call to call.
 */
#include "store/checksum.h"

namespace tarnwick {

void UpdateChecksum(std::int32_t& checksum, std::string_view text) {
  // Unsigned arithmetic wraps, where signed overflow would be undefined.
  auto value = static_cast<std::uint32_t>(checksum);
  for (const char c : text) value = (value * 3u) ^ static_cast<std::uint8_t>(c);
  checksum = static_cast<std::int32_t>(value);
}

}  // namespace tarnwick
