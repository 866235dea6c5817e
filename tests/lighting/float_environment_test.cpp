// lightRoom gives the same colours whatever floating-point mode its caller
// left behind, and gives the caller's mode back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#error "the floating-point mode tests know the control registers of x86 and 64-bit ARM"
#endif

namespace vesmarel {
namespace {

// The bits of a control register: the standard mode, and what a caller
// could leave in it.
template <typename Register>
struct ModeBits {
    Register standard;
    Register roundTowardZero;
    Register roundUp;
    Register flushToZero;
    // With invalid-operation traps on, a NaN comparison would stop the
    // program. ARM processors that cannot trap ignore the bit.
    Register invalidTrapped;
};

// The control register that the lighting's arithmetic obeys.
#if defined(__SSE2__)
using ModeRegister = unsigned int;  // MXCSR
ModeRegister currentMode() { return _mm_getcsr(); }
void setMode(ModeRegister mode) { _mm_setcsr(mode); }
constexpr ModeBits<ModeRegister> kMode{0x1F80, 0x6000, 0x4000, 0x8000, 0x1F00};
#else
using ModeRegister = std::uint64_t;  // FPCR
ModeRegister currentMode() { return __builtin_aarch64_get_fpcr64(); }
void setMode(ModeRegister mode) { __builtin_aarch64_set_fpcr64(mode); }
constexpr ModeBits<ModeRegister> kMode{0, 0xC00000, 0x400000, 0x1000000, 0x100};
#endif

// threads 0: lightRoom room by room; otherwise lightRooms on that many.
std::vector<std::uint16_t> lightAllIn(ModeRegister mode, unsigned threads = 0) {
    OutsideLight outside;
    LoadedProject loaded = testing::decode(testing::randomLitProject(21, 40));
    Project& project = loaded.project;
    std::vector<std::uint16_t> colours;
    const ModeRegister callers = currentMode();
    setMode(mode);
    const ModeRegister set = currentMode();  // without the bits this processor ignores
    if (threads == 0) {
        for (std::int32_t r = 0; r < project.roomCount; ++r)
            lightRoom(project, outside, r, testing::kStaticsAndOutside);
    } else {
        lightRooms(project, outside, testing::everyRoom(project), testing::kStaticsAndOutside, threads);
    }
    const ModeRegister after = currentMode();
    setMode(callers);
    EXPECT_EQ(after, set) << std::hex << "the caller's mode is not restored";
    for (const Room& room : project.rooms)
        for (const RoomStatic& s : room.statics) colours.push_back(s.colour);
    return colours;
}

TEST(FloatingPointMode, CallersModeChangesNoColour) {
    const std::vector<std::uint16_t> standard = lightAllIn(kMode.standard);
    EXPECT_EQ(lightAllIn(kMode.standard | kMode.roundTowardZero | kMode.flushToZero), standard);
    EXPECT_EQ(lightAllIn(kMode.standard | kMode.roundUp), standard);
    EXPECT_EQ(lightAllIn(kMode.invalidTrapped), standard);
    EXPECT_EQ(lightAllIn(kMode.standard | kMode.roundUp | kMode.flushToZero, 2), standard);
}

}  // namespace
}  // namespace vesmarel
