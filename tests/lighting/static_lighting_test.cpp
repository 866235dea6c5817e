// Static lighting: worked examples, odd field values and the steps of the
// reference rules. The colour tables run on every instruction set's block
// kernel that the processor has and on the reference rules.
#include "lighting/static_lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "lighting/float_rules.h"
#include "lighting/light_room.h"
#include "lighting/static_block.h"
#include "tests/lighting/lighting_test_support.h"

namespace vesmarel {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::StaticSpec;
using build::workedConeLight;
using testing::ConeDirection;
using testing::coneDirection;
using testing::ConeFalloff;
using testing::coneFalloff;
using testing::LightFactor;
using testing::lightFactor;
using testing::LightOffset;
using testing::lightOffset;
using testing::packColour;
using testing::quantiseChannel;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One static lit by a room's ambient colour and objects.
struct LitStatic {
    std::string name;
    std::array<std::uint8_t, 3> ambient;
    std::vector<LightSpec> lights;
    std::vector<std::int16_t> otherObjects;
    StaticSpec item;
    std::uint16_t expected;
};

void PrintTo(const LitStatic& c, std::ostream* os) { *os << c.name; }

// A way to work out a static's colour: lightRoom with one instruction set's
// block kernel, or the per-static rules that the kernels are compared with.
struct ColourWay {
    const char* name;
    std::optional<LightingInstructions> kernel;  // none: the per-static rules
};

// The kernels that this build has: the x86 ones only where it was built for
// x86, so that another build counts no case of them as skipped.
const ColourWay kColourWays[] = {{"PortableKernel", LightingInstructions::Portable},
#if defined(VESMAREL_LIGHTING_X86)
                                 {"Sse2Kernel", LightingInstructions::Sse2},
                                 {"AvxKernel", LightingInstructions::Avx},
                                 {"Avx512Kernel", LightingInstructions::Avx512},
#endif
                                 {"PerStaticRules", std::nullopt}};

void PrintTo(const ColourWay& way, std::ostream* os) { *os << way.name; }

std::uint16_t lightOneStatic(const LitStatic& c, const ColourWay& way) {
    ProjectBuilder builder(42);
    auto& room = builder.room("room").ambient(c.ambient[0], c.ambient[1], c.ambient[2], 0x99);
    for (const LightSpec& l : c.lights) room.addLight(l);
    for (std::int16_t type : c.otherObjects) room.addObject(type);
    room.addStatic(c.item);
    LoadedProject loaded = testing::decode(builder);
    const Room& lit = loaded.project.rooms[0];
    if (!way.kernel) return testing::colourByTheRules(lit, lit.statics[0]);
    useLightingInstructions(*way.kernel);
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    return lit.statics[0].colour;
}

class StaticColour : public ::testing::TestWithParam<std::tuple<LitStatic, ColourWay>> {
protected:
    // Puts back the widest instruction set.
    void TearDown() override { useLightingInstructions(availableLightingInstructions().back()); }
};

TEST_P(StaticColour, IsTheExpectedWord) {
    const auto& [c, way] = GetParam();
    if (way.kernel && !testing::processorHas(*way.kernel))
        GTEST_SKIP() << "this processor has no " << lightingInstructionsName(*way.kernel);
    const std::uint16_t got = lightOneStatic(c, way);
    EXPECT_EQ(got, c.expected) << std::hex << "0x" << got;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<LitStatic, ColourWay>>& info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

// Every case of a table on every way.
auto onEveryWay(const auto& cases) {
    return ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(kColourWays));
}

const StaticSpec kOrigin{.kind = 0, .x = 0, .z = 0, .y = 0, .colour = 0x5555};

// Radial light 5 units from the origin (dist 3-4-5).
LightSpec radial(float inner, float outer, std::array<std::uint8_t, 3> colour = {200, 100, 50}) {
    return {
        .type = 0x4000, .x = 3, .z = 4, .y = 0, .intensity = 8192, .inner = inner, .outer = outer, .colour = colour};
}

LightSpec uniform(std::int16_t intensity, std::array<std::uint8_t, 3> colour) {
    return {.type = 0x4200, .x = 999, .z = 12, .y = 7, .intensity = intensity, .inner = kNaN, .colour = colour};
}

template <typename Edit>
LightSpec edited(LightSpec l, Edit edit) {
    edit(l);
    return l;
}

// Ambient (10, 20, 30) alone packs to 0x0C41.
constexpr std::array<std::uint8_t, 3> kAmbient{10, 20, 30};
constexpr std::uint16_t kAmbientWord = 0x0C41;
// Light colour (200, 100, 50) at full strength on black packs to 0x1998.
constexpr std::uint16_t kRadialFullWord = 0x1998;
// The cone's colour (100, 200, 255) at full strength packs to 0x7F0C.
constexpr std::uint16_t kConeFullWord = 0x7F0C;

const LitStatic kWorkedExamples[] = {
    {"AmbientOnly", {255, 254, 9}, {}, {}, kOrigin, 0x07DF},
    {"Radial",
     {10, 20, 30},
     {{.type = 0x4000,
       .x = 3,
       .z = 4,
       .y = 0,
       .intensity = 4096,
       .inner = 2048,
       .outer = 8192,
       .colour = {200, 120, 40}}},
     {},
     kOrigin,
     0x10C7},
    {"Radial6000",
     {10, 20, 30},
     {{.type = 0x6000,
       .x = 3,
       .z = 4,
       .y = 0,
       .intensity = 4096,
       .inner = 2048,
       .outer = 8192,
       .colour = {200, 120, 40}}},
     {},
     kOrigin,
     0x10C7},
    {"DistanceEqualsInnerRadius", {0, 0, 0}, {radial(5120, 10240)}, {}, kOrigin, kRadialFullWord},
    {"DistanceEqualsOuterRadius", {0, 0, 0}, {radial(1024, 5120)}, {}, kOrigin, 0},
    {"Cone", {0, 0, 0}, {workedConeLight()}, {}, kOrigin, 0x41A6},
    // (40, 50, 60) + (250, 240, 200) * 6000/8192 = (223.1, 225.8, 206.5): (27, 27, 25).
    {"Uniform", {40, 50, 60}, {uniform(6000, {250, 240, 200})}, {}, kOrigin, 0x677B},
    // Two lights add up: (0, 0, 0) + (100, 50, 25) + (100, 50, 25).
    {"TwoLightsAdd",
     {0, 0, 0},
     {uniform(4096, {200, 100, 50}), radial(10240, 20480, {100, 50, 25})},
     {},
     kOrigin,
     kRadialFullWord},
    {"ConeWithDxZeroAlongPlusZ",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 0;
                 l.y = 0;
                 l.yaw = 90;
                 l.pitch = 0;
             })},
     {},
     kOrigin,
     kConeFullWord},
    {"ConeWithDxZeroAlongMinusZ",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 0;
                 l.z = 0;
                 l.y = 0;
                 l.yaw = 270;
                 l.pitch = 0;
             })},
     {},
     {.kind = 0, .x = 0, .z = 4, .y = 0},
     kConeFullWord},
};
INSTANTIATE_TEST_SUITE_P(WorkedExamples, StaticColour, onEveryWay(kWorkedExamples), caseName);

