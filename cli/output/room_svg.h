// A top-down picture of one room: grid, statics in their colours, lights.
// render draws one; the report draws each room before and after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pipeline/light_run.h"
#include "project/format/project_format.h"

namespace vesmarel::cli {

// Static units per grid block along each horizontal axis. The format does not
// say; at this size the statics and lights of the example rooms lie within
// their grids.
inline constexpr double kStaticUnitsPerBlock = 4.0;

// How a picture is drawn where it differs from render's.
struct PictureOptions {
    // Prefixes the ids that the picture defines, which must be unique within
    // a page holding several pictures.
    std::string idPrefix;
    // The longer side of the plan, in pixels.
    double planPixels = 640;
    // The plan also covers this room (the same room in another file), so
    // that both pictures are drawn at one scale.
    const Room* sameScaleAs = nullptr;
    // Statics whose colour changed: outlined and numbered, their tooltips
    // giving the old and the new colour. Without it every static is numbered.
    const std::vector<StaticColourChange>* changes = nullptr;
    // A changed static shows its old colour in its left half: the change
    // seen at a glance.
    bool splitChanges = false;
    // The legend under the plan; a page drawing a room twice gives it once.
    bool legend = true;
    // The grid and the lights are those of the picture with this idPrefix,
    // elsewhere on the page, at the same place: drawn once, used twice.
    std::string planFrom;
    // A heading in place of roomHeading's.
    std::string heading;
    // Starts with an XML declaration: a file of its own.
    bool standalone = true;
};

// Renders room `index` seen from above as an SVG document (UTF-8). The first
// horizontal axis (x) runs to the right, the second (z) downwards. Where the
// statics leave room for marks, the statics at each place are one element of
// class "static" (class "static changed" where one changed colour) with the
// first one's index in "data-static" and, for several, their count in
// "data-count"; elsewhere each square of the plan holding statics is one
// element of class "cell" in their mean colour. Radial lights are groups of
// class "radial-light", cone lights groups of class "cone-light", unless
// there are too many: then one path of class "light-dots" marks them.
std::string renderRoomSvg(const Room& room, std::int32_t index, const PictureOptions& options = {});

// A room's name (as stored) in UTF-8, or "(no name)" for a room without one.
std::string roomNameText(std::string_view name);

// "Room N: NAME" in UTF-8.
std::string roomHeading(std::int32_t index, std::string_view name);

// The 24-bit RGB colour (0xRRGGBB) of a static's 15-bit colour, channel 0
// taken as red; each 5-bit channel is scaled to 0-255.
std::uint32_t rgbOf15BitColour(std::uint16_t colour);

// The style sheet of the pictures' statics and numbers: inside a standalone
// picture, once in the head of a page that holds several.
const char* pictureStyle();

// "#RRGGBB".
std::string hexColour(std::uint32_t rgb);

}  // namespace vesmarel::cli
