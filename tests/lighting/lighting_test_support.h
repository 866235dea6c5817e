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
#include "tests/lighting/reference_rules.h"
#include "tests/support/decode.h"

namespace vesmarel::testing {

// The four settings of the dialog's two options.
inline constexpr LightingOptions kStaticsOnly{.lightStatics = true, .updateOutside = false};
inline constexpr LightingOptions kOutsideOnly{.lightStatics = false, .updateOutside = true};
inline constexpr LightingOptions kStaticsAndOutside{.lightStatics = true, .updateOutside = true};
inline constexpr LightingOptions kNothing{.lightStatics = false, .updateOutside = false};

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
                        const std::vector<std::int32_t>& rooms, LightingOptions options) {
    useLightingInstructions(way.instructions);
    if (way.threads == 0) {
        for (std::int32_t r : rooms) lightRoom(project, outside, r, options);
    } else {
        lightRooms(project, outside, rooms, options, way.threads);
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

// Puts back the widest instruction set after a test that picked another.
class LightingWayTest : public ::testing::TestWithParam<LightingWay> {
protected:
    void TearDown() override { useLightingInstructions(availableLightingInstructions().back()); }
};

inline float nanWithPayload(std::uint32_t payload) { return RawFloat{0x7F800000u | payload}.value(); }

}  // namespace vesmarel::testing
