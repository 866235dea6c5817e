// A top-down picture of one room: grid, statics in their colours, lights.
#pragma once

#include <cstdint>
#include <string>

#include "project/project_format.h"

namespace vesmarel::cli {

// Static units per grid block along each horizontal axis. The format does not
// say; at this size the statics and lights of the example rooms lie within
// their grids.
inline constexpr double kStaticUnitsPerBlock = 4.0;

// Renders room `index` seen from above as a standalone SVG document (UTF-8).
// The first horizontal axis (x) runs to the right, the second (z) downwards.
// Every static is one element of class "static"; radial lights are groups of
// class "radial-light", cone lights groups of class "cone-light".
std::string renderRoomSvg(const Room& room, std::int32_t index);

// The 24-bit RGB colour (0xRRGGBB) of a static's 15-bit colour, channel 0
// taken as red; each 5-bit channel is scaled to 0-255.
std::uint32_t rgbOf15BitColour(std::uint16_t colour);

}  // namespace vesmarel::cli
