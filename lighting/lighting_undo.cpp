/*
 * Snapshots the ambient colour, each static's colour and each object's light for every distinct
 * room given, then writes them back on restore. Restore indexes the rooms by the saved counts, so
 * each room must still hold at least that many statics and objects.
 */
#include "lighting/lighting_undo.h"

#include <algorithm>

namespace vesmarel {

LightingUndo::LightingUndo(const Project& project, const std::vector<std::int32_t>& rooms) {
    std::vector<std::int32_t> distinct = rooms;
    std::sort(distinct.begin(), distinct.end());
    // Sorting then unique drops repeated indices, so {3, 1, 3} is saved once per room as {1, 3}.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    rooms_.reserve(distinct.size());
    for (const std::int32_t r : distinct) {
        const auto index = static_cast<std::size_t>(r);
        const Room& room = project.rooms[index];
        RoomBefore& before = rooms_.emplace_back(RoomBefore{index, room.ambient, {}, {}});
        before.colours.reserve(room.statics.size());
        for (const RoomStatic& item : room.statics) before.colours.push_back(item.colour);
        before.lights.reserve(room.objects.size());
        for (const RoomObject& object : room.objects) before.lights.push_back(object.light);
    }
}

void LightingUndo::restore(Project& project) const {
    for (const RoomBefore& before : rooms_) {
        Room& room = project.rooms[before.index];
        room.ambient = before.ambient;
        for (std::size_t i = 0; i < before.colours.size(); ++i) room.statics[i].colour = before.colours[i];
        for (std::size_t i = 0; i < before.lights.size(); ++i) room.objects[i].light = before.lights[i];
    }
}

}  // namespace vesmarel
