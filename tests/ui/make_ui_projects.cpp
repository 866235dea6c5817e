// Writes the projects that the end-to-end tests of vesmarel.exe open:
//   make_ui_projects FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "builder/project_builder.h"

namespace {

using vesmarel::build::LightSpec;
using vesmarel::build::ProjectBuilder;
using vesmarel::build::Random;
using vesmarel::build::RoomBuilder;
using vesmarel::build::StaticSpec;

void addStatics(RoomBuilder& room, std::int16_t base) {
    room.addStatic({.kind = 3, .x = base, .z = 2, .y = 0, .colour = 0x1234});
    room.addStatic({.kind = 16, .x = 1, .z = base, .y = 1, .colour = 0x7FFF});
    room.addStatic({.kind = 5, .x = -4, .z = 3, .y = 2, .colour = 0});
}

LightSpec radial(std::uint16_t x, std::uint16_t z, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4000, .x = x, .z = z, .intensity = 6000, .inner = 2048, .outer = 9000, .colour = colour};
}

LightSpec uniform(std::int16_t intensity, float pitch, float yaw, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4200, .intensity = intensity, .pitch = pitch, .yaw = yaw, .colour = colour};
}

// Named, empty, full-width and unnamed slots, with lit and unlit statics.
std::vector<std::uint8_t> roomsProject() {
    ProjectBuilder project(11);
    RoomBuilder& hall = project.room("Hall").ambient(10, 20, 30).grid(2, 2);
    addStatics(hall, 1);
    hall.addLight(radial(3, 4, {200, 120, 40}));
    project.emptySlot();
    std::array<char, 80> longName{};
    for (std::size_t i = 0; i < longName.size(); ++i) longName[i] = static_cast<char>('A' + i % 26);
    RoomBuilder& gallery = project.room("").rawName(longName).ambient(40, 40, 40).grid(1, 3);
    addStatics(gallery, 2);
    gallery.addLight(vesmarel::build::workedConeLight());
    RoomBuilder& unnamed = project.room("").ambient(255, 254, 9).grid(1, 1);
    addStatics(unnamed, 3);
    RoomBuilder& cellar = project.room("Cellar").ambient(5, 6, 7).grid(3, 1);
    addStatics(cellar, 4);
    cellar.addLight(radial(0, 1, {90, 90, 250}));
    return project.textA("rooms").build();
}

// Three outside rooms with different uniform lights between inside rooms.
std::vector<std::uint8_t> outsideProject() {
    ProjectBuilder project(23);
    RoomBuilder& hall = project.room("Hall").ambient(10, 20, 30).grid(2, 1);
    addStatics(hall, 1);
    hall.addLight(radial(3, 4, {200, 120, 40}));
    RoomBuilder& yard = project.room("Yard").outside().ambient(40, 50, 60).grid(2, 2);
    addStatics(yard, 2);
    yard.addLight(uniform(6000, 30, 200, {250, 240, 200}));
    project.emptySlot();
    RoomBuilder& garden = project.room("Garden").outside().ambient(3, 90, 12).grid(1, 2);
    addStatics(garden, 3);
    garden.addLight(uniform(2000, 10, 90, {20, 200, 30}));
    RoomBuilder& roof = project.room("Roof").outside().ambient(70, 10, 10).grid(1, 1);
    addStatics(roof, 4);
    roof.addLight(radial(1, 1, {30, 30, 30}));
    roof.addLight(uniform(7000, 60, 10, {120, 20, 220}));
    RoomBuilder& cellar = project.room("Cellar").ambient(5, 6, 7).grid(1, 1);
    addStatics(cellar, 5);
    return project.textA("outside").build();
}

