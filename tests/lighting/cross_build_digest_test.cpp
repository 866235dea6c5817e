// Every build must light alike, bit for bit. This test runs in the native,
// the Windows (under Wine) and the ARM build (under qemu) and compares a
// digest of the colours of many random rooms, and one of the arctangent's
// results, with recorded constants: the same constants passing in every
// build show byte-identical results.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lighting/arctangent.h"
#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "project/format/bit_cast.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::LightFactor;
using testing::lightFactor;
using testing::PrintTo;

constexpr int kProjects = 12;
constexpr int kRoomsPerProject = 60;
constexpr std::uint64_t kRecordedDigest = 0xDE25977D1BBC4EC3;
// Rooms of up to 3000 statics, which the threads share piece by piece.
constexpr int kCrowdedProjects = 3;
constexpr int kCrowdedRooms = 6;
constexpr int kMostCrowdedStatics = 3000;
constexpr std::uint64_t kCrowdedDigest = 0x8FA5B3A138938364;

// The arctangents of dz / dx for whole offsets up to 200 (about 80,000 of
// them), on every kernel's lanes and in scalar form. The colours show a
// changed arctangent only where a static lies at the edge of a cone's window,
// so its doubles have a digest of their own: products and sums fused into
// multiply-adds (which GCC does on ARM unless -ffp-contract=off reaches it)
// change about one arctangent in 700 of these.
constexpr int kLargestOffset = 200;
constexpr std::uint64_t kArctangentDigest = 0xCD3744D28BBA5BDD;

// 64-bit FNV-1a over 16-bit words, low byte first.
class Digest {
public:
    void add(std::uint16_t word) {
        for (int shift : {0, 8}) {
            value_ ^= static_cast<std::uint8_t>(word >> shift);
            value_ *= 0x100000001B3ull;
        }
    }
    void add(double value) {
        const auto bits = bit_cast<std::uint64_t>(value);
        for (int shift : {0, 16, 32, 48}) add(static_cast<std::uint16_t>(bits >> shift));
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

void addColours(Digest& digest, const Project& project) {
    for (const Room& room : project.rooms)
        for (const RoomStatic& s : room.statics) digest.add(s.colour);
}

// Two OKs over every room of each project: statics only, then with the
// outside rooms updated as well.
std::uint64_t digestOfRandomProjects(const testing::LightingWay& way, int projects, int rooms, int mostStatics) {
    Digest digest;
    for (int p = 1; p <= projects; ++p) {
        OutsideLight outside;
        LoadedProject loaded =
            testing::decode(testing::randomLitProject(static_cast<std::uint64_t>(p), rooms, mostStatics));
        Project& project = loaded.project;
        testing::lightTheWay(way, project, outside, testing::everyRoom(project), testing::kStaticsOnly);
        addColours(digest, project);
        testing::lightTheWay(way, project, outside, testing::everyRoom(project), testing::kStaticsAndOutside);
        addColours(digest, project);
    }
    std::printf("colour digest: 0x%016llX\n", static_cast<unsigned long long>(digest.value()));
    return digest.value();
}

class CrossBuild : public testing::LightingWayTest {};

TEST_P(CrossBuild, ColoursOfRandomRoomsMatchTheRecordedDigest) {
    EXPECT_EQ(digestOfRandomProjects(GetParam(), kProjects, kRoomsPerProject, 24), kRecordedDigest);
}

TEST_P(CrossBuild, ColoursOfCrowdedRoomsMatchTheRecordedDigest) {
    EXPECT_EQ(digestOfRandomProjects(GetParam(), kCrowdedProjects, kCrowdedRooms, kMostCrowdedStatics), kCrowdedDigest);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, CrossBuild, ::testing::ValuesIn(testing::lightingWaysOfThisProcessor()),
                         testing::caseName);

// A kernel's lanes, or the scalar arctangent.
struct ArctangentForm {
    std::string name;
    std::optional<LightingInstructions> lanes;  // none: the scalar one
};

std::vector<ArctangentForm> arctangentFormsOfThisProcessor() {
    std::vector<ArctangentForm> forms{{"Scalar", std::nullopt}};
    for (LightingInstructions instructions : availableLightingInstructions())
        forms.push_back({lightingInstructionsName(instructions), instructions});
    return forms;
}

class CrossBuildArctangent : public ::testing::TestWithParam<ArctangentForm> {};

TEST_P(CrossBuildArctangent, MatchesTheRecordedDigest) {
    std::vector<double> values;
    for (int dx = 1; dx <= kLargestOffset; ++dx)
        for (int dz = -kLargestOffset; dz <= kLargestOffset; ++dz) values.push_back(static_cast<double>(dz) / dx);
    if (const auto& lanes = GetParam().lanes) {
        laneArctangentsFor (*lanes)(values.data(), values.size());
    } else {
        for (double& x : values) x = arctangent(x);
    }
    Digest digest;
    for (double value : values) digest.add(value);
    std::printf("arctangent digest: 0x%016llX\n", static_cast<unsigned long long>(digest.value()));
    EXPECT_EQ(digest.value(), kArctangentDigest);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, CrossBuildArctangent, ::testing::ValuesIn(arctangentFormsOfThisProcessor()),
                         testing::caseName);

// The digest means something only if the rooms reach every branch: each
// light kind lights some statics fully, some partly and some not at all.
TEST(CrossBuildRooms, ReachEveryKindOfFactor) {
    std::map<std::pair<std::int16_t, LightFactor::Kind>, int> seen;
    for (int p = 1; p <= kProjects; ++p) {
        LoadedProject loaded =
            testing::decode(testing::randomLitProject(static_cast<std::uint64_t>(p), kRoomsPerProject));
        for (const Room& room : loaded.project.rooms)
            for (const RoomStatic& s : room.statics)
                for (const RoomObject& o : room.objects) ++seen[{o.type, lightFactor(o.type, o.light, s).kind}];
    }
    using Kind = LightFactor::Kind;
    for (std::int16_t type : {0x4000, 0x6000, 0x4100})
        for (Kind kind : {Kind::None, Kind::Full, Kind::Scaled})
            EXPECT_GT((seen[{type, kind}]), 10) << std::hex << type << " kind " << static_cast<int>(kind);
    EXPECT_GT((seen[{0x4200, Kind::Full}]), 10);
}

}  // namespace
}  // namespace vesmarel
