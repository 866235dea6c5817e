#include "tests/lighting/random_rooms.h"

#include <array>
#include <string>

#include "project/format/bit_cast.h"

namespace vesmarel::testing {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::Random;
using build::RoomBuilder;
using build::StaticSpec;

// Bit patterns of awkward singles: NaNs (signalling, quiet, negative, with
// payloads), infinities, zeros, subnormals, the extremes, and a few values
// right at the edges the lighting compares against.
constexpr std::array<std::uint32_t, 16> kOddFloats = {
    0x7FC00000, 0xFFC00001, 0x7F800001, 0x7F800000, 0xFF800000, 0x00000000, 0x80000000, 0x00000001,
    0x807FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0xBF800000, 0x4F000000, 0xCF000000, 0x45A00000,
};

class Generator {
public:
    Generator(std::uint64_t seed, std::int32_t mostStatics) : random_(seed), mostStatics_(mostStatics) {}

    bool chance(std::uint32_t inN) { return random_.below(inN) == 0; }
    std::int32_t between(std::int32_t low, std::int32_t high) {
        return low + static_cast<std::int32_t>(random_.below(static_cast<std::uint32_t>(high - low + 1)));
    }

    // Floats are made as bits and never returned as float: a 32-bit x86
    // return through the x87 stack would quiet a signalling NaN.
    std::uint32_t oddBits() {
        if (chance(4)) return static_cast<std::uint32_t>(random_.next());
        return kOddFloats[random_.below(kOddFloats.size())];
    }
    static std::uint32_t eighths(std::int32_t n) { return bit_cast<std::uint32_t>(static_cast<float>(n) / 8.0f); }

    // A plausible value in [0, limit) in steps of 1/8, or, one time in six, an
    // odd one.
    std::uint32_t valueBits(std::int32_t limit) {
        const std::int32_t n = between(0, limit * 8 - 1);
        return chance(6) ? oddBits() : eighths(n);
    }
    // Two values, the second plausibly above the first, either possibly odd.
    void pair(std::int32_t limit, float& low, float& high) {
        const std::int32_t a = between(0, limit * 8 - 1);
        const std::int32_t b = between(0, limit * 8 - 1);
        low = bit_cast<float>(chance(6) ? oddBits() : eighths(a));
        high = bit_cast<float>(chance(6) ? oddBits() : eighths(a + b));
    }

    std::uint16_t lightCoordinate() {
        if (chance(20)) return chance(2) ? 0xFFFF : 0;
        return static_cast<std::uint16_t>(between(0, 96));
    }
    std::int16_t staticCoordinate() {
        if (chance(20)) return static_cast<std::int16_t>(random_.next());
        return static_cast<std::int16_t>(between(-16, 112));
    }
    std::uint8_t byte() { return random_.byte(); }

    LightSpec light(std::int16_t type) {
        LightSpec l;
        l.type = type;
        l.x = lightCoordinate();
        l.z = lightCoordinate();
        l.y =
            chance(20) ? static_cast<std::uint16_t>(random_.next()) : static_cast<std::uint16_t>(between(0, 48 * 1024));
        l.intensity =
            chance(8) ? static_cast<std::int16_t>(random_.next()) : static_cast<std::int16_t>(between(0, 12000));
        if (type == 0x4100) {
            pair(60, l.inner, l.outer);  // half-angles
            pair(40 * 1024, l.innerRange, l.outerRange);
        } else {
            pair(40 * 1024, l.inner, l.outer);  // radii
            pair(1024, l.innerRange, l.outerRange);
        }
        l.pitch = bit_cast<float>(valueBits(360));
        l.yaw = bit_cast<float>(valueBits(360));
        for (auto& c : l.colour) c = byte();
        return l;
    }

    StaticSpec item() {
        constexpr std::array<std::int16_t, 5> kKinds = {0, 16, 17, -1, 15};
        StaticSpec s;
        s.kind = kKinds[random_.below(kKinds.size())];
        s.x = staticCoordinate();
        s.z = staticCoordinate();
        s.y = chance(20) ? staticCoordinate() : static_cast<std::int16_t>(between(-8, 56));
        s.colour = static_cast<std::uint16_t>(random_.next());
        return s;
    }

    void fill(RoomBuilder& room) {
        // One draw per statement: the order in which a call's arguments are
        // worked out differs between compilers and processors. This is the
        // order the recorded digests were made with.
        const std::uint8_t fourth = byte();
        const std::uint8_t c2 = byte();
        const std::uint8_t c1 = byte();
        const std::uint8_t c0 = byte();
        room.ambient(c0, c1, c2, fourth);
        room.outside(chance(2));
        constexpr std::array<std::int16_t, 10> kTypes = {0x4000, 0x6000, 0x4100, 0x4100, 0x4200,
                                                         0x4020, 0x5000, 0x4400, 0x0001, 0x4000};
        const std::int32_t objects = between(0, 9);
        for (std::int32_t i = 0; i < objects; ++i) {
            const std::int16_t type = kTypes[random_.below(kTypes.size())];
            if (type == 0x4400 || type == 0x0001) {
                room.addObject(type);
            } else {
                room.addLight(light(type));
            }
        }
        const std::int32_t statics = between(0, mostStatics_);
        for (std::int32_t i = 0; i < statics; ++i) room.addStatic(item());
        if (chance(30)) room.staticCount(static_cast<std::int16_t>(between(-3, 0)));
    }

private:
    Random random_;
    std::int32_t mostStatics_;
};

}  // namespace

ProjectBuilder randomLitProject(std::uint64_t seed, int rooms, int mostStatics) {
    ProjectBuilder builder(seed);
    Generator g(seed, mostStatics);
    for (int i = 0; i < rooms; ++i) {
        if (g.chance(12)) {
            builder.emptySlot();
        } else {
            g.fill(builder.room("room " + std::to_string(i)));
        }
    }
    return builder;
}

}  // namespace vesmarel::testing
