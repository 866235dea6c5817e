// Writes the seed corpus of the fuzz targets: the example project and small
// projects of every shape that the format allows, composed with the test
// builder.
//   make_seeds FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "builder/project_builder.h"
#include "examples/example_project.h"

namespace {

using vesmarel::build::LightSpec;
using vesmarel::build::ProjectBuilder;
using vesmarel::build::Random;

// Non-finite values placed in light float fields, so that decoding and lighting meet NaN and
// infinities.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

ProjectBuilder everyObjectType() {
    ProjectBuilder b(2);
    auto& r = b.room("objects");
    // Fourteen type words for one room's objects, including -0x8000, the most negative int16.
    for (std::int16_t type : {0x4000, 0x4020, 0x4100, 0x4200, 0x5000, 0x6000, 0x4040, 0x4080, 0x4800, 0x4400, 0x4C00,
                              0x0001, -0x8000, 0x1234})
        r.addObject(type);
    r.addStatic({.kind = 16}).addStatic({.kind = 3, .x = 5});
    return b;
}

ProjectBuilder oddCountsAndGrids() {
    ProjectBuilder b(3);
    // Counts below zero, a zero grid factor, two negative factors and a mark of -1, followed by an
    // empty slot.
    b.room("negative counts").staticCount(-5).objectCount(-1).entries(-5);
    b.room("zero grid").grid(0, 7);
    b.room("two negative factors").grid(-2, -3).entries(2);
    b.room("mark minus one").emptyMark(-1);
    b.emptySlot();
    return b;
}

ProjectBuilder textsItemsSlots() {
    ProjectBuilder b(4);
    b.textA(std::string(256, 'a')).textB("b").items(3);
    // Slots with first arguments 0, -1, 1 and 7, with no name, with an empty name and with a
    // 40-character name.
    b.slot(0).slot(-1, "occupied").slot(1, "").slot(0).slot(7, std::string(40, 'z'));
    return b;
}

// Radial, cone and uniform lights around statics, with ordinary and odd
// floating-point values.
ProjectBuilder lights() {
    ProjectBuilder b(5);
    auto& r = b.room("lights").ambient(10, 20, 30);
    // Four statics with kinds 15 to 18, at x 0, 3, 6 and 9 and y 0 to 3.
    for (std::int16_t i = 0; i < 4; ++i)
        r.addStatic({.kind = static_cast<std::int16_t>(15 + i), .x = static_cast<std::int16_t>(i * 3), .y = i});
    r.addLight(
        {.type = 0x4000, .x = 3, .z = 4, .intensity = 4096, .inner = 2048, .outer = 8192, .colour = {200, 120, 40}});
    // x at 0xFFFF, the largest uint16, with a negative intensity, a NaN inner value and an
    // infinite outer value.
    r.addLight(
        {.type = 0x6000, .x = 0xFFFF, .intensity = -8192, .inner = kNaN, .outer = kInfinity, .colour = {9, 9, 9}});
    r.addLight(vesmarel::build::workedConeLight());
    // Negative zero, NaN and infinities of both signs in inner, outer, pitch and yaw.
    r.addLight(
        {.type = 0x4100, .inner = -0.0f, .outer = kNaN, .pitch = kInfinity, .yaw = -kInfinity, .colour = {1, 2, 3}});
    // Intensity 32767, the largest int16, at full white.
    r.addLight({.type = 0x4200, .intensity = 32767, .colour = {255, 255, 255}});
    return b;
}

// Outside rooms with uniform lights, so that outside light is captured and
// handed on.
ProjectBuilder outsideRooms() {
    ProjectBuilder b(6);
    b.room("source")
        .outside()
        .ambient(40, 50, 60)
        .addLight({.type = 0x4200, .intensity = 6000, .pitch = 30, .yaw = 200, .colour = {250, 240, 200}});
    // An inside room between the two outside rooms; its light and its static leave every other
    // field at the spec's defaults.
    b.room("inside").addLight({.type = 0x4200}).addStatic({});
    b.room("receiver").outside().addObject(0x4400).addLight({.type = 0x4200}).addLight({.type = 0x4200}).addStatic({});
    return b;
}

ProjectBuilder randomProject(std::uint64_t seed) {
    Random random(seed);
    ProjectBuilder b(seed);
    // Room names keep the counter i, which falls from the first draw down to 1, so a pass that
    // adds an empty slot leaves a gap in the numbering.
    for (std::uint32_t i = random.below(5); i > 0; --i) {
        if (random.below(4) == 0) {
            b.emptySlot();
            continue;
        }
        auto& r = b.room("room " + std::to_string(i));
        const auto width = static_cast<std::int16_t>(random.below(3));
        r.grid(width, static_cast<std::int16_t>(random.below(3))).entries(static_cast<std::int16_t>(random.below(3)));
        r.outside(random.below(2) == 0).ambient(random.byte(), random.byte(), random.byte());
        // The number of statics is drawn once and then counted down, so a draw of 0 adds none.
        for (std::uint32_t s = random.below(5); s > 0; --s)
            r.addStatic({.kind = static_cast<std::int16_t>(15 + random.below(3)),
                         .x = static_cast<std::int16_t>(random.below(64)),
                         .z = static_cast<std::int16_t>(random.below(64)),
                         .y = static_cast<std::int16_t>(random.below(8))});
        for (std::uint32_t o = random.below(5); o > 0; --o) {
            // Four type words, one drawn for each light; the array is built once and shared by
            // every call.
            static const std::int16_t kLights[] = {0x4000, 0x6000, 0x4100, 0x4200};
            r.addLight({.type = kLights[random.below(4)],
                        .x = static_cast<std::uint16_t>(random.below(64)),
                        .z = static_cast<std::uint16_t>(random.below(64)),
                        .y = static_cast<std::uint16_t>(random.below(8192)),
                        .intensity = static_cast<std::int16_t>(random.below(16384)),
                        .inner = static_cast<float>(random.below(40000)),
                        .outer = static_cast<float>(random.below(80000)),
                        .pitch = static_cast<float>(random.below(360)),
                        .yaw = static_cast<float>(random.below(360)),
                        .innerRange = static_cast<float>(random.below(40000)),
                        .outerRange = static_cast<float>(random.below(80000)),
                        .colour = {random.byte(), random.byte(), random.byte()}});
        }
    }
    // Drawn after all rooms, so the text and the slots depend on every earlier draw of this seed.
    b.items(random.below(3)).textA(std::string(random.below(20), 'q'));
    for (std::uint32_t s = random.below(3); s > 0; --s)
        b.slot(static_cast<std::int16_t>(random.below(2)), std::string(random.below(10), 't'));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    // Exits with status 2 on a wrong argument count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Creates the folder and any missing parents before the first write.
    std::filesystem::create_directories(folder);
    auto save = [&](const std::string& name, const ProjectBuilder& b) {
        vesmarel::build::writeFile((folder / (name + ".prj")).string(), b.build());
    };
    // The example comes as bytes, not as a builder, so it is written directly instead of through
    // save.
    vesmarel::build::writeFile((folder / "example.prj").string(), vesmarel::examples::exampleProject());
    save("smallest", ProjectBuilder(1));
    save("every-object-type", everyObjectType());
    save("odd-counts-and-grids", oddCountsAndGrids());
    save("texts-items-slots", textsItemsSlots());
    save("lights", lights());
    save("outside-rooms", outsideRooms());
    // Ten bytes after the trailer, which the decode fuzzer leaves out of the bytes it compares.
    save("bytes-after-trailer", ProjectBuilder(7).bytesAfterTrailer(10));
    // Eight random projects, seeds 100 to 107, each in a file named after its seed.
    for (std::uint64_t seed = 100; seed < 108; ++seed) save("random-" + std::to_string(seed), randomProject(seed));
    return 0;
}
