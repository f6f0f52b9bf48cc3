#pragma once
// The checksum of a message body that its index record keeps, over the
// bytes of its lines without their line ends.

#include <cstdint>
#include <string_view>

namespace tarnwick {

// checksum := (checksum * 3) xor byte, for every byte, in 32 bits.
void UpdateChecksum(std::int32_t& checksum, std::string_view text);

}  // namespace tarnwick