// Inputs where rounding at another point than the one written changes the word.
const LitStatic kRoundingPoints[] = {
    // Each light's sum is rounded to single before the next light adds to it;
    // summing in double and rounding once would give 0x47FF.
    {"SumsAreRoundedAfterEachLight",
     {124, 161, 120},
     {{.type = 0x4000,
       .x = 19,
       .z = 13,
       .y = 4989,
       .intensity = 13815,
       .inner = 13587,
       .outer = 74163,
       .colour = {149, 71, 13}},
      {.type = 0x4000,
       .x = 22,
       .z = 20,
       .y = 26999,
       .intensity = 6706,
       .inner = 3893,
       .outer = 60506,
       .colour = {65, 93, 6}}},
     {},
     kOrigin,
     0x43FF},
    // The radial factor stays in double; rounding it to single would give 0x2FDF.
    {"RadialFactorStaysDouble",
     {194, 38, 66},
     {{.type = 0x4000,
       .x = 26,
       .z = 34,
       .y = 14669,
       .intensity = 13374,
       .inner = 8786,
       .outer = 11660,
       .colour = {77, 226, 97}},
      {.type = 0x4000,
       .x = 17,
       .z = 30,
       .y = 16336,
       .intensity = 14553,
       .inner = 11320,
       .outer = 72162,
       .colour = {214, 215, 33}}},
     {},
     kOrigin,
     0x2FBF},
    // aR is rounded to single; kept in double the word would be 0x53FF.
    {"ConeRangeFactorIsSingle",
     {64, 227, 147},
     {{.type = 0x4100,
       .x = 3,
       .z = 17,
       .y = 11431,
       .intensity = 14840,
       .inner = 14,
       .outer = 23,
       .pitch = 37,
       .yaw = 69,
       .innerRange = 19835,
       .outerRange = 56603,
       .colour = {218, 86, 10}}},
     {},
     kOrigin,
     0x4FFF},
    // aH and aV are rounded to single; kept in double the word would be 0x57FA.
    {"ConeAngleFactorsAreSingle",
     {93, 246, 32},
     {{.type = 0x4100,
       .x = 9,
       .z = 1,
       .y = 12882,
       .intensity = 11717,
       .inner = 20,
       .outer = 32,
       .pitch = 32,
       .yaw = 29,
       .innerRange = 5781,
       .outerRange = 60137,
       .colour = {150, 135, 174}}},
     {},
     kOrigin,
     0x53FA},
    // The angular width outer - inner is a double: w = 148.4384 - 3.6198442 =
    // 144.81855607 (in single 144.81855774). Yaw 191 puts the worked cone's
    // h = 44.948486 146 degrees off the axis (outside the inner cone, inside
    // the outer one); aR and aV are 1 or more and skipped, so f = aH =
    // 1 - (146 - 3.6198442) / w = 0.016837623 (the single width gives
    // 0.016837634). Channel 0: 75 + 209 * 16896/8192 * f = 75 + 7.2580679 =
    // 82.258064, just below 10 * 255/31 = 82.2580645: 9 (the single width
    // gives 82.258072: 10).
    {"ConeAngularWidthIsDouble",
     {75, 0, 0},
     {{.type = 0x4100,
       .x = 4,
       .z = 4,
       .y = 3072,
       .intensity = 16896,
       .inner = 3.6198442f,
       .outer = 148.4384f,
       .pitch = 30,
       .yaw = 191,
       .innerRange = 10240,
       .outerRange = 20480,
       .colour = {209, 0, 0}}},
     {},
     kOrigin,
     0x0009},
    // 360 is added to the horizontal angle after it is rounded to single:
    // dx = 7, dz = -300 give h = 0x1.0f702cp+8, where adding the turn to the
    // double product would give 0x1.0f702ap+8. The inner window starts right
    // at the latter (yaw - inner, exact in double); the outer one is no
    // wider, so the static is lit fully or not at all.
    {"ConeTurnAddedToTheRoundedAngle",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 7;
                 l.z = 0;
                 l.y = 0;
                 l.yaw = 0x1.10702ap+8f;
                 l.pitch = 0;
                 l.inner = 1;
                 l.outer = 1;
                 l.innerRange = 409600;
                 l.outerRange = 409600;
             })},
     {},
     {.kind = 0, .x = 0, .z = 300, .y = 0},
     kConeFullWord},
    // The arctangent keeps the low part of its constants: dy = 553.10742 over
    // a horizontal sqrt(322^2 + 1087^2) is 0x1.f397733ea025ep-2, whose
    // arctangent in degrees lies just above the midpoint of two singles, so
    // v = 0x1.9fa278p+4. Without the low part of atan(0.5) the arctangent is
    // an ulp lower and v = 0x1.9fa276p+4, where the pitch window starts
    // (pitch - inner, exact in double); the outer window is no wider.
    {"ConeArctangentKeepsTheLowPartOfItsConstant",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 1087;
                 l.z = 322;
                 l.y = 54382;
                 l.yaw = 16.5f;
                 l.pitch = 0x1.afa276p+4f;
                 l.inner = 1;
                 l.outer = 1;
                 l.innerRange = 2048000;
                 l.outerRange = 2048000;
             })},
     {},
     {.kind = 0, .x = 0, .z = 0, .y = -500},
     kConeFullWord},
    // dist is rounded to single: sqrt(2) = 1.41421356237 becomes 0x1.6a09e6p+0
    // = 1.41421353817, which is the inner radius, so f = 1 - 0 / w = 1. The
    // unrounded distance lies a fifth of the way to the outer radius, one
    // single further, and gives f = 0.797: (159.4, 79.7, 39.9), 0x1133.
    {"RadialDistanceIsSingle",
     {0, 0, 0},
     {edited(radial(0x1.6a09e6p+10f, 0x1.6a09e8p+10f),
             [](LightSpec& l) {
                 l.x = 1;
                 l.z = 1;
             })},
     {},
     kOrigin,
     kRadialFullWord},
};
INSTANTIATE_TEST_SUITE_P(RoundingPoints, StaticColour, onEveryWay(kRoundingPoints), caseName);

