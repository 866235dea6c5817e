// Damaged project files through vesmarel-cli `check` and `light`: every
// truncation and thousands of random byte changes. Each run ends with exit
// code 0, or 2 with one line on standard error naming the problem and no
// output file; none crashes (the sanitizer build checks memory on every run).
//
// The sweeps run the two commands in this process (the program's own code,
// after its arguments are parsed), where tens of thousands of runs are quick;
// a sample of the same files also goes through the executable itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "builder/project_builder.h"
#include "cli/arguments/arguments.h"
#include "cli/commands/commands.h"
#include "examples/example_project.h"
#include "project/format/saver.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "ui/project_blocks.h"

#ifndef _WIN32
#include <unistd.h>

#include <cstdlib>
#endif

namespace vesmarel {
namespace {

using build::ProjectBuilder;
using build::Random;
using testing::PrintTo;
using testing::TempDir;

// How much of each sweep a build runs: the sanitizer build and Wine are
// slower per run, and Wine most of all per started process.
struct Effort {
    std::size_t truncationStride;    // in-process: every n-th truncation
    int changedFiles;                // in-process: files with random changes
    std::size_t spawnedTruncations;  // through the executable
    int spawnedChangedFiles;
};
#if defined(_WIN32)
constexpr Effort kEffort{3, 1000, 40, 40};
#elif defined(__SANITIZE_ADDRESS__)
constexpr Effort kEffort{1, 1000, 60, 60};
#else
constexpr Effort kEffort{1, 4000, 200, 200};
#endif

#ifndef _WIN32
// `light` saves thousands of files here, each synced to disk; in a
// memory-backed folder the syncs cost nothing.
const bool kScratchInMemory = [] {
    const bool inMemory = ::access("/dev/shm", W_OK) == 0;
    if (inMemory) ::setenv("TMPDIR", "/dev/shm", 1);
    return inMemory;
}();
#endif

// Rooms of every shape, texts, items and slots in a small file.
std::vector<std::uint8_t> structuredProject() {
    ProjectBuilder b(12);
    b.room("hall")
        .grid(2, 1)
        .entries(1)
        .ambient(20, 30, 40)
        .addStatic({.kind = 16, .x = 1})
        .addStatic({.kind = 2, .z = 3})
        .addLight({.type = 0x4000, .x = 2, .inner = 2048, .outer = 8192, .colour = {200, 100, 50}})
        .addLight(build::workedConeLight())
        .addObject(0x4400)
        .addObject(0x1234);
    b.emptySlot();
    b.room("yard").outside().addLight({.type = 0x4200, .colour = {250, 240, 200}}).addStatic({});
    b.room("roof").outside().addLight({.type = 0x4200}).addStatic({}).addObject(0x4C00);
    b.room("odd").entries(-3).staticCount(-2).objectCount(-1).grid(-1, -2);
    b.textA("text").items(2).textB("b").slot(1, "slot").slot(0);
    return b.build();
}

struct Sample {
    const char* name;
    std::vector<std::uint8_t> (*make)();
};

const Sample kSamples[] = {
    {"Structured", structuredProject},
    {"Example", examples::exampleProject},
};

struct Outcome {
    int code = -1;
    std::string err;
};

enum class Runner { InProcess, Executable };

// Runs `check` or `light` on a damaged file and checks what every run must
// give, whatever the damage.
class DamagedFile : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override { original = GetParam().make(); }

    Outcome run(Runner runner, const std::vector<std::string>& args) {
        if (runner == Runner::Executable) {
            const auto r = testing::runProgram(testing::hostPath(VESMAREL_CLI), args, scratch.path());
            return {r.exitCode, r.err};
        }
        // The command itself, as the program runs it once its arguments are
        // parsed.
        std::ostringstream out, err;
        int code = -1;
        cli::Invocation invocation;
        invocation.projects = {input};
        if (args[0] == "check") {
            code = cli::runCheck(invocation, out, err);
        } else {
            invocation.output = output;
            invocation.lighting.updateOutside = true;
            code = cli::runLight(invocation, out, err);
        }
        return {code, err.str()};
    }

    // Both commands on the file as it stands; `what` names the damage.
    // Returns the exit code of `check`.
    int runBoth(Runner runner, const std::string& what) {
        const Outcome check = run(runner, {"check", input});
        expectHandled(check, what + ", check");
        const Outcome light = run(runner, {"light", "--update-outside", input, "-o", output});
        expectHandled(light, what + ", light");
        if (light.code == 0) {
            Project project;
            EXPECT_EQ(loadProjectAndProcessBlocks(output.c_str(), project), 0)
                << what << ": light wrote a file that does not load";
        } else {
            EXPECT_FALSE(std::filesystem::exists(output)) << what << ": light failed but wrote " << output;
        }
        std::filesystem::remove(output);
        return check.code;
    }

    static void expectHandled(const Outcome& o, const std::string& what) {
        ASSERT_TRUE(o.code == 0 || o.code == 2) << what << ": exit code " << o.code << ", " << o.err;
        if (o.code == 2) {
            EXPECT_TRUE(isOneMessageLine(o.err)) << what << ": " << o.err;
        }
    }

