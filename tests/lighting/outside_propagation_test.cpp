// Outside-room light propagation across the rooms and OKs of one process.
#include "lighting/outside_propagation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "lighting/light_room.h"
#include "tests/lighting/lighting_test_support.h"

namespace vesmarel {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::RoomBuilder;

LightSpec uniformLight(std::int16_t intensity, float pitch, float yaw, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4200,
            .x = 100,
            .z = 200,
            .y = 300,
            .intensity = intensity,
            .inner = 1,
            .outer = 2,
            .pitch = pitch,
            .yaw = yaw,
            .innerRange = 3,
            .outerRange = 4,
            .colour = colour};
}

// Rooms 0 to 8: 2, 3, 5 and 7 are outside rooms with uniform lights (5 has
// two, behind other objects); 1 is an outside room without one; 4 has a
// uniform light but no outside flag; 6 is an empty slot; 8 is an outside room
// with a uniform light that no test selects.
std::vector<std::uint8_t> outsideProject() {
    ProjectBuilder b(77);
    b.room("inside").ambient(1, 2, 3, 4).flags(0x0000).addStatic({.colour = 0x1111});
    b.room("outside, no uniform light")
        .ambient(5, 6, 7, 8)
        .flags(0xFFDF)
        .outside()
        .addLight({.type = 0x4000, .inner = 1e9f, .colour = {9, 9, 9}})
        .addObject(0x4400)
        .addStatic({.colour = 0x2222});
    b.room("source")
        .ambient(40, 50, 60, 0)
        .outside()
        .addObject(0x4020)
        .addLight(uniformLight(6000, 30, 200, {250, 240, 200}))
        .addStatic({.colour = 0x3333});
    b.room("late source")
        .ambient(11, 12, 13, 14)
        .outside()
        .addLight(uniformLight(100, 1, 2, {3, 4, 5}))
        .addStatic({.colour = 0x4444});
    b.room("not outside").ambient(15, 16, 17, 18).flags(0xFFDF).addLight(uniformLight(200, 3, 4, {5, 6, 7}));
    b.room("two uniform lights")
        .ambient(20, 21, 22, 23)
        .outside()
        .addLight({.type = 0x4000, .inner = 1e9f, .colour = {1, 1, 1}})
        .addObject(0x4C00)
        .addLight(uniformLight(300, 5, 6, {7, 8, 9}))
        .addLight(uniformLight(400, 7, 8, {9, 10, 11}))
        .addStatic({.colour = 0x5555})
        .addStatic({.kind = 16, .x = 9, .colour = 0x5555});
    b.emptySlot();
    b.room("receiver")
        .ambient(30, 31, 32, 33)
        .flags(0xFFFF)
        .addLight(uniformLight(-5, -1, -2, {0, 0, 0}))
        .addStatic({.colour = 0x7777});
    b.room("unselected").ambient(34, 35, 36, 37).outside().addLight(uniformLight(1, 2, 3, {4, 5, 6}));
    return b.build();
}

constexpr std::size_t kUniformOf[] = {0, 0, 1, 0, 0, 2, 0, 0, 0};  // index of the first uniform light

class OutsidePropagation : public ::testing::Test {
protected:
    // One OK of the main dialog: the selected rooms in ascending order.
    void ok(std::initializer_list<std::int32_t> rooms, LightingOptions options) {
        for (std::int32_t r : rooms) lightRoom(loaded.project, outside, r, options);
    }

    Room& room(std::size_t index) { return loaded.project.rooms[index]; }
    LightPart& uniform(std::size_t index) { return room(index).objects[kUniformOf[index]].light; }

    // The original project with room `index` given the source's values.
    static void receive(Project& p, std::size_t index) {
        Room& r = p.rooms[index];
        LightPart& l = r.objects[kUniformOf[index]].light;
        l.colour = {250, 240, 200};
        l.intensity = 6000;
        l.pitch = RawFloat::of(30);
        l.yaw = RawFloat::of(200);
        r.ambient = {40, 50, 60, 0};
    }

    void expectProject(const Project& expected) {
        EXPECT_EQ(testing::encode(loaded.project, loaded), testing::encode(expected, loaded));
    }

    const std::vector<std::uint8_t> original = outsideProject();
    LoadedProject loaded = testing::decode(original);
    const Project before = loaded.project;
    OutsideLight outside;  // each scenario starts as a fresh process would
};

TEST_F(OutsidePropagation, FirstOutsideRoomWithAUniformLightIsTheSourceAndLaterOnesReceive) {
    ok({2, 5, 7}, testing::kOutsideOnly);
    Project expected = before;
    receive(expected, 5);
    receive(expected, 7);
    expectProject(expected);

    EXPECT_EQ(outside.captured, 1);
    EXPECT_EQ(outside.ambient, (std::array<std::uint8_t, 4>{40, 50, 60, 0}));
}

TEST_F(OutsidePropagation, CapturesTheWholeLightPart) {
    uniform(2).byteA = 0xAB;
    uniform(2).outerRange = RawFloat{0x7F800001};  // a signalling NaN
    ok({2}, testing::kOutsideOnly);
    const LightPart& got = outside.light;
    const LightPart& want = uniform(2);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.wordA, want.wordA);
    EXPECT_EQ(got.wordB, want.wordB);
    EXPECT_EQ(got.wordC, want.wordC);
    EXPECT_EQ(got.valueA, want.valueA);
    EXPECT_EQ(got.wordD, want.wordD);
    EXPECT_EQ(got.valueB, want.valueB);
    EXPECT_EQ(got.valueC, want.valueC);
    EXPECT_EQ(got.valueD, want.valueD);
    EXPECT_EQ(got.arrayA, want.arrayA);
    EXPECT_EQ(got.intensity, want.intensity);
    EXPECT_EQ(got.inner, want.inner);
    EXPECT_EQ(got.outer, want.outer);
    EXPECT_EQ(got.pitch, want.pitch);
    EXPECT_EQ(got.yaw, want.yaw);
    EXPECT_EQ(got.innerRange, want.innerRange);
    EXPECT_EQ(got.outerRange.bits, 0x7F800001u);
    EXPECT_EQ(got.colour, want.colour);
    EXPECT_EQ(got.byteA, 0xAB);
}

