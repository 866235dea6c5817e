// Properties of lightRoom over random projects: it is repeatable, and the
// saved file differs from the loaded one only in the fields lighting owns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"

namespace vesmarel {
namespace {

constexpr int kRooms = 30;

// One OK of the main dialog with every room selected.
void lightAll(Project& project, OutsideLight& outside, LightingOptions options) {
    for (std::int32_t r = 0; r < project.roomCount; ++r) lightRoom(project, outside, r, options);
}

std::vector<std::uint16_t> colours(const Project& project) {
    std::vector<std::uint16_t> all;
    for (const Room& room : project.rooms)
        for (const RoomStatic& s : room.statics) all.push_back(s.colour);
    return all;
}

void restoreColours(Project& lit, const Project& original) {
    for (std::size_t r = 0; r < lit.rooms.size(); ++r)
        for (std::size_t s = 0; s < lit.rooms[r].statics.size(); ++s)
            lit.rooms[r].statics[s].colour = original.rooms[r].statics[s].colour;
}

// Puts back what the propagation may write: every room's ambient colour and
// the colour, intensity, pitch and yaw of its uniform lights.
void restorePropagatedFields(Project& lit, const Project& original) {
    for (std::size_t r = 0; r < lit.rooms.size(); ++r) {
        Room& room = lit.rooms[r];
        const Room& was = original.rooms[r];
        room.ambient = was.ambient;
        for (std::size_t o = 0; o < room.objects.size(); ++o) {
            if (room.objects[o].type != object_type::kUniformLight) continue;
            LightPart& light = room.objects[o].light;
            const LightPart& before = was.objects[o].light;
            light.colour = before.colour;
            light.intensity = before.intensity;
            light.pitch = before.pitch;
            light.yaw = before.yaw;
        }
    }
}

class LightRoomProperties : public ::testing::TestWithParam<std::uint64_t> {
protected:
    const std::vector<std::uint8_t> original = testing::randomLitProject(GetParam(), kRooms).build();
    LoadedProject loaded = testing::decode(original);
    OutsideLight outside;
};

TEST_P(LightRoomProperties, LightingTwiceGivesTheSameColours) {
    lightAll(loaded.project, outside, testing::kStaticsOnly);
    const std::vector<std::uint16_t> first = colours(loaded.project);
    lightAll(loaded.project, outside, testing::kStaticsOnly);
    EXPECT_EQ(colours(loaded.project), first);
}

TEST_P(LightRoomProperties, SavedFileDiffersOnlyInStaticColours) {
    const Project before = loaded.project;
    lightAll(loaded.project, outside, testing::kStaticsOnly);
    EXPECT_NE(colours(loaded.project), colours(before));
    restoreColours(loaded.project, before);
    EXPECT_EQ(testing::encode(loaded), original);
}

TEST_P(LightRoomProperties, WithUpdateOutsideOnlyPropagatedFieldsChangeToo) {
    const Project before = loaded.project;
    lightAll(loaded.project, outside, testing::kStaticsAndOutside);
    const std::vector<std::uint16_t> first = colours(loaded.project);
    lightAll(loaded.project, outside, testing::kStaticsAndOutside);  // a second OK: every outside room receives now
    EXPECT_EQ(colours(loaded.project), first);

    restoreColours(loaded.project, before);
    restorePropagatedFields(loaded.project, before);
    EXPECT_EQ(testing::encode(loaded), original);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LightRoomProperties, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace vesmarel