// The worked cone level with the origin (h = 44.948486, v = 0, dist
// 5.656854), its half-angles -2^32 and 2^31 + 2^20 and its ranges far beyond
// the static: turned or pitched by -2^31, the static is more than 2^31
// degrees off its axis, yet inside its outer cone.
LightSpec coneWideOfTheInt32Range(float yaw, float pitch) {
    return edited(workedConeLight(), [&](LightSpec& l) {
        l.y = 0;
        l.yaw = yaw;
        l.pitch = pitch;
        l.inner = -0x1p32f;
        l.outer = 0x1p31f + 0x1p20f;
        l.innerRange = 1e30f;
        l.outerRange = 2e30f;
    });
}

const LitStatic kOddValues[] = {
    // A NaN passes every less-than test: a NaN inner radius lights fully.
    {"RadialNaNInner", {0, 0, 0}, {radial(kNaN, 0)}, {}, kOrigin, kRadialFullWord},
    // Even far beyond the outer radius (1 < dist 5): the light's reach is
    // not the larger radius when the other one is NaN.
    {"RadialNaNInnerBeyondTheOuterRadius", {0, 0, 0}, {radial(kNaN, 1024)}, {}, kOrigin, kRadialFullWord},
    {"RadialInfiniteInner", {0, 0, 0}, {radial(kInf, 0)}, {}, kOrigin, kRadialFullWord},
    // A NaN factor makes every sum NaN, and the clamp turns NaN into 0.
    {"RadialNaNOuter", kAmbient, {radial(1024, kNaN)}, {}, kOrigin, 0},
    {"RadialInfiniteBothWays", kAmbient, {radial(-kInf, kInf)}, {}, kOrigin, 0},
    {"RadialInfiniteOuter", {0, 0, 0}, {radial(0, kInf)}, {}, kOrigin, kRadialFullWord},
    {"RadialOuterInsideInner", kAmbient, {radial(1024, 0)}, {}, kOrigin, kAmbientWord},
    {"RadialNegativeRadii", kAmbient, {radial(-5120, -1024)}, {}, kOrigin, kAmbientWord},
    // Between the radii: f = 1 - (5 + inf) / (10 + inf) is NaN, and the NaN
    // sums clamp to 0. Taken as (rOut - dist) / (rOut - rIn) it would be 0.
    {"RadialMinusInfiniteInner", kAmbient, {radial(-kInf, 10240)}, {}, kOrigin, 0},
    // dist 5 lies inside the inner radius even though the outer one is smaller.
    {"RadialInnerLargerThanOuter", {0, 0, 0}, {radial(6144, 2048)}, {}, kOrigin, kRadialFullWord},
    // A hair inside the outer radius: f = 1 - (1/1024) / (2/1024) = 0.5, sums
    // (100, 50, 25): (12, 6, 3).
    {"RadialJustInsideOuter", {0, 0, 0}, {radial(5119, 5121)}, {}, kOrigin, 0x0CCC},
    // Tiny radii whose squares lie far below the squared distance.
    {"RadialSubnormalRadii", kAmbient, {radial(1e-44f, 2e-44f)}, {}, kOrigin, kAmbientWord},
    // (100, 100, 100) - (50, 150, 0) = (50, -50, 100): (6, 0, 12).
    {"NegativeIntensityDarkens", {100, 100, 100}, {uniform(-8192, {50, 150, 0})}, {}, kOrigin, 0x3006},
    {"MostNegativeIntensity", {255, 255, 255}, {uniform(-32768, {64, 64, 64})}, {}, kOrigin, 0},
    {"SumAbove255", {200, 200, 200}, {uniform(8192, {200, 200, 200})}, {}, kOrigin, 0x7FFF},
    // Light position words are unsigned: 0xFFFF is at 65535, not next to the origin.
    {"LightXFFFF",
     kAmbient,
     {edited(radial(2048, 2048), [](LightSpec& l) { l.x = 0xFFFF, l.z = 0; })},
     {},
     kOrigin,
     kAmbientWord},
    {"LightZFFFF",
     kAmbient,
     {edited(radial(2048, 2048), [](LightSpec& l) { l.x = 0, l.z = 0xFFFF; })},
     {},
     kOrigin,
     kAmbientWord},
    {"LightYFFFF",
     {0, 0, 0},
     {edited(radial(2048, 2048), [](LightSpec& l) { l.x = 0, l.z = 0, l.y = 0xFFFF; })},
     {},
     {.kind = 0, .x = 0, .z = 0, .y = 64},
     kRadialFullWord},
    {"NegativeStaticPosition",
     {0, 0, 0},
     {edited(radial(2048, 2048), [](LightSpec& l) { l.x = 0, l.z = 0; })},
     {},
     {.kind = 0, .x = -1, .z = 1, .y = -1},
     kRadialFullWord},
    {"Type4020IsNoLight",
     kAmbient,
     {edited(radial(kInf, kInf), [](LightSpec& l) { l.type = 0x4020; })},
     {},
     kOrigin,
     kAmbientWord},
    {"Type5000IsNoLight",
     kAmbient,
     {edited(radial(kInf, kInf), [](LightSpec& l) { l.type = 0x5000; })},
     {},
     kOrigin,
     kAmbientWord},
    {"OtherObjectsAreNoLights", kAmbient, {}, {0x4040, 0x4400, 0x4C00, 0x0001, -0x8000, 0x4001}, kOrigin, kAmbientWord},
    {"ConeNaNYaw",
     kAmbient,
     {edited(workedConeLight(), [](LightSpec& l) { l.yaw = kNaN; })},
     {},
     kOrigin,
     kAmbientWord},
    {"ConeNaNPitch",
     kAmbient,
     {edited(workedConeLight(), [](LightSpec& l) { l.pitch = kNaN; })},
     {},
     kOrigin,
     kAmbientWord},
    // Fails the inner test, passes the outer one, and aH = NaN poisons f.
    {"ConeNaNInnerAngle", kAmbient, {edited(workedConeLight(), [](LightSpec& l) { l.inner = kNaN; })}, {}, kOrigin, 0},
    {"ConeInfiniteInnerRange",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.inner = 10;
                 l.innerRange = kInf;
             })},
     {},
     kOrigin,
     kConeFullWord},
    // The inner test comes first and alone gives full light: dist 6.4031243
    // lies within the inner range (10) but not the outer one (5), h and v
    // within 10 degrees of yaw 40 and pitch 30.
    {"ConeInnerTestHoldsWithoutTheOuterOne",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.inner = 10;
                 l.innerRange = 10240;
                 l.outerRange = 5120;
             })},
     {},
     kOrigin,
     kConeFullWord},
    // aR = 1 is skipped; f = aH = 0.75: (75, 150, 191.25) -> (9, 18, 23).
    {"ConeInfiniteOuterRange",
     {0, 0, 0},
     {edited(workedConeLight(), [](LightSpec& l) { l.outerRange = kInf; })},
     {},
     kOrigin,
     0x5E49},
    // aH = aV = 1 are skipped; f = aR = 0.71937513: (71.9, 143.9, 183.4) -> (8, 17, 22).
    {"ConeInfiniteOuterAngle",
     {0, 0, 0},
     {edited(workedConeLight(), [](LightSpec& l) { l.outer = kInf; })},
     {},
     kOrigin,
     0x5A28},
    // An outer half-angle below the inner one makes both angular factors
    // negative: dist 5 is the inner range (aR = 1, skipped), h = 53.069 and
    // v = 0 are 0 whole degrees off the axis, so aH = aV = 1 - (0 - 11) /
    // (10 - 11) = -10 and f = 100: (100, 200, 200) -> (12, 24, 24), where a
    // full light would give (1, 2, 2) -> 0.
    {"ConeOuterAngleBelowInnerMultipliesByMoreThanOne",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 3;
                 l.z = 4;
                 l.y = 0;
                 l.yaw = 53;
                 l.pitch = 0;
                 l.inner = 11;
                 l.outer = 10;
                 l.colour = {1, 2, 2};
             })},
     {},
     kOrigin,
     0x630C},
    // Straight above the static h is NaN, which no cone's yaw interval holds.
    {"ConeStraightAbove",
     kAmbient,
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 0;
                 l.z = 0;
                 l.yaw = 0;
                 l.pitch = 0;
                 l.inner = 1000;
                 l.outer = 1000;
             })},
     {},
     kOrigin,
     kAmbientWord},
    // The intervals do not wrap: yaw 350 +- 20 reaches 10 degrees only on paper.
    // h lies below 90 or from 270 on: a cone facing along -x (yaw 180)
    // lights no static, not even one straight ahead of it.
    {"ConeFacingBetween90And270LightsNothing",
     kAmbient,
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 0;
                 l.z = 0;
                 l.y = 0;
                 l.yaw = 180;
                 l.pitch = 0;
                 l.inner = 20;
                 l.outer = 40;
             })},
     {},
     {.kind = 0, .x = 4, .z = 0, .y = 0},
     kAmbientWord},
    // The outer window (89.75, 109.75) just holds h = 89.89697 (dx = 0):
    // tH = 9, aH = 1 - 4/5 = 0.2; sums (20, 40, 51): (2, 4, 6).
    {"ConeWindowJustBelow90",
     {0, 0, 0},
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.x = 0;
                 l.y = 0;
                 l.yaw = 99.75f;
                 l.pitch = 0;
                 l.inner = 5;
                 l.outer = 10;
             })},
     {},
     kOrigin,
     0x1882},
    // The off-axis angle beyond the int32 range truncates to -2^31, whose
    // magnitude stays negative. yaw -2^31: h - yaw = 2^31 + 44.9, so
    // tH = -2^31; the inner test fails (yaw - inner = 2^31 is not below h),
    // the outer one holds, aR = 2 is skipped, and with w = 2^32 + 2^31 + 2^20
    // aH = 1 - 2^31 / w = 0.6667 and aV = 1 - 2^32 / w = 0.3334: f = 0.2222,
    // sums (22.2, 44.4, 56.7): (2, 5, 6). Truncated in double, tH = 2^31 + 44
    // would leave aH = 0.00017 and the word 0.
    {"ConeYawBeyondTheInt32Range", {0, 0, 0}, {coneWideOfTheInt32Range(-0x1p31f, 0)}, {}, kOrigin, 0x18A2},
    // The same through the pitch: v - pitch = 2^31 gives tV = -2^31, and
    // tH = 44; aV = 0.6667 and aH = 0.3333.
    {"ConePitchBeyondTheInt32Range", {0, 0, 0}, {coneWideOfTheInt32Range(0, -0x1p31f)}, {}, kOrigin, 0x18A2},
    {"ConeIntervalDoesNotWrap",
     kAmbient,
     {edited(workedConeLight(),
             [](LightSpec& l) {
                 l.z = 0;
                 l.x = 4;
                 l.y = 0;
                 l.yaw = 350;
                 l.pitch = 0;
                 l.inner = 20;
                 l.outer = 20;
             })},
     {},
     kOrigin,
     kAmbientWord},
};
INSTANTIATE_TEST_SUITE_P(OddValues, StaticColour, onEveryWay(kOddValues), caseName);

