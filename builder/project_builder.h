// Composes project files byte by byte for tests, benchmarks and examples.
//
// The builder writes the file layout itself, independently of the loader and
// saver, so that tests compare the two against it. Every carried field is
// filled from a seeded pseudo-random stream: a field read or written at the
// wrong place shows up as a changed byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesmarel::build {

struct StaticSpec {
    std::int16_t kind = 0;
    std::int16_t x = 0;
    std::int16_t z = 0;
    std::int16_t y = 0;
    std::uint16_t colour = 0;
};

// Any object whose type code stores a light part (0x4000, 0x4020, 0x4100,
// 0x4200, 0x5000, 0x6000).
struct LightSpec {
    std::int16_t type = 0x4000;
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint16_t y = 0;  // 1/1024 static units
    std::int16_t intensity = 8192;
    float inner = 0;
    float outer = 0;
    float pitch = 0;
    float yaw = 0;
    float innerRange = 0;
    float outerRange = 0;
    std::array<std::uint8_t, 3> colour{};
};

// The worked cone light: 2 and 10 degrees wide, pitched 30 and turned 40
// degrees, at (4, 4) and 3 units up, so that a static at the origin is inside
// its outer cone and range but not its inner ones (h = 44.948486,
// v = 27.906372, dist = 6.4031243).
LightSpec workedConeLight();

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next();
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    std::uint64_t state_;
};

class RoomBuilder {
public:
    RoomBuilder& emptyMark(std::int16_t mark);
    RoomBuilder& name(const std::string& text);  // the rest of the 80 bytes stays random after the NUL
    RoomBuilder& rawName(const std::array<char, 80>& bytes);
    RoomBuilder& grid(std::int16_t width, std::int16_t depth);
    RoomBuilder& entries(std::int16_t count);
    RoomBuilder& ambient(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t fourth = 0);
    RoomBuilder& outside(bool on = true);
    RoomBuilder& flags(std::uint16_t value);
    RoomBuilder& addStatic(const StaticSpec& s);
    RoomBuilder& addLight(const LightSpec& l);
    // An object of any type code; what follows the code is chosen by the code
    // (a light part of random bytes, a 40-byte payload, or nothing).
    RoomBuilder& addObject(std::int16_t type);
    // Stores a count without records after it (meant for 0 and negative values).
    RoomBuilder& staticCount(std::int16_t count);
    RoomBuilder& objectCount(std::int16_t count);

private:
    friend class ProjectBuilder;
    struct Object {
        std::int16_t type;
        std::optional<LightSpec> light;
    };
    std::int16_t emptyMark_ = 0;
    std::optional<std::array<char, 80>> rawName_;
    std::string name_;
    std::int16_t gridWidth_ = 0;
    std::int16_t gridDepth_ = 0;
    std::int16_t entryCount_ = 0;
    std::array<std::uint8_t, 4> ambient_{};
    std::optional<std::uint16_t> flags_;
    bool outside_ = false;
    std::vector<StaticSpec> statics_;
    std::vector<Object> objects_;
    std::optional<std::int16_t> staticCount_;
    std::optional<std::int16_t> objectCount_;
};

class ProjectBuilder {
public:
    explicit ProjectBuilder(std::uint64_t seed = 1) : seed_(seed) {}

    // Adds a room in use and returns it for further setup. The reference
    // stays valid until the next room or slot is added.
    RoomBuilder& room(const std::string& name);
    ProjectBuilder& emptySlot();
    ProjectBuilder& textA(const std::string& text);
    ProjectBuilder& textB(const std::string& text);
    ProjectBuilder& items(std::uint32_t count);
    // A project slot: inUse 0 stores nothing more; any other value stores a
    // text and the slot's fields.
    ProjectBuilder& slot(std::int16_t inUse, const std::string& text = "");
    // Stores this room count instead of the number of rooms added.
    ProjectBuilder& roomCount(std::int32_t count);
    ProjectBuilder& bytesAfterTrailer(std::size_t count);

    std::vector<std::uint8_t> build() const;

private:
    struct Slot {
        std::int16_t inUse;
        std::string text;
    };
    std::uint64_t seed_;
    std::vector<RoomBuilder> rooms_;
    std::optional<std::int32_t> roomCount_;
    std::string textA_;
    std::string textB_;
    std::uint32_t itemCount_ = 0;
    std::vector<Slot> slots_;
    std::size_t bytesAfterTrailer_ = 0;
};

// Writes `bytes` to `path`; fails the calling test on error.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace vesmarel::build
