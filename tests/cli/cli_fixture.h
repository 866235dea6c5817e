// What the end-to-end tests of vesmarel-cli share: a sample project and a
// fixture that runs the real executable.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lighting/light_room.h"
#include "project/format/loader.h"
#include "tests/support/decode.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesmarel::testing {

inline constexpr std::uint16_t kGrey = 0x4210;

// Six slots: 0 Hall (two radial lights and two light-part objects that are
// not lights), 1 empty, 2 Yard, 3 "Café €" and 5 Roof outside rooms with
// uniform lights, 4 Stair with a uniform light but not outside.
std::vector<std::uint8_t> sampleProject(std::size_t bytesAfterTrailer = 0);

// What one OK of the dialog makes of `input` in a fresh process.
std::vector<std::uint8_t> lightWithLightRoom(const std::vector<std::uint8_t>& input,
                                             const std::vector<std::int32_t>& rooms, LightingOptions options);

class Cli : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args, const std::string& input = "");

    // Writes `bytes` to `name` in the test's folder and returns its path.
    std::string project(const std::string& name, const std::vector<std::uint8_t>& bytes);

    std::vector<std::string> filesInDir() const;

    TempDir dir;
    TempDir scratch;  // the captured output streams
};

// An error is one line on standard error in the usual form.
void expectOneErrorLine(const ProgramResult& r, const std::string& message);

std::string asString(const std::vector<std::uint8_t>& bytes);

// "Café €", room 3 of the sample project, as a command-line argument.
std::string cafeArgument();

}  // namespace vesmarel::testing