TEST_F(OutsidePropagation, ReceiversGetTheRawBitsOfNaNAngles) {
    uniform(2).pitch = RawFloat{0x7F800001};  // signalling NaN, payload 1
    uniform(2).yaw = RawFloat{0xFFC12345};    // negative quiet NaN with a payload
    ok({2, 7}, testing::kOutsideOnly);
    EXPECT_EQ(uniform(7).pitch.bits, 0x7F800001u);
    EXPECT_EQ(uniform(7).yaw.bits, 0xFFC12345u);
}

TEST_F(OutsidePropagation, ReceiversAreLitWithWhatTheyReceived) {
    ok({2, 5, 7}, testing::kStaticsAndOutside);
    // (40, 50, 60) + (250, 240, 200) * 6000/8192 = (223.1, 225.8, 206.5): (27, 27, 25).
    EXPECT_EQ(room(7).statics[0].colour, 0x677B);
    // Room 5's other lights add less than one step of 5 bits.
    for (const RoomStatic& s : room(5).statics) EXPECT_EQ(s.colour, 0x677B);
    // The source is lit from its own, unchanged values, the same ones.
    EXPECT_EQ(room(2).statics[0].colour, 0x677B);
}

TEST_F(OutsidePropagation, SourceKeepsItsOwnValuesAndIsLitFromThem) {
    room(2).ambient = {0, 0, 0, 9};
    uniform(2).intensity = 8192;
    uniform(2).colour = {255, 0, 0};
    ok({2}, testing::kStaticsAndOutside);
    EXPECT_EQ(room(2).statics[0].colour, 0x001F);
    EXPECT_EQ(outside.ambient, (std::array<std::uint8_t, 4>{0, 0, 0, 9}));
}

TEST_F(OutsidePropagation, OutsideRoomWithoutAUniformLightIsSkipped) {
    ok({1, 2, 7}, testing::kOutsideOnly);
    Project expected = before;
    receive(expected, 7);
    expectProject(expected);
}

TEST_F(OutsidePropagation, RoomWithoutTheOutsideFlagIsNeverChanged) {
    ok({4, 2, 4}, testing::kOutsideOnly);  // neither source before the capture nor receiver after it
    expectProject(before);
    EXPECT_EQ(outside.light.intensity, 6000);
}

TEST_F(OutsidePropagation, OnlyTheFirstOfTwoUniformLightsIsCapturedOrWritten) {
    ok({5, 2}, testing::kOutsideOnly);
    EXPECT_EQ(outside.light.intensity, 300);
    EXPECT_EQ(room(2).objects[1].light.intensity, 300);

    outside = OutsideLight{};
    loaded = testing::decode(original);
    ok({2, 5}, testing::kOutsideOnly);
    Project expected = before;
    receive(expected, 5);  // object 2 only; object 3 keeps intensity 400
    expectProject(expected);
    EXPECT_EQ(room(5).objects[3].light.intensity, 400);
}

TEST_F(OutsidePropagation, EmptySlotTakesNoPart) {
    ok({6, 2, 6}, testing::kStaticsAndOutside);
    EXPECT_EQ(outside.light.intensity, 6000);
    Project expected = before;
    expected.rooms[2].statics[0].colour = 0x677B;  // lit, and nothing else
    expectProject(expected);
}

TEST_F(OutsidePropagation, BothFlagsOffChangeNothing) {
    ok({0, 1, 2, 3, 4, 5, 6, 7, 8}, testing::kNothing);
    expectProject(before);
    EXPECT_EQ(outside.captured, 0);
}

// The template outlives an OK: after a cancelled save, the next OK has only
// receivers, and a room selected for the first time is one of them.
TEST_F(OutsidePropagation, SecondOkReceivesFromTheFirstOksSource) {
    ok({2, 5, 7}, testing::kOutsideOnly);
    ok({2, 3, 5, 7}, testing::kOutsideOnly);
    Project expected = before;
    receive(expected, 3);
    receive(expected, 5);
    receive(expected, 7);
    expectProject(expected);
}

TEST_F(OutsidePropagation, CaptureWaitsForTheFirstOkWithUpdateOutside) {
    ok({2, 3, 5, 7}, testing::kStaticsOnly);
    EXPECT_EQ(outside.captured, 0);
    ok({3, 5, 7}, testing::kStaticsAndOutside);  // room 3 is the source now
    EXPECT_EQ(outside.light.intensity, 100);
    EXPECT_EQ(room(5).objects[2].light.intensity, 100);
    EXPECT_EQ(room(5).ambient, (std::array<std::uint8_t, 4>{11, 12, 13, 14}));
    EXPECT_EQ(room(7).ambient, (std::array<std::uint8_t, 4>{11, 12, 13, 14}));
    EXPECT_EQ(room(8).ambient, (std::array<std::uint8_t, 4>{34, 35, 36, 37}));
}

TEST_F(OutsidePropagation, AssignedTemplateIsUsedAsCaptured) {
    outside.captured = 1;
    outside.ambient = {1, 2, 3, 4};
    outside.light.intensity = -7;
    ok({2}, testing::kOutsideOnly);
    EXPECT_EQ(room(2).ambient, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(uniform(2).intensity, -7);
}

}  // namespace
}  // namespace vesmarel