    // "vesmarel-cli: " and a message, on one line.
    static bool isOneMessageLine(const std::string& text) {
        const std::string prefix = "vesmarel-cli: ";
        return text.size() > prefix.size() + 1 && text.starts_with(prefix) && text.back() == '\n' &&
               text.find('\n') == text.size() - 1;
    }

    void writeInput(const std::vector<std::uint8_t>& bytes) { build::writeFile(input, bytes); }

    std::vector<std::uint8_t> original;
    TempDir dir;
    TempDir scratch;
    const std::string input = dir.file("damaged.prj");
    const std::string output = dir.file("lit.prj");
};

// The file cut to `size` bytes, in place.
void cutTo(const std::string& path, std::size_t size) { std::filesystem::resize_file(path, size); }

TEST_P(DamagedFile, EveryTruncationIsRefused) {
    writeInput(original);
    for (std::size_t size = original.size(); size-- > 0;) {
        if (size % kEffort.truncationStride != 0) continue;
        cutTo(input, size);
        ASSERT_EQ(runBoth(Runner::InProcess, "cut to " + std::to_string(size) + " bytes"), 2);
    }
}

TEST_P(DamagedFile, TruncationsThroughTheExecutable) {
    writeInput(original);
    const std::size_t step = original.size() / kEffort.spawnedTruncations + 1;
    for (std::size_t size = original.size() - 1; size < original.size(); size = size >= step ? size - step : 0) {
        cutTo(input, size);
        ASSERT_EQ(runBoth(Runner::Executable, "cut to " + std::to_string(size) + " bytes"), 2);
        if (size == 0) break;
    }
}

// Where a file's structure lies: its header and rooms, and everything from
// textA on; between them lie fixed tables of carried values.
struct Regions {
    std::size_t roomsEnd;
    std::size_t textsStart;
};

Regions regionsOf(const std::vector<std::uint8_t>& bytes) {
    const Expected<LoadedProject> decoded = decodeProject(bytes);
    EXPECT_TRUE(decoded) << decoded.message();
    if (!decoded) return {};
    const LoadedProject& loaded = *decoded;
    Project withoutRooms = loaded.project;
    withoutRooms.roomCount = 0;
    withoutRooms.rooms.clear();
    const std::size_t sections = encodeProject(withoutRooms, *loaded.bulkTable, *loaded.trailer).size() - 16;
    const std::size_t roomsEnd = bytes.size() - sections;
    return {roomsEnd, roomsEnd + 4 + 4 + 24000 + 4 + 3072 + 4 + 2048};
}

// Damage as files meet it: 1 to 4 bytes changed, mostly where the structure
// lies, to random values or to values that decide what the loader reads next
// (counts, marks, type codes, the space that ends a text); or a 512-byte
// sector lost to zeros.
std::vector<std::uint8_t> changed(const std::vector<std::uint8_t>& bytes, const Regions& regions, Random& random) {
    static const std::uint8_t kTelling[] = {0x00, 0x01, 0x10, 0x20, 0x40, 0x41, 0x42, 0x7F, 0x80, 0xFF};
    auto copy = bytes;
    const auto below = [&](std::size_t n) {
        return static_cast<std::size_t>(random.below(static_cast<std::uint32_t>(n)));
    };
    if (random.below(5) == 0) {
        const std::size_t sector = below(copy.size() / 512 + 1) * 512;
        std::fill(copy.begin() + static_cast<long>(sector),
                  copy.begin() + static_cast<long>(std::min(copy.size(), sector + 512)), 0);
        return copy;
    }
    for (std::uint32_t n = 1 + random.below(4); n > 0; --n) {
        std::size_t at = 0;
        switch (random.below(10)) {
            case 0: at = below(copy.size()); break;
            case 1:
            case 2:
            case 3:
            case 4: at = below(regions.roomsEnd); break;
            default: at = regions.textsStart + below(copy.size() - regions.textsStart); break;
        }
        copy[at] = random.below(2) == 0 ? random.byte() : kTelling[random.below(sizeof kTelling)];
    }
    return copy;
}

TEST_P(DamagedFile, RandomChangesAreHandled) {
    Random random(77);
    const Regions regions = regionsOf(original);
    int refused = 0;
    for (int i = 0; i < kEffort.changedFiles; ++i) {
        writeInput(changed(original, regions, random));
        refused += runBoth(Runner::InProcess, "change " + std::to_string(i)) == 2;
        if (HasFatalFailure()) return;
    }
    // Most changes land in carried bytes; some hit counts, codes or texts.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, kEffort.changedFiles);
    std::printf("check refused %d of %d changed files\n", refused, kEffort.changedFiles);
}

TEST_P(DamagedFile, RandomChangesThroughTheExecutable) {
    Random random(78);
    const Regions regions = regionsOf(original);
    for (int i = 0; i < kEffort.spawnedChangedFiles; ++i) {
        writeInput(changed(original, regions, random));
        runBoth(Runner::Executable, "change " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedFile, ::testing::ValuesIn(kSamples), testing::caseName);

}  // namespace
}  // namespace vesmarel