LoadedProject roomWithStatics(const std::vector<StaticSpec>& statics, std::int16_t staticCount = -1) {
    ProjectBuilder builder(5);
    auto& room = builder.room("statics").ambient(10, 20, 30).addLight(radial(10240, 20480));
    for (const StaticSpec& s : statics) room.addStatic(s);
    if (staticCount >= 0) room.staticCount(staticCount);
    return testing::decode(builder);
}

// (10, 20, 30) + (200, 100, 50) = (210, 120, 80): (25, 14, 9).
TEST(StaticLighting, LightsStaticsOfEveryKindAlike) {
    std::vector<StaticSpec> statics;
    for (std::int16_t kind : {0, 15, 16, 17, -1, 16, 0x7FFF}) statics.push_back({.kind = kind, .colour = 0x1234});
    LoadedProject loaded = roomWithStatics(statics);
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    for (const RoomStatic& s : loaded.project.rooms[0].statics) EXPECT_EQ(s.colour, 0x25D9) << "kind " << s.kind;
}

TEST(StaticLighting, ReplacesTheWholeWordBit15Included) {
    LoadedProject loaded = roomWithStatics({{.kind = 0, .colour = 0xFFFF}, {.kind = 16, .colour = 0x8000}});
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    for (const RoomStatic& s : loaded.project.rooms[0].statics) EXPECT_EQ(s.colour, 0x25D9);
}

