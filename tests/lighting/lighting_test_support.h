// Shared pieces of the lighting tests: the ways to light a project.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "lighting/float_rules.h"
#include "lighting/light_room.h"
#include "lighting/light_rooms.h"
#include "lighting/static_lighting.h"
#include "tests/support/decode.h"

namespace vesmarel::testing {

// A way to light a project: an instruction set, and either lightRoom one room
// at a time (threads 0) or lightRooms on that many threads. Every way must
// give the same bytes.
struct LightingWay {
    std::string name;
    LightingInstructions instructions;
    unsigned threads;
};

inline std::vector<LightingWay> lightingWaysOfThisProcessor() {
    std::vector<LightingWay> ways;
    for (LightingInstructions instructions : availableLightingInstructions()) {
        const std::string set = lightingInstructionsName(instructions);
        ways.push_back({set + "RoomByRoom", instructions, 0});
        for (unsigned threads : {1u, 2u, 3u, 8u})
            ways.push_back({set + "On" + std::to_string(threads) + "Threads", instructions, threads});
    }
    return ways;
}

// Lights `rooms` (ascending) the given way; the instruction set stays chosen.
inline void lightTheWay(const LightingWay& way, Project& project, OutsideLight& outside,
                        const std::vector<std::int32_t>& rooms, std::int32_t lightStatics, std::int32_t updateOutside) {
    useLightingInstructions(way.instructions);
    if (way.threads == 0) {
        for (std::int32_t r : rooms) lightRoom(project, outside, r, lightStatics, updateOutside);
    } else {
        lightRooms(project, outside, rooms, lightStatics, updateOutside, way.threads);
    }
}

inline std::vector<std::int32_t> everyRoom(const Project& project) {
    std::vector<std::int32_t> rooms(static_cast<std::size_t>(project.roomCount));
    std::iota(rooms.begin(), rooms.end(), 0);
    return rooms;
}

inline bool processorHas(LightingInstructions instructions) {
    const std::vector<LightingInstructions> available = availableLightingInstructions();
    return std::find(available.begin(), available.end(), instructions) != available.end();
}

// The colour of one static straight from the per-static rules of
// lighting/static_lighting.cpp, light by light, with the exposed steps: the
// reference that the kernels are compared with.
inline std::uint16_t colourByTheRules(const Room& room, const RoomStatic& item) {
    std::array<float, 3> sums{};
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = room.ambient[c];
    const std::size_t objects = room.objectCount <= 0 ? 0 : static_cast<std::size_t>(room.objectCount);
    for (std::size_t o = 0; o < std::min(objects, room.objects.size()); ++o) {
        const LightPart& light = room.objects[o].light;
        const LightFactor factor = lightFactor(room.objects[o].type, light, item);
        if (factor.kind == LightFactor::Kind::None) continue;
        const double intensity = light.intensity * 0.0001220703125;
        for (std::size_t c = 0; c < sums.size(); ++c) {
            const double lit = light.colour[c] * intensity;
            sums[c] = toSingle(factor.kind == LightFactor::Kind::Full ? lit + sums[c] : lit * factor.scale + sums[c]);
        }
    }
    return packColour(sums);
}

// Puts back the widest instruction set after a test that picked another.
class LightingWayTest : public ::testing::TestWithParam<LightingWay> {
protected:
    void TearDown() override { useLightingInstructions(availableLightingInstructions().back()); }
};

inline float nanWithPayload(std::uint32_t payload) { return RawFloat{0x7F800000u | payload}.value(); }

}  // namespace vesmarel::testing
