/*
 * Generates large, seeded project file images through ProjectBuilder for the benchmarks. Generator
 * holds one random stream, the light mix and the Proportions of a shape. Its room() method draws a
 * grid size, then statics, lights and other objects, and keeps that grid's width and depth so
 * later placements fall inside it. generatedProject runs it over the shape's room count and then
 * adds the texts, item count and slots. heavyConeRoom instead fills a single room to the int16
 * limit. Every value comes from a seeded stream in a fixed order, so moving or adding any draw
 * changes every later byte for the same seed.
 */
#include "bench/big_project.h"

#include <string>

#include "builder/project_builder.h"

namespace vesmarel::bench {

namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::Random;
using build::RoomBuilder;

// How many of each a room gets, as ranges.
struct Proportions {
    // Each from/to pair is an inclusive range passed to between, drawn anew for every room.
    int rooms;
    int gridFrom, gridTo;  // blocks along each side
    int staticsFrom, staticsTo;
    int lightsFrom, lightsTo;
};

// Mixed breaks out to the return after the switch, which also serves any value outside the enum.
Proportions proportionsOf(ProjectShape shape) {
    switch (shape) {
        case ProjectShape::GridHeavy: return {250, 18, 22, 2, 12, 1, 6};
        case ProjectShape::StaticHeavy: return {250, 4, 6, 900, 1300, 2, 5};
        case ProjectShape::LightHeavy: return {700, 5, 7, 60, 110, 55, 90};
        case ProjectShape::Mixed: break;
    }
    return {250, 16, 20, 20, 90, 12, 40};
}

class Generator {
public:
    Generator(std::uint64_t seed, LightMix mix, Proportions p = proportionsOf(ProjectShape::Mixed))
        : random_(seed), mix_(mix), p_(p) {}

    int rooms() const { return p_.rooms; }

    // A number in [from, to].
    int between(int from, int to) {
        // Requires to >= from. The span to - from + 1 is the count of values in the range, so
        // between(2, 10) has nine possible results.
        return from + static_cast<int>(random_.below(static_cast<std::uint32_t>(to - from + 1)));
    }
    // Scales both bounds by 1024, so unitsBetween(1, 8) yields a whole number from 1024 to 8192.
    float unitsBetween(int from, int to) { return static_cast<float>(between(from * 1024, to * 1024)); }
    // Draws from 1 to 100, so chance(15) is true for 15 of the 100 values.
    bool chance(int percent) { return between(1, 100) <= percent; }

    void room(RoomBuilder& r) {
        // These two are kept in members because staticItem and placed use them as the upper bounds
        // for x and z.
        width_ = between(p_.gridFrom, p_.gridTo);
        depth_ = between(p_.gridFrom, p_.gridTo);
        // Drawn before any light, because it decides whether an EveryKind room also gets a uniform
        // light.
        const bool outside = chance(15);
        r.grid(static_cast<std::int16_t>(width_), static_cast<std::int16_t>(depth_))
            .entries(static_cast<std::int16_t>(between(0, 80)))
            .ambient(random_.byte(), random_.byte(), random_.byte(), random_.byte())
            .outside(outside);
        for (int i = between(p_.staticsFrom, p_.staticsTo); i > 0; --i) staticItem(r);
        if (outside && mix_ == LightMix::EveryKind) r.addLight(uniform());
        for (int i = between(p_.lightsFrom, p_.lightsTo); i > 0; --i) light(r);
        if (mix_ == LightMix::EveryKind) {
            // Under storesPayload, the first five codes here make the builder write 40 random
            // bytes after the type. The last two get only their type.
            static constexpr std::int16_t kOthers[] = {0x4040, 0x4080, 0x4800, 0x4400, 0x4C00, 0x0001, 0x2000};
            for (int i = between(2, 10); i > 0; --i) r.addObject(kOthers[random_.below(std::size(kOthers))]);
        }
    }

private:
    // Statics stand on the room's floor, in static units across its grid.
    void staticItem(RoomBuilder& r) {
        // Kind 16 comes out more often than 30% of the time, since the fallback range 0 to 20
        // includes 16 as well. x and z can equal width_ or depth_.
        r.addStatic({.kind = static_cast<std::int16_t>(chance(30) ? 16 : between(0, 20)),
                     .x = static_cast<std::int16_t>(between(0, width_)),
                     .z = static_cast<std::int16_t>(between(0, depth_)),
                     .y = static_cast<std::int16_t>(between(-2, 3)),
                     .colour = static_cast<std::uint16_t>(random_.below(0x8000))});
    }

    // Gives the fields that every light kind shares. Intensity is negative with 10% odds, from
    // -8192 to -1024, and otherwise runs from 2048 to 12000.
    LightSpec placed(std::int16_t type) {
        return {.type = type,
                .x = static_cast<std::uint16_t>(between(0, width_)),
                .z = static_cast<std::uint16_t>(between(0, depth_)),
                .y = static_cast<std::uint16_t>(between(0, 4 * 1024)),
                .intensity = static_cast<std::int16_t>(chance(10) ? -between(1024, 8192) : between(2048, 12000)),
                .colour = {random_.byte(), random_.byte(), random_.byte()}};
    }

    LightSpec radial(std::int16_t type) {
        LightSpec l = placed(type);
        l.inner = unitsBetween(0, 4);
        // Outer always exceeds inner by at least 1024.
        l.outer = l.inner + unitsBetween(1, 8);
        return l;
    }

