/*
 * Maps object type codes to the part of a RoomObject that the file stores after the code and to
 * the lighting role each code gives, and reads a room's name up to its first zero byte.
 */
#include "project/format/project_format.h"

#include <algorithm>

namespace vesmarel {

ObjectPart storedPart(std::int16_t type) {
    using namespace object_type;
    switch (type) {
        case kRadialLight:
        case kLight4020:
        case kConeLight:
        case kUniformLight:
        case kLight5000:
        case kRadialLight6000: return ObjectPart::Light;
        case kPayloadA4040:
        case kPayloadA4080:
        case kPayloadA4800: return ObjectPart::PayloadA;
        case kPayloadB: return ObjectPart::PayloadB;
        case kPayloadC: return ObjectPart::PayloadC;
        // Any other code, zero included, stores nothing after it, so forEachField hands the
        // archive the type alone.
        default: return ObjectPart::None;
    }
}

LightKind lightKind(std::int16_t type) {
    using namespace object_type;
    switch (type) {
        case kRadialLight:
        case kRadialLight6000: return LightKind::Radial;
        case kConeLight: return LightKind::Cone;
        case kUniformLight: return LightKind::Uniform;
        default: return LightKind::None;
    }
}

std::string Room::nameText() const {
    // With no zero byte among the 80, find returns end and all 80 characters are kept.
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

}  // namespace vesmarel