// Cases where lighting must leave every byte as it was.
TEST(StaticLighting, LeavesRoomsWithoutWorkUnchanged) {
    ProjectBuilder builder(6);
    builder.room("negative count").ambient(10, 20, 30).addLight(radial(10240, 20480)).staticCount(-3);
    builder.room("zero count").ambient(10, 20, 30).addLight(radial(10240, 20480)).staticCount(0);
    builder.emptySlot();
    builder.room("lit with the flag off").addStatic({.colour = 0x1234}).addLight(radial(10240, 20480));
    const std::vector<std::uint8_t> original = builder.build();
    LoadedProject loaded = testing::decode(original);
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    lightRoom(loaded.project, outside, 1, testing::kStaticsOnly);
    lightRoom(loaded.project, outside, 2, testing::kStaticsAndOutside);
    lightRoom(loaded.project, outside, 3, testing::kNothing);
    EXPECT_EQ(testing::encode(loaded), original);
}

TEST(StaticLighting, SkipsAnEmptySlotEvenWhenItHoldsStatics) {
    LoadedProject loaded = roomWithStatics({{.colour = 0x1234}});
    loaded.project.rooms[0].emptyMark = 1;
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    EXPECT_EQ(loaded.project.rooms[0].statics[0].colour, 0x1234);
}

