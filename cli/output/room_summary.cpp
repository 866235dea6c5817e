/*
 * Builds the room facts that listings print: summarizeRoom fills one RoomSummary from a room,
 * leaving an empty slot with only its index set, and tallies each object by its light kind;
 * summarizeRooms applies it to every slot from 0 up to the project's roomCount.
 */
#include "cli/output/room_summary.h"

namespace vesmarel::cli {

RoomSummary summarizeRoom(const Room& room, std::int32_t index) {
    RoomSummary s;
    s.index = index;
    // An empty slot keeps inUse false, an empty name and every count at zero.
    if (room.isEmptySlot()) return s;
    s.inUse = true;
    s.name = room.nameText();
    s.outside = room.isOutside();
    s.statics = static_cast<std::uint32_t>(room.statics.size());
    s.objects = static_cast<std::uint32_t>(room.objects.size());
    for (const RoomObject& o : room.objects) {
        switch (lightKind(o.type)) {
            case LightKind::Radial: ++s.radialLights; break;
            case LightKind::Cone: ++s.coneLights; break;
            case LightKind::Uniform: ++s.uniformLights; break;
            // Objects that are not lights are counted in objects only.
            case LightKind::None: break;
        }
    }
    return s;
}

std::vector<RoomSummary> summarizeRooms(const Project& project) {
    std::vector<RoomSummary> rooms;
    rooms.reserve(project.rooms.size());
    // Slots are read by index up to roomCount, so roomCount must not exceed rooms.size(); a
    // roomCount of zero or below gives an empty list.
    for (std::int32_t i = 0; i < project.roomCount; ++i) {
        rooms.push_back(summarizeRoom(project.rooms[static_cast<std::size_t>(i)], i));
    }
    return rooms;
}

}  // namespace vesmarel::cli
