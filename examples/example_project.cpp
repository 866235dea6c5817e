/*
 * Builds the shipped example project in memory with the project builder and returns what its
 * build() gives. Each room is set up by chained calls on the builder that room() returns, then
 * filled with rows of grey statics from staticRow and with lights made by radial, uniform or
 * written out in full. Rooms, an empty slot, the texts, the items and the slots are added in a
 * fixed order, and build() is called once at the end.
 */
#include "examples/example_project.h"

#include "builder/project_builder.h"

namespace vesmarel::examples {

namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::RoomBuilder;
using build::StaticSpec;

// Grey, as an editor leaves statics before they are lit.
constexpr std::uint16_t kUnlit = 0x4210;

// A row of statics along x at the given z, alternating the two record kinds.
void staticRow(RoomBuilder& room, std::int16_t z, std::int16_t fromX, std::int16_t toX, std::int16_t step) {
    // Runs from fromX up to and including toX. The kind follows the parity of x, so a row with an
    // even step gets one kind throughout: 1 to 11 step 2 gives six statics at odd x, all of kind
    // 0.
    for (std::int16_t x = fromX; x <= toX; x = static_cast<std::int16_t>(x + step)) {
        room.addStatic({.kind = static_cast<std::int16_t>(x % 2 == 0 ? 16 : 0), .x = x, .z = z, .colour = kUnlit});
    }
}

LightSpec radial(std::uint16_t x, std::uint16_t z, float inner, float outer, std::array<std::uint8_t, 3> colour) {
    // inner and outer are multiplied by 1024, so radial(4, 5, 2, 7, ...) gives inner 2048 and
    // outer 7168, at height 2048.
    return {.type = 0x4000, .x = x, .z = z, .y = 2048, .inner = inner * 1024, .outer = outer * 1024, .colour = colour};
}

LightSpec uniform(std::int16_t intensity, float pitch, float yaw, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4200, .intensity = intensity, .pitch = pitch, .yaw = yaw, .colour = colour};
}

}  // namespace

std::vector<std::uint8_t> exampleProject() {
    ProjectBuilder b(2026);

    auto& hall = b.room("Entrance Hall").grid(4, 3).entries(2).ambient(24, 24, 32);
    staticRow(hall, 2, 1, 11, 2);
    staticRow(hall, 8, 1, 11, 2);
    hall.addLight(radial(4, 5, 2, 7, {255, 190, 110})).addLight(radial(10, 5, 1, 5, {120, 160, 255}));

    auto& courtyard = b.room("Courtyard").outside().grid(5, 5).ambient(70, 80, 96);
    staticRow(courtyard, 4, 2, 14, 3);
    courtyard.addLight(uniform(6000, 30, 200, {250, 240, 200}))
        .addLight({.type = 0x6000,
                   .x = 8,
                   .z = 10,
                   .y = 1024,
                   .intensity = 4096,
                   .inner = 1024,
                   .outer = 6144,
                   .colour = {255, 120, 40}});

    b.emptySlot();

    // The cone points at yaw 40, pitch 30 from above and to the side of the
    // statics, so those inside the inner cone get it whole, the rest fade.
    auto& gallery = b.room("Gallery").grid(3, 4).ambient(16, 16, 16);
    // Seven statics on the diagonal from (12, 12) down to (6, 6), each one step nearer the origin
    // and away from the light at (16, 16).
    for (std::int16_t d = 0; d <= 6; ++d) {
        gallery.addStatic({.kind = 0,
                           .x = static_cast<std::int16_t>(12 - d),
                           .z = static_cast<std::int16_t>(12 - d),
                           .colour = kUnlit});
    }
    gallery.addLight({.type = 0x4100,
                      .x = 16,
                      .z = 16,
                      .y = 3072,
                      .inner = 8,
                      .outer = 20,
                      .pitch = 30,
                      .yaw = 40,
                      .innerRange = 6 * 1024,
                      .outerRange = 16 * 1024,
                      .colour = {100, 200, 255}});

    auto& garden = b.room("Garden").outside().grid(6, 4).ambient(40, 60, 40);
    staticRow(garden, 3, 0, 16, 4);
    garden.addLight(uniform(3000, 10, 90, {180, 255, 180}));

    auto& cellar = b.room("Cellar").grid(2, 2).ambient(60, 50, 50);
    staticRow(cellar, 2, 0, 6, 2);
    // This is the only light in the example with a negative intensity.
    cellar.addLight(
        {.type = 0x4000, .x = 3, .z = 2, .intensity = -4096, .inner = 1024, .outer = 4096, .colour = {255, 255, 255}});
    cellar.addObject(0x4400).addObject(0x0001);

    auto& roof = b.room("Tower Roof").outside().grid(2, 2).ambient(100, 100, 110);
    staticRow(roof, 1, 0, 4, 2);
    roof.addLight(uniform(8192, 60, 10, {255, 255, 255}));

    b.textA("example").textB("").items(2).slot(1, "default").slot(0);
    return b.build();
}

}  // namespace vesmarel::examples