TEST(StaticLighting, ObjectsBeyondANegativeObjectCountAreNotRead) {
    LoadedProject loaded = roomWithStatics({{.colour = 0x1234}});
    Room& room = loaded.project.rooms[0];
    room.objectCount = -1;  // the objects stay in memory, but the count says there are none
    OutsideLight outside;
    lightRoom(loaded.project, outside, 0, testing::kStaticsOnly);
    EXPECT_EQ(room.statics[0].colour, kAmbientWord);
}

// The steps of the worked cone light, to the printed digits.
TEST(ConeLight, WorkedIntermediateValues) {
    ProjectBuilder builder(3);
    builder.room("cone").addLight(workedConeLight()).addStatic(kOrigin);
    LoadedProject loaded = testing::decode(builder);
    const Room& room = loaded.project.rooms[0];
    const LightPart& light = room.objects[0].light;

    const LightOffset offset = lightOffset(room.statics[0], light);
    EXPECT_EQ(offset.dx, 4.0f);
    EXPECT_EQ(offset.dz, 4.0f);
    EXPECT_EQ(offset.dy, 3.0f);
    EXPECT_EQ(offset.dist, 6.4031243f);

    const ConeDirection direction = coneDirection(offset);
    EXPECT_EQ(direction.h, 44.948486f);
    EXPECT_EQ(direction.v, 27.906372f);

    const ConeFalloff falloff = coneFalloff(light, offset.dist, direction);
    EXPECT_EQ(falloff.aR, 0.71937513f);
    EXPECT_EQ(falloff.tH, 4);
    EXPECT_EQ(falloff.aH, 0.75f);
    EXPECT_EQ(falloff.tV, 2);
    EXPECT_EQ(falloff.aV, 1.0f);
    EXPECT_NEAR(falloff.f, 0.53953135, 5e-9);
    EXPECT_EQ(falloff.f, double{0.71937513f} * 0.75);

    const LightFactor factor = lightFactor(0x4100, light, room.statics[0]);
    EXPECT_EQ(factor.kind, LightFactor::Kind::Scaled);
    EXPECT_EQ(factor.scale, falloff.f);
}

