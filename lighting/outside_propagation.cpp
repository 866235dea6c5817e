#include "lighting/outside_propagation.h"

#include <algorithm>
#include <cstddef>

namespace vesmarel {

namespace {

// The first held uniform light of an outside room, for a room and a const one.
template <typename AnyRoom>
auto firstUniformLight(AnyRoom& room) -> decltype(room.objects.data()) {
    if (!room.isOutside()) return nullptr;
    const auto objects = heldRecords(room.objects, room.objectCount);
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [](const RoomObject& o) { return o.type == object_type::kUniformLight; });
    return found == objects.end() ? nullptr : &*found;
}

void capture(OutsideLight& outside, const Room& room, const RoomObject& uniform) {
    outside.light = uniform.light;
    outside.ambient = room.ambient;
    outside.captured = 1;
}

// The floats are copied as raw bits: a NaN payload reaches the room unchanged.
void receive(const OutsideLight& outside, Room& room, RoomObject& uniform) {
    const LightPart& source = outside.light;
    uniform.light.colour = source.colour;
    uniform.light.intensity = source.intensity;
    uniform.light.pitch = source.pitch;
    uniform.light.yaw = source.yaw;
    room.ambient = outside.ambient;
}

}  // namespace

const RoomObject* sharedOutsideLight(const Room& room) { return firstUniformLight(room); }

OutsideLightOutcome propagateOutsideLight(OutsideLight& outside, Room& room) {
    RoomObject* uniform = firstUniformLight(room);
    if (uniform == nullptr) return OutsideLightOutcome::LeftAlone;
    if (outside.captured == 0) {
        capture(outside, room, *uniform);
        return OutsideLightOutcome::Captured;
    }
    receive(outside, room, *uniform);
    return OutsideLightOutcome::Received;
}

}  // namespace vesmarel
