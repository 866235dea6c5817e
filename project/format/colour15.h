// A static's colour on disk: one 16-bit word of three 5-bit channels,
// channel 0 in bits 0-4, channel 1 in bits 5-9 and channel 2 in bits 10-14.
#pragma once

#include <cstdint>

namespace vesmarel::colour15 {

inline constexpr unsigned kChannelBits = 5;
inline constexpr unsigned kChannelMax = (1u << kChannelBits) - 1;

// Channel `c` (0, 1 or 2) of `colour`, 0 to kChannelMax.
constexpr unsigned channel(std::uint16_t colour, unsigned c) { return (colour >> (c * kChannelBits)) & kChannelMax; }

// A channel on the 0-255 scale of screens, rounded to the nearest.
constexpr unsigned to8Bits(unsigned channel) { return (channel * 255 + kChannelMax / 2) / kChannelMax; }

}  // namespace vesmarel::colour15
