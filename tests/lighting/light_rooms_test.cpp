// The lighting over several statics at once and on several threads gives
// the bytes of the per-static rules, whatever the instruction set, the number
// of threads and the way the statics are split.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

constexpr int kCrowdedStatics = 2500;

class EveryLightingWay : public testing::LightingWayTest {};

TEST_P(EveryLightingWay, EveryStaticGetsTheColourOfTheRules) {
    for (std::uint64_t seed : {101, 102, 103}) {
        LoadedProject loaded = testing::decode(testing::randomLitProject(seed, 40, seed == 103 ? kCrowdedStatics : 24));
        Project& project = loaded.project;
        OutsideLight outside;
        testing::lightTheWay(GetParam(), project, outside, testing::everyRoom(project), testing::kStaticsOnly);
        for (const Room& room : project.rooms) {
            const std::size_t lit = litStaticCount(room);
            for (std::size_t s = 0; s < lit; ++s)
                ASSERT_EQ(room.statics[s].colour, testing::colourByTheRules(room, room.statics[s])) << "static " << s;
        }
    }
}

// Two OKs over a choice of rooms, the second with more of them: what the
// propagation captured on the first serves the second, as in the dialog.
TEST_P(EveryLightingWay, SavesTheBytesOfLightingOneRoomAtATime) {
    const auto builder = testing::randomLitProject(7, 24, 1500);
    const std::vector<std::int32_t> firstOk = {1, 2, 5, 8, 13, 21};
    const std::vector<std::int32_t> secondOk = {0, 1, 2, 3, 5, 8, 13, 21, 23};

    LoadedProject expected = testing::decode(builder);
    OutsideLight expectedOutside;
    useLightingInstructions(LightingInstructions::Portable);
    for (std::int32_t r : firstOk) lightRoom(expected.project, expectedOutside, r, testing::kStaticsAndOutside);
    for (std::int32_t r : secondOk) lightRoom(expected.project, expectedOutside, r, testing::kStaticsAndOutside);

    LoadedProject loaded = testing::decode(builder);
    OutsideLight outside;
    testing::lightTheWay(GetParam(), loaded.project, outside, firstOk, testing::kStaticsAndOutside);
    testing::lightTheWay(GetParam(), loaded.project, outside, secondOk, testing::kStaticsAndOutside);
    EXPECT_EQ(testing::encode(loaded), testing::encode(expected));
    EXPECT_EQ(outside.light, expectedOutside.light);
    EXPECT_EQ(outside.ambient, expectedOutside.ambient);
}

// Rooms named twice, outside rooms among them, as a caller might pass them.
TEST_P(EveryLightingWay, RoomsNamedTwiceGiveTheBytesOfLightingThemTwice) {
    const auto builder = testing::randomLitProject(9, 16, 1500);
    const std::vector<std::int32_t> rooms = {1, 1, 2, 3, 3, 3, 8, 15, 15};
    LoadedProject expected = testing::decode(builder);
    OutsideLight expectedOutside;
    useLightingInstructions(LightingInstructions::Portable);
    for (std::int32_t r : rooms) lightRoom(expected.project, expectedOutside, r, testing::kStaticsAndOutside);

    LoadedProject loaded = testing::decode(builder);
    OutsideLight outside;
    testing::lightTheWay(GetParam(), loaded.project, outside, rooms, testing::kStaticsAndOutside);
    EXPECT_EQ(testing::encode(loaded), testing::encode(expected));
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryLightingWay, ::testing::ValuesIn(testing::lightingWaysOfThisProcessor()),
                         testing::caseName);

// Pieces of a room lit in any order, cut anywhere (inside a block of
// statics, at its end, one static long), give the colours of the whole.
TEST(PreparedRoom, AnySplitOfTheStaticsGivesTheSameColours) {
    std::mt19937 random(5);
    for (std::uint64_t seed : {11, 12, 13, 14}) {
        LoadedProject loaded = testing::decode(testing::randomLitProject(seed, 4, kCrowdedStatics));
        for (Room& room : loaded.project.rooms) {
            const std::size_t statics = litStaticCount(room);
            if (statics < 2) continue;
            lightStaticItems(room);
            std::vector<std::uint16_t> whole;
            for (std::size_t s = 0; s < statics; ++s) whole.push_back(room.statics[s].colour);

            std::vector<std::size_t> cuts = {0, statics, 1, statics - 1, 256, 257};
            for (int i = 0; i < 6; ++i) cuts.push_back(std::uniform_int_distribution<std::size_t>(0, statics)(random));
            std::erase_if(cuts, [statics](std::size_t c) { return c > statics; });
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            std::vector<std::size_t> order(cuts.size() - 1);
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), random);

            for (std::size_t s = 0; s < statics; ++s) room.statics[s].colour = 0xFFFF;
            const PreparedRoom prepared(room);
            for (std::size_t piece : order) prepared.lightStatics(room, cuts[piece], cuts[piece + 1]);
            for (std::size_t s = 0; s < statics; ++s) ASSERT_EQ(room.statics[s].colour, whole[s]) << "static " << s;
        }
    }
}

