#include "cli/light_run.h"

#include <algorithm>

#include "lighting/light_room.h"

namespace vesmarel::cli {

namespace {

// Static lighting recolours every static of a room in use.
std::uint64_t staticsRecolouredIn(const Room& room) { return room.isEmptySlot() ? 0 : room.statics.size(); }

// A room takes part in outside-light propagation when it is an outside room
// with a uniform light.
bool sharesOutsideLight(const Room& room) {
    return room.isOutside() && std::any_of(room.objects.begin(), room.objects.end(),
                                           [](const RoomObject& o) { return o.type == object_type::kUniformLight; });
}

std::vector<std::uint16_t> staticColours(const Room& room) {
    std::vector<std::uint16_t> colours;
    colours.reserve(room.statics.size());
    for (const RoomStatic& s : room.statics) colours.push_back(s.colour);
    return colours;
}

}  // namespace

LightTally lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside) {
    LightTally tally;
    for (const std::int32_t index : rooms) {
        Room& room = project.rooms[static_cast<std::size_t>(index)];
        if (updateOutside && sharesOutsideLight(room)) {
            if (tally.outsideSource) {
                ++tally.outsideRoomsUpdated;
            } else {
                tally.outsideSource = index;
            }
        }
        const std::vector<std::uint16_t> before = staticColours(room);
        lightRoom(project, index, lightStatics ? 1 : 0, updateOutside ? 1 : 0);
        ++tally.roomsLit;
        if (lightStatics) tally.staticsRecoloured += staticsRecolouredIn(room);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (room.statics[i].colour != before[i]) ++tally.staticsChanged;
        }
    }
    return tally;
}

}  // namespace vesmarel::cli