// 250 room slots, as a big level has: every tenth slot empty, every
// seventh room outside with a uniform light.
std::vector<std::uint8_t> manyRoomsProject() {
    ProjectBuilder project(43);
    for (int i = 0; i < 250; ++i) {
        if (i % 10 == 9) {
            project.emptySlot();
            continue;
        }
        RoomBuilder& room = project.room("Room " + std::to_string(i)).ambient(10, 20, 30).grid(1, 1);
        addStatics(room, static_cast<std::int16_t>(i % 5));
        if (i % 7 == 3) {
            room.outside();
            room.addLight(uniform(static_cast<std::int16_t>(1000 + i), 20, 40, {200, 100, 50}));
        } else {
            room.addLight(radial(1, 2, {90, 90, 250}));
        }
    }
    return project.textA("many").build();
}

// `statics` statics on a square of 181 by 181 places under `lights` cone
// lights that reach them.
void addHeavyRoom(ProjectBuilder& project, const std::string& name, int statics, int lights, std::uint64_t seed) {
    constexpr int kSide = 181;
    constexpr float kUnit = 1024;  // ranges are in 1/1024 of a static unit
    Random random(seed);
    RoomBuilder& room = project.room(name).ambient(16, 16, 16).grid(20, 20);
    for (int i = 0; i < statics; ++i)
        room.addStatic({.x = static_cast<std::int16_t>(i % kSide), .z = static_cast<std::int16_t>(i / kSide)});
    for (int i = 0; i < lights; ++i) {
        LightSpec cone{.type = 0x4100,
                       .x = static_cast<std::uint16_t>(random.below(kSide)),
                       .z = static_cast<std::uint16_t>(random.below(kSide)),
                       .y = static_cast<std::uint16_t>(random.below(8192)),
                       .intensity = static_cast<std::int16_t>(256 + random.below(1792)),
                       .colour = {random.byte(), random.byte(), random.byte()}};
        cone.inner = static_cast<float>(5 + random.below(26));
        cone.outer = cone.inner + static_cast<float>(10 + random.below(51));
        cone.pitch = static_cast<float>(random.below(360));
        cone.yaw = static_cast<float>(random.below(360));
        cone.innerRange = kUnit * static_cast<float>(16 + random.below(113));
        cone.outerRange = cone.innerRange + kUnit * static_cast<float>(256 + random.below(129));
        room.addLight(cone);
    }
}

// Two outside rooms with different outside lights, then `heavyRooms` rooms
// of `statics` statics under `lights` cone lights.
std::vector<std::uint8_t> heavyProject(int heavyRooms, int statics, int lights) {
    ProjectBuilder project(37);
    RoomBuilder& yard = project.room("Yard").outside().ambient(40, 50, 60).grid(2, 2);
    addStatics(yard, 2);
    yard.addLight(uniform(6000, 30, 200, {250, 240, 200}));
    RoomBuilder& garden = project.room("Garden").outside().ambient(3, 90, 12).grid(1, 2);
    addStatics(garden, 3);
    garden.addLight(uniform(2000, 10, 90, {20, 200, 30}));
    for (int i = 0; i < heavyRooms; ++i)
        addHeavyRoom(project, "Heavy " + std::to_string(i + 1), statics, lights, 41 + i);
    return project.textA("heavy").build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ui_projects FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::uint8_t> rooms = roomsProject();
    vesmarel::build::writeFile(folder + "/rooms.prj", rooms);
    vesmarel::build::writeFile(folder + "/outside.prj", outsideProject());
    vesmarel::build::writeFile(folder + "/many.prj", manyRoomsProject());
    vesmarel::build::writeFile(folder + "/no-rooms.prj", ProjectBuilder(31).textA("none").build());
    // Cut inside the room records: the loader rejects it as malformed.
    vesmarel::build::writeFile(folder + "/malformed.prj", {rooms.begin(), rooms.begin() + 200});
    // Lit under Wine on two processors in about 2 s with AVX-512 (5 s with
    // SSE2), with few enough lights that a Cancel stops it soon, and in
    // about 3.5 s (10 s).
    vesmarel::build::writeFile(folder + "/heavy.prj", heavyProject(4, 32767, 8192));
    vesmarel::build::writeFile(folder + "/long.prj", heavyProject(1, 32767, 32767));
    return 0;
}