    LightSpec cone() {
        LightSpec l = placed(0x4100);
        // The cone's inner and outer are small whole numbers, while its two ranges are in units of
        // 1024. outerRange exceeds innerRange by 2048 to 10240.
        l.inner = static_cast<float>(between(5, 30));
        l.outer = l.inner + static_cast<float>(between(5, 40));
        l.pitch = static_cast<float>(between(0, 359));
        l.yaw = static_cast<float>(between(0, 359));
        l.innerRange = unitsBetween(1, 6);
        l.outerRange = l.innerRange + unitsBetween(2, 10);
        return l;
    }

    LightSpec uniform() {
        LightSpec l = placed(0x4200);
        // Pitch is limited to 0 to 90, while yaw covers the full 0 to 359.
        l.pitch = static_cast<float>(between(0, 90));
        l.yaw = static_cast<float>(between(0, 359));
        return l;
    }

    void light(RoomBuilder& r) {
        if (mix_ == LightMix::RadialOnly) {
            r.addLight(radial(chance(80) ? 0x4000 : 0x6000));
            return;
        }
        // Cut points split pick into 55% code 0x4000, 10% 0x6000, 20% cone, 8% 0x4020 and 7% a
        // pair. That last branch adds two lights, so a room can end up with more than lightsTo
        // lights.
        const int pick = between(1, 100);
        if (pick <= 55) {
            r.addLight(radial(0x4000));
        } else if (pick <= 65) {
            r.addLight(radial(0x6000));
        } else if (pick <= 85) {
            r.addLight(cone());
        } else if (pick <= 93) {
            r.addLight(radial(0x4020));
        } else {
            r.addLight(cone());
            r.addLight(radial(0x5000));
        }
    }

    // This single stream feeds every draw, so the order of calls in room() fixes the output.
    Random random_;
    LightMix mix_;
    Proportions p_;
    // Zero until room() sets them. A light or static placed before then would land at 0.
    int width_ = 0;
    int depth_ = 0;
};

// The largest int16 value, since the builder writes static and object counts as int16.
constexpr int kMostPerRoom = 32767;
// Index i maps to x = i % 181 and z = i / 181. For the last index, 32766, that gives x 5 and z
// 181, because 181 * 181 = 32761.
constexpr int kHeavyRoomSide = 181;  // 181 * 181 places for the statics

// Takes its numbers from the Generator and only its colour bytes from the separate random stream.
// innerRange runs from 16384 to 131072, and outerRange adds 262144 to 393216 on top.
LightSpec reachingCone(Generator& g, Random& random) {
    LightSpec l{.type = 0x4100,
                .x = static_cast<std::uint16_t>(g.between(0, kHeavyRoomSide - 1)),
                .z = static_cast<std::uint16_t>(g.between(0, kHeavyRoomSide - 1)),
                .y = static_cast<std::uint16_t>(g.between(0, 8 * 1024)),
                .intensity = static_cast<std::int16_t>(g.between(256, 2048)),
                .colour = {random.byte(), random.byte(), random.byte()}};
    l.inner = static_cast<float>(g.between(5, 30));
    l.outer = l.inner + static_cast<float>(g.between(10, 60));
    l.pitch = static_cast<float>(g.between(0, 359));
    l.yaw = static_cast<float>(g.between(0, 359));
    l.innerRange = g.unitsBetween(16, 128);
    l.outerRange = l.innerRange + g.unitsBetween(256, 384);
    return l;
}

}  // namespace

std::vector<std::uint8_t> heavyConeRoom(std::uint64_t seed) {
    Generator g(seed, LightMix::EveryKind);
    // This second stream is seeded one past the first, so colour draws never shift the Generator's
    // sequence.
    Random random(seed + 1);
    ProjectBuilder b(seed);
    auto& room = b.room("Heavy").grid(20, 20).ambient(16, 16, 16);
    for (int i = 0; i < kMostPerRoom; ++i) {
        // Every fourth static, starting at index 0, gets kind 16.
        room.addStatic({.kind = static_cast<std::int16_t>(i % 4 == 0 ? 16 : 0),
                        .x = static_cast<std::int16_t>(i % kHeavyRoomSide),
                        .z = static_cast<std::int16_t>(i / kHeavyRoomSide),
                        .y = static_cast<std::int16_t>(g.between(-2, 3))});
    }
    for (int i = 0; i < kMostPerRoom; ++i) room.addLight(reachingCone(g, random));
    b.textA("heavy-room").textB("levels");
    return b.build();
}

namespace {

std::vector<std::uint8_t> generatedProject(std::uint64_t seed, LightMix mix, ProjectShape shape) {
    Generator g(seed, mix, proportionsOf(shape));
    ProjectBuilder b(seed);
    for (int i = 0; i < g.rooms(); ++i) {
        // About 4 rooms in 100 become empty slots. The index still counts them, so room names skip
        // those numbers.
        if (g.chance(4)) {
            b.emptySlot();
            continue;
        }
        g.room(b.room("Room " + std::to_string(i)));
    }
    // The item count is drawn only after all rooms, so it depends on how many draws the rooms
    // consumed.
    b.textA("big-project").textB("levels").items(static_cast<std::uint32_t>(g.between(200, 800)));
    // Creates 50 to 200 slots named from the highest number down. About 80% are in use, and a slot
    // not in use is written as its flag alone.
    for (int i = g.between(50, 200); i > 0; --i)
        b.slot(static_cast<std::int16_t>(g.chance(80) ? 1 : 0), "slot" + std::to_string(i));
    return b.build();
}

}  // namespace

std::vector<std::uint8_t> bigProject(std::uint64_t seed, LightMix mix) {
    return generatedProject(seed, mix, ProjectShape::Mixed);
}

std::vector<std::uint8_t> shapedProject(std::uint64_t seed, ProjectShape shape) {
    return generatedProject(seed, LightMix::EveryKind, shape);
}

}  // namespace vesmarel::bench
