#include "lighting/outside_propagation.h"

#include <algorithm>
#include <cstddef>

namespace vesmarel {

OutsideLightTemplate outsideLightTemplate;

namespace {

// The room's first object of type 0x4200, or null.
RoomObject* firstUniformLight(Room& room) {
    const std::span<RoomObject> objects = heldRecords(room.objects, room.objectCount);
    const auto found = std::ranges::find(objects, object_type::kUniformLight, &RoomObject::type);
    return found == objects.end() ? nullptr : &*found;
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