// dy is rounded to single (25043.6259765625 ties to even, 25043.625) before
// it enters the distance; unrounded it would give 0x1.926466p+14.
TEST(LightOffset, DyIsRoundedToSingleBeforeTheDistance) {
    LightPart light{};
    light.x = 20944;
    light.z = 21974;
    light.y = 12929;
    RoomStatic item{};
    item.x = 15139;
    item.z = 20444;
    item.y = -25031;
    const LightOffset offset = lightOffset(item, light);
    EXPECT_EQ(offset.dx, 5805.0f);
    EXPECT_EQ(offset.dz, 1530.0f);
    EXPECT_EQ(offset.dy, 25043.625f);
    EXPECT_EQ(offset.dist, 0x1.926464p+14f);
}

struct Direction {
    const char* name;
    LightOffset offset;
    float h;
    float v;
};

void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

class ConeDirectionOf : public ::testing::TestWithParam<Direction> {};

TEST_P(ConeDirectionOf, IsInDegreesFromZeroTo360) {
    const Direction& d = GetParam();
    const ConeDirection got = coneDirection(d.offset);
    if (std::isnan(d.h)) {
        EXPECT_TRUE(std::isnan(got.h)) << got.h;
    } else {
        EXPECT_EQ(got.h, d.h);
    }
    EXPECT_EQ(got.v, d.v);
}

