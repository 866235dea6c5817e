#include "lighting/outside_propagation.h"

#include <algorithm>
#include <cstddef>

namespace vesmarel {

OutsideLightTemplate outsideLightTemplate;

namespace {

// The room's first object of type 0x4200, or null.
RoomObject* firstUniformLight(Room& room) {
    if (room.objectCount <= 0) return nullptr;
    const std::size_t count = std::min(static_cast<std::size_t>(room.objectCount), room.objects.size());
    const auto end = room.objects.begin() + static_cast<std::ptrdiff_t>(count);
    const auto found = std::find_if(room.objects.begin(), end,
                                    [](const RoomObject& o) { return o.type == object_type::kUniformLight; });
    return found == end ? nullptr : &*found;
}

void capture(const Room& room, const RoomObject& uniform) {
    outsideLightTemplate.light = uniform.light;
    outsideLightTemplate.ambient = room.ambient;
    outsideLightTemplate.captured = 1;
}

// The floats are copied as raw bits: a NaN payload reaches the room unchanged.
void receive(Room& room, RoomObject& uniform) {
    const LightPart& source = outsideLightTemplate.light;
    uniform.light.colour = source.colour;
    uniform.light.intensity = source.intensity;
    uniform.light.pitch = source.pitch;
    uniform.light.yaw = source.yaw;
    room.ambient = outsideLightTemplate.ambient;
}

}  // namespace

void propagateOutsideLight(Room& room) {
    if (!room.isOutside()) return;
    RoomObject* uniform = firstUniformLight(room);
    if (uniform == nullptr) return;
    if (outsideLightTemplate.captured == 0) {
        capture(room, *uniform);
    } else {
        receive(room, *uniform);
    }
}

}  // namespace vesmarel
