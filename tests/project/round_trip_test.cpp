// Loading and saving an untouched project gives back the same bytes.
#include <gtest/gtest.h>

#include "builder/project_builder.h"
#include "project/format/loader.h"
#include "project/format/saver.h"
#include "tests/project/window_sink.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::Random;
using build::StaticSpec;
using testing::PrintTo;
using testing::WindowSink;

// Window sizes that cut fields, records and the blocks of a room.
constexpr std::size_t kWindowSizes[] = {1, 3, 7, 141, 4096};

// Decodes `bytes` and encodes them again, once into a vector sized from the
// counts and once through each window size; every encoding must give the
// same bytes, and the size worked out beforehand must be theirs.
std::vector<std::uint8_t> roundTrip(const std::vector<std::uint8_t>& bytes) {
    // If decoding fails, the message is attached to the failed expectation and an empty vector
    // comes back, so the caller's comparison with the input bytes fails as well unless the input
    // was itself empty.
    const Expected<LoadedProject> decoded = decodeProject(bytes);
    EXPECT_TRUE(decoded) << decoded.message();
    if (!decoded) return {};
    const LoadedProject& loaded = *decoded;
    // This single-buffer encoding is the reference that every windowed encoding below must match
    // byte for byte.
    auto encoded = encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
    // encodedSize looks only at the project, so this checks that the size predicted before writing
    // equals what the encoder actually produced.
    EXPECT_EQ(encodedSize(loaded.project), encoded.size());
    for (std::size_t window : kWindowSizes) {
        // A fresh sink per window size keeps bytes and the finish count from one pass out of the
        // next.
        WindowSink sink(window);
        encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer, sink);
        // Exactly one finish per encode: finishing twice or not at all fails the case even when
        // the bytes agree.
        EXPECT_EQ(sink.finishes, 1);
        EXPECT_TRUE(sink.bytes == encoded) << "through windows of " << window << " bytes";
    }
    return encoded;
}

// Pairs a case label with a builder function, so each shape becomes one named instance of the
// parameterised test.
struct Shape {
    const char* name;
    ProjectBuilder (*make)();
};

ProjectBuilder smallest() { return ProjectBuilder(); }

ProjectBuilder everyObjectType() {
    ProjectBuilder b(7);
    auto& r = b.room("objects");
    // Fifteen raw type codes, negative and small ones among them, are added as given; each must
    // come back unchanged.
    for (std::int16_t type : {0x4000, 0x4020, 0x4100, 0x4200, 0x5000, 0x6000, 0x4040, 0x4080, 0x4800, 0x4400, 0x4C00,
                              0x0001, -0x8000, 0x1234, 0x4001})
        r.addObject(type);
    return b;
}

ProjectBuilder staticsOfEveryKind() {
    ProjectBuilder b(8);
    auto& r = b.room("statics");
    // Kind 16 appears twice and -1 once, so duplicate and negative kinds are both written and read
    // back; x simply repeats the kind.
    for (std::int16_t kind : {0, 15, 16, 17, -1, 16}) r.addStatic({.kind = kind, .x = kind, .colour = 0x7FFF});
    return b;
}

ProjectBuilder oddCountsAndGrids() {
    ProjectBuilder b(9);
    // The counts are set directly to -5, so reproducing the same bytes needs the stored counts
    // written back as they are.
    b.room("negative counts").staticCount(-5).objectCount(-5).entries(-5);
    b.room("zero grid").grid(0, 7);
    // Both factors negative give a positive product, 6, unlike the random test, which never
    // produces a negative product.
    b.room("two negative factors").grid(-2, -3);
    b.room("entries").entries(3).grid(2, 2);
    b.room("mark minus one").emptyMark(-1);
    b.room("mark two").emptyMark(2);
    b.emptySlot();
    return b;
}

ProjectBuilder textsItemsSlots() {
    ProjectBuilder b(10);
    b.textA(std::string(256, 'a')).textB("").items(3);
    // Slots cover a zero, a negative and a positive first value, an empty string, a missing string
    // and one of 256 characters.
    b.slot(0).slot(-1, "occupied").slot(1, "").slot(0).slot(7, std::string(256, 'z'));
    return b;
}

ProjectBuilder fullName() {
    ProjectBuilder b(11);
    // The array is filled entirely, so all 80 name bytes are 'N' and none is zero.
    std::array<char, 80> name;
    name.fill('N');
    b.room("").rawName(name);
    b.room("");
    return b;
}

const Shape kShapes[] = {
    {"smallest", smallest},
    {"everyObjectType", everyObjectType},
    {"staticsOfEveryKind", staticsOfEveryKind},
    {"oddCountsAndGrids", oddCountsAndGrids},
    {"textsItemsSlots", textsItemsSlots},
    {"fullName", fullName},
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, SavesTheBytesItLoaded) {
    // build() gives the encoded bytes of the shape; loading and saving them must return those
    // exact bytes.
    const auto bytes = GetParam().make().build();
    EXPECT_EQ(roundTrip(bytes), bytes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RoundTrip, ::testing::ValuesIn(kShapes), testing::caseName);

// Random projects of every shape the format allows.
TEST(RoundTrip, RandomProjects) {
    // Fixed seeds 1 to 200 make every run identical, and a failure reports its seed.
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        Random random(seed);
        ProjectBuilder b(seed);
        // below(8) gives 0 to 7 slots; on average one in five becomes an empty slot instead of a
        // room.
        const std::uint32_t rooms = random.below(8);
        for (std::uint32_t i = 0; i < rooms; ++i) {
            if (random.below(5) == 0) {
                b.emptySlot();
                continue;
            }
            auto& r = b.room("room " + std::to_string(i));
            // Grid factors from -1 to 3 each; a negative product is outside the format.
            const auto width = static_cast<std::int16_t>(random.below(5)) - 1;
            const auto depth = static_cast<std::int16_t>(random.below(5)) - 1;
            // When the product would be negative, depth's sign is flipped: width -1 and depth 2
            // give grid(-1, -2), product 2; width 3 and depth -1 give grid(3, 1). Entries then
            // range from -1 to 2.
            r.grid(static_cast<std::int16_t>(width), static_cast<std::int16_t>(width * depth < 0 ? -depth : depth))
                .entries(static_cast<std::int16_t>(random.below(4)) - 1)
                .outside(random.below(2) == 0);
            for (std::uint32_t s = random.below(6); s > 0; --s)
                r.addStatic({.kind = static_cast<std::int16_t>(14 + random.below(4)),
                             .x = static_cast<std::int16_t>(random.next()),
                             .colour = static_cast<std::uint16_t>(random.next())});
            for (std::uint32_t o = random.below(6); o > 0; --o) {
                // Seven types, matching below(7), so every index is in range.
                static const std::int16_t kTypes[] = {0x4000, 0x4100, 0x4200, 0x4400, 0x4C00, 0x4040, 0x0007};
                r.addObject(kTypes[random.below(7)]);
            }
        }
        // textA's length ranges from 0 to 256 characters.
        b.items(random.below(4)).textA(std::string(random.below(257), 'q'));
        for (std::uint32_t s = random.below(4); s > 0; --s)
            b.slot(static_cast<std::int16_t>(random.below(3)) - 1, std::string(random.below(10), 't'));
        const auto bytes = b.build();
        // ASSERT stops at the first failing seed rather than reporting all 200.
        ASSERT_EQ(roundTrip(bytes), bytes) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vesmarel
