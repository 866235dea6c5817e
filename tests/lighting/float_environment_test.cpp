// lightRoom gives the same colours whatever floating-point mode its caller
// left behind, and gives the caller's mode back.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"

namespace vesmarel {
namespace {

constexpr unsigned int kRoundTowardZero = 0x6000;
constexpr unsigned int kRoundUp = 0x4000;
constexpr unsigned int kFlushToZero = 0x8000;
constexpr unsigned int kAllExceptionsMasked = 0x1F80;
constexpr unsigned int kInvalidMasked = 0x0080;

// threads 0: lightRoom room by room; otherwise lightRooms on that many.
std::vector<std::uint16_t> lightAllIn(unsigned int mxcsr, unsigned threads = 0) {
    OutsideLight outside;
    LoadedProject loaded = testing::decode(testing::randomLitProject(21, 40));
    Project& project = loaded.project;
    std::vector<std::uint16_t> colours;
    const unsigned int callers = _mm_getcsr();
    _mm_setcsr(mxcsr);
    if (threads == 0) {
        for (std::int32_t r = 0; r < project.roomCount; ++r) lightRoom(project, outside, r, 1, 1);
    } else {
        lightRooms(project, outside, testing::everyRoom(project), 1, 1, threads);
    }
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(callers);
    EXPECT_EQ(after, mxcsr) << std::hex << "the caller's mode is not restored";
    for (const Room& room : project.rooms)
        for (const RoomStatic& s : room.statics) colours.push_back(s.colour);
    return colours;
}

TEST(FloatingPointMode, CallersModeChangesNoColour) {
    const std::vector<std::uint16_t> standard = lightAllIn(kAllExceptionsMasked);
    EXPECT_EQ(lightAllIn(kAllExceptionsMasked | kRoundTowardZero | kFlushToZero), standard);
    EXPECT_EQ(lightAllIn(kAllExceptionsMasked | kRoundUp), standard);
    // With invalid-operation traps on, a NaN comparison would stop the program.
    EXPECT_EQ(lightAllIn(kAllExceptionsMasked & ~kInvalidMasked), standard);
    EXPECT_EQ(lightAllIn(kAllExceptionsMasked | kRoundUp | kFlushToZero, 2), standard);
}

}  // namespace
}  // namespace vesmarel