TEST(LightRooms, CountsRoomsAndStatics) {
    LoadedProject loaded = testing::decode(testing::randomLitProject(31, 12, kCrowdedStatics));
    Project& project = loaded.project;
    std::uint64_t statics = 0;
    for (const Room& room : project.rooms) statics += litStaticCount(room);
    LightingProgress progress;
    OutsideLight outside;
    EXPECT_TRUE(lightRooms(project, outside, testing::everyRoom(project), testing::kStaticsOnly, 3, &progress));
    EXPECT_EQ(progress.roomsDone, static_cast<std::uint32_t>(project.roomCount));
    EXPECT_EQ(progress.staticsToLight, statics);
    EXPECT_EQ(progress.staticsDone, statics);
}

// A room named twice is lit once: its statics count once in the total that
// the progress shows ("of 32,767 statics"), and no two threads write it.
TEST(LightRooms, CountsTheStaticsOfARoomNamedTwiceOnce) {
    LoadedProject loaded = testing::decode(testing::randomLitProject(32, 6, kCrowdedStatics));
    Project& project = loaded.project;
    std::vector<std::int32_t> rooms;
    std::uint64_t statics = 0;
    for (std::int32_t r = 0; r < project.roomCount; ++r) {
        rooms.insert(rooms.end(), {r, r});
        statics += litStaticCount(project.rooms[static_cast<std::size_t>(r)]);
    }
    ASSERT_GT(statics, 0u);
    LightingProgress progress;
    OutsideLight outside;
    EXPECT_TRUE(lightRooms(project, outside, rooms, testing::kStaticsOnly, 3, &progress));
    EXPECT_EQ(progress.staticsToLight, statics);
    EXPECT_EQ(progress.staticsDone, statics);
    EXPECT_EQ(progress.roomsDone, progress.roomsToLight);
}

// With the outside light propagated first, room by room, and the statics lit
// after: the bytes of lighting each room in turn, and what the propagation
// did to each room as lighting it in turn tells.
TEST(LightRooms, GivesTheBytesAndOutcomesOfLightingEachRoomInTurn) {
    const auto builder = testing::randomLitProject(41, 16, kCrowdedStatics);
    LoadedProject expected = testing::decode(builder);
    OutsideLight expectedOutside;
    std::vector<OutsideLightOutcome> expectedOutcomes;
    for (std::int32_t r = 0; r < expected.project.roomCount; ++r) {
        Room& room = expected.project.rooms[static_cast<std::size_t>(r)];
        expectedOutcomes.push_back(propagateOutsideLight(expectedOutside, room));
        lightStaticItems(room);
    }
    ASSERT_EQ(std::count(expectedOutcomes.begin(), expectedOutcomes.end(), OutsideLightOutcome::Captured), 1);

    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        LoadedProject loaded = testing::decode(builder);
        OutsideLight outside;
        std::vector<OutsideLightOutcome> outcomes;
        ASSERT_TRUE(lightRooms(loaded.project, outside, testing::everyRoom(loaded.project), testing::kStaticsAndOutside,
                               threads, nullptr, &outcomes));
        EXPECT_EQ(outcomes, expectedOutcomes);
        EXPECT_EQ(testing::encode(loaded), testing::encode(expected));
        EXPECT_EQ(outside.light, expectedOutside.light);
    }
}

TEST(LightRooms, AStopAskedForBeforehandLightsNoStatic) {
    const auto builder = testing::randomLitProject(32, 12, kCrowdedStatics);
    LoadedProject loaded = testing::decode(builder);
    LightingProgress progress;
    progress.stop = true;
    OutsideLight outside;
    EXPECT_FALSE(
        lightRooms(loaded.project, outside, testing::everyRoom(loaded.project), testing::kStaticsOnly, 2, &progress));
    EXPECT_EQ(testing::encode(loaded), builder.build());
}

}  // namespace
}  // namespace vesmarel