// pi/2 in the tool's degrees is 89.89697, and 360 - 89.89697 = 270.10303.
const Direction kDirections[] = {
    {"AlongPlusZ", {0, 4, 0, 4}, 89.89697f, 0},
    {"AlongMinusZ", {0, -4, 0, 4}, 270.10303f, 0},
    {"Above", {0, 0, 3, 3}, kNaN, 89.89697f},
    {"Below", {0, 0, -3, 3}, kNaN, 270.10303f},
    {"MirrorImage", {-4, -4, 3, 6.4031243f}, 44.948486f, 27.906372f},
    {"NegativeHorizontalAngle", {4, -4, 0, 5.656854f}, 315.05151f, 0},
    // 360 is added to the angle already rounded to single; adding it to the
    // double product would give 0x1.0f702ap+8.
    {"TurnAddedToTheRoundedAngle", {7, -300, 0, 300.08167f}, 0x1.0f702cp+8f, 0},
};
INSTANTIATE_TEST_SUITE_P(Examples, ConeDirectionOf, ::testing::ValuesIn(kDirections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConeLight, AngleOutsideTheInt32RangeTruncatesToTheMostNegativeInt) {
    // yaw -2^31 puts h - yaw beyond int32: tH = -2147483648, and its absolute
    // value stays negative. inner = -2^32 makes that visible:
    // aH = 1 - (-2^31 + 2^32) / (2^31 + 2^20 + 2^32) = 0.6666...
    LightPart light{};
    light.yaw = RawFloat::of(-0x1p31f);
    light.pitch = RawFloat::of(0);
    light.inner = RawFloat::of(-0x1p32f);
    light.outer = RawFloat::of(0x1p31f + 0x1p20f);
    light.innerRange = RawFloat::of(1e30f);
    light.outerRange = RawFloat::of(2e30f);
    const ConeFalloff falloff = coneFalloff(light, 5.656854f, {44.948486f, 0});
    EXPECT_EQ(falloff.tH, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(falloff.aH, toSingle(1.0 - 0x1p31 / (0x1p31 + 0x1p20 + 0x1p32)));
    EXPECT_EQ(falloff.tV, 0);
    EXPECT_EQ(falloff.aV, toSingle(1.0 - 0x1p32 / (0x1p31 + 0x1p20 + 0x1p32)));
    EXPECT_GE(falloff.aR, 1.0f);  // skipped
    EXPECT_EQ(falloff.f, double{falloff.aH} * falloff.aV);
}

struct Quantised {
    float sum;
    std::uint32_t expected;
};

void PrintTo(const Quantised& q, std::ostream* os) { *os << q.sum << " -> " << q.expected; }

class QuantiseChannel : public ::testing::TestWithParam<Quantised> {};

TEST_P(QuantiseChannel, ClampsAndScalesTo5Bits) {
    EXPECT_EQ(quantiseChannel(GetParam().sum), GetParam().expected) << GetParam().sum;
}

INSTANTIATE_TEST_SUITE_P(Sums, QuantiseChannel,
                         ::testing::Values(Quantised{255.0f, 31}, Quantised{std::nextafter(255.0f, 0.0f), 30},
                                           Quantised{254.99998f, 30}, Quantised{256.0f, 31}, Quantised{kInf, 31},
                                           Quantised{3e38f, 31}, Quantised{0.0f, 0}, Quantised{-0.0f, 0},
                                           Quantised{-1.0f, 0}, Quantised{-kInf, 0}, Quantised{kNaN, 0},
                                           Quantised{8.3f, 1}, Quantised{8.2f, 0}, Quantised{246.0f, 29},
                                           Quantised{247.0f, 30},
                                           // The product is double: in single it would round up to 1.
                                           Quantised{0x1.0739cep+3f, 0}, Quantised{0x1.0739d0p+3f, 1}));

TEST(PackColour, PutsChannelZeroInTheLowBits) {
    EXPECT_EQ(packColour({255, 0, 0}), 0x001F);
    EXPECT_EQ(packColour({0, 255, 0}), 0x03E0);
    EXPECT_EQ(packColour({0, 0, 255}), 0x7C00);
    EXPECT_EQ(packColour({255, 254, 9}), 0x07DF);
}

// The kernels quantise a block's sums to colours themselves, on whole
// vectors: each channel's edge cases in every lane of every instruction set.
TEST(BlockColours, AreThePackedColoursOfTheSumsInEveryInstructionSet) {
    const std::vector<float> sums = {255.0f,         std::nextafter(255.0f, 0.0f),
                                     256.0f,         kInf,
                                     3e38f,          0.0f,
                                     -0.0f,          -1.0f,
                                     -kInf,          kNaN,
                                     8.3f,           8.2f,
                                     0x1.0739cep+3f, 0x1.0739d0p+3f,
                                     246.0f,         247.0f,
                                     17.5f};
    constexpr std::size_t kStatics = 3 * lighting_kernels::kMaxLanes;
    const auto sumOf = [&](std::size_t i, std::size_t channel) { return sums[(i + 7 * channel) % sums.size()]; };
    for (const LightingInstructions instructions : availableLightingInstructions()) {
        SCOPED_TRACE(lightingInstructionsName(instructions));
        const BlockKernel kernel = blockKernelFor(instructions);
        const auto block = std::make_unique<lighting_kernels::StaticBlock>();
        block->count = kStatics;
        for (std::size_t i = 0; i < kStatics; ++i)
            for (std::size_t c = 0; c < 3; ++c) block->sum[c][i] = sumOf(i, c);
        kernel(*block, nullptr, 0);
        for (std::size_t i = 0; i < kStatics; ++i) {
            const std::uint16_t expected = packColour({sumOf(i, 0), sumOf(i, 1), sumOf(i, 2)});
            EXPECT_EQ(block->colour[i], expected) << "static " << i;
        }
    }
}

// No project shows in which order the squares of the distance are summed:
// dx and dz are whole and dy a multiple of 1/1024, so every partial sum has
// at most 20 fraction bits, and all three orders round alike. A kernel takes
// any light position, though, and must still sum (dz^2 + dy^2) + dx^2. With
// a light height off that grid, (1155^2 + dy^2) + 1552^2 is
// 0x1.c8e0739d9e788p+21, whose root rounds to the single 0x1.e3a758p+10, one
// single inside the outer radius: f = 1 - 1/2, sums (100, 50, 25). Pairing
// dx^2 with either other square first gives one ulp more, a root that rounds
// to the outer radius itself, and no light.
TEST(BlockKernels, SumTheSquaredDistanceDzDyFirst) {
    constexpr double kRIn = 0x1.e3a756p+10;
    constexpr double kROut = 0x1.e3a75ap+10;
    lighting_kernels::PreparedLight light{};
    light.kind = lighting_kernels::KernelLightKind::Radial;
    light.x = 1552;
    light.z = 1155;
    light.y = 0x1.2adf7p+1;
    light.lit[0] = 200;
    light.lit[1] = 100;
    light.lit[2] = 50;
    light.rIn = kRIn;
    light.rOut = kROut;
    light.width = kROut - kRIn;
    light.squaredReach = kROut * kROut;
    for (const LightingInstructions instructions : availableLightingInstructions()) {
        SCOPED_TRACE(lightingInstructionsName(instructions));
        const auto block = std::make_unique<lighting_kernels::StaticBlock>();
        block->count = 1;
        blockKernelFor(instructions)(*block, &light, 1);
        EXPECT_EQ(block->colour[0], 0x0CCC);
    }
}

}  // namespace
}  // namespace vesmarel
