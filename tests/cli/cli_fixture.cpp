/*
 * Builds the sample project that the end-to-end tests share, gives the reference output of
 * lighting rooms in process, and implements the Cli fixture's helpers. The sample is made with
 * ProjectBuilder, one call chain per slot, so slot indices follow the order of the calls.
 * lightWithLightRoom decodes, lights and re-encodes without the executable, for comparison with
 * what the executable writes. Cli runs the built executable given by VESMAREL_CLI, passing the
 * scratch folder's path, and writes and lists project files in the test's own folder.
 */
#include "tests/cli/cli_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "builder/project_builder.h"
#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "project/format/saver.h"

namespace vesmarel::testing {

namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::writeFile;

// Every uniform light shares type 0x4200, pitch and yaw; only the intensity and colour vary
// between rooms.
LightSpec uniformLight(std::int16_t intensity, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4200, .intensity = intensity, .pitch = 30, .yaw = 200, .colour = colour};
}

}  // namespace

// Slots in call order: 0 Hall, 1 empty, 2 Yard, 3 the café, 4 Stair, 5 Roof. A nonzero
// bytesAfterTrailer gives a file that differs from the default sample, as the tests' second
// projects need.
std::vector<std::uint8_t> sampleProject(std::size_t bytesAfterTrailer) {
    ProjectBuilder b(7);
    b.room("Hall")
        .grid(3, 2)
        .ambient(20, 20, 30)
        .addStatic({.kind = 16, .x = 1, .z = 1, .colour = kGrey})
        .addStatic({.kind = 0, .x = 5, .z = 4, .colour = kGrey})
        .addStatic({.kind = 3, .x = 9, .z = 6, .colour = kGrey})
        .addLight({.type = 0x4000, .x = 2, .z = 2, .inner = 2048, .outer = 8192, .colour = {250, 200, 100}})
        .addLight(
            {.type = 0x6000, .x = 9, .z = 5, .intensity = 4096, .inner = 1024, .outer = 4096, .colour = {90, 90, 255}})
        .addObject(0x4020)
        .addObject(0x5000);
    // Taking slot 1 keeps every later room at the index that the tests name.
    b.emptySlot();
    b.room("Yard")
        .outside()
        .grid(2, 2)
        .ambient(70, 80, 90)
        .addLight(uniformLight(6000, {250, 240, 200}))
        .addStatic({.x = 1, .z = 1, .colour = kGrey})
        .addStatic({.x = 3, .z = 2, .colour = kGrey});
    // The name is stored as the single bytes E9 and 80, the same bytes that cafeArgument gives on
    // Windows.
    b.room("Caf\xE9 \x80")
        .outside()
        .grid(2, 3)
        .ambient(10, 10, 10)
        .addObject(0x4400)
        .addLight(uniformLight(2000, {40, 40, 120}))
        .addLight({.type = 0x4100,
                   .x = 8,
                   .z = 8,
                   .y = 3072,
                   .inner = 10,
                   .outer = 25,
                   .pitch = 30,
                   .yaw = 45,
                   .innerRange = 4096,
                   .outerRange = 12288,
                   .colour = {100, 200, 255}})
        .addStatic({.x = 4, .z = 4, .colour = kGrey})
        .addStatic({.x = 6, .z = 6, .colour = kGrey})
        .addStatic({.x = 1, .z = 7, .colour = kGrey});
    // Stair has a uniform light but no outside(), unlike Yard, the café and Roof.
    b.room("Stair").grid(1, 1).ambient(5, 5, 5).addLight(uniformLight(8192, {200, 0, 0})).addStatic({.colour = kGrey});
    b.room("Roof")
        .outside()
        .grid(1, 1)
        .ambient(100, 100, 110)
        .addLight(uniformLight(8192, {255, 255, 255}))
        .addStatic({.x = 1, .colour = kGrey})
        .addStatic({.x = 2, .colour = kGrey});
    b.textA("sample").slot(2, "slot").bytesAfterTrailer(bytesAfterTrailer);
    return b.build();
}

std::vector<std::uint8_t> lightWithLightRoom(const std::vector<std::uint8_t>& input,
                                             const std::vector<std::int32_t>& rooms, LightingOptions options) {
    // One OutsideLight is shared across all the listed rooms, so the order of `rooms` can change
    // the result.
    LoadedProject loaded = decode(input);
    OutsideLight outside;
    for (std::int32_t room : rooms) lightRoom(loaded.project, outside, room, options);
    return encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
}

ProgramResult Cli::run(const std::vector<std::string>& args, const std::string& input) {
    return runProgram(hostPath(VESMAREL_CLI), args, scratch.path(), input);
}

std::string Cli::project(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeFile(dir.file(name), bytes);
    return dir.file(name);
}

std::vector<std::string> Cli::filesInDir() const {
    std::vector<std::string> names;
    // Recursive, then sorted, so that comparisons do not depend on the order in which the folder
    // is iterated.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expectOneErrorLine(const ProgramResult& r, const std::string& message) {
    // Exact equality: the prefix, the message and one newline, with nothing else on standard
    // error.
    EXPECT_EQ(r.err, "vesmarel-cli: " + message + "\n");
}

// Copied byte for byte, with no change of encoding.
std::string asString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Arguments arrive in the ANSI code page on Windows, Windows-1252 under Wine
// and on Western Windows.
std::string cafeArgument() {
#ifdef _WIN32
    return "Caf\xE9 \x80";
#else
    // Elsewhere the same two characters are passed as UTF-8.
    return "Caf\u00E9 \u20AC";
#endif
}

}  // namespace vesmarel::testing
