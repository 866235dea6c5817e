// Memory for inputs: what the decoding has passed goes back to the system a
// huge page at a time, or is read into again further on, and nothing from
// where it stands on changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "project/heap.h"

namespace vesmarel {
namespace {

struct InputMemory {
    explicit InputMemory(std::size_t size) : size(size), bytes(static_cast<std::uint8_t*>(allocateInput(size))) {}
    ~InputMemory() { freeInput(bytes, size); }
    InputMemory(const InputMemory&) = delete;
    InputMemory& operator=(const InputMemory&) = delete;

    const std::size_t size;
    std::uint8_t* const bytes;
};

std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }

// Whole huge pages (2 MiB) below the end at most, or nothing where memory is
// not given back; every byte from the end on is kept.
TEST(ReleaseInputBefore, GivesBackOnlyWholePagesBeforeTheEnd) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    for (const std::size_t end : {std::size_t{0}, kMiB, 2 * kMiB, 5 * kMiB + 3, 9 * kMiB, 20 * kMiB}) {
        SCOPED_TRACE(::testing::Message() << "end " << end);
        InputMemory input(9 * kMiB + 5);
        for (std::size_t i = 0; i < input.size; ++i) input.bytes[i] = patternAt(i);
        const std::size_t released = releaseInputBefore(input.bytes, input.size, 0, end);
        EXPECT_LE(released, end);
        EXPECT_EQ(released % (2 * kMiB), 0u);
        std::size_t changed = 0;
        for (std::size_t i = released; i < input.size; ++i) changed += input.bytes[i] != patternAt(i);
        EXPECT_EQ(changed, 0u);
        // Going on from there gives back no more than the new end asks.
        const std::size_t further = releaseInputBefore(input.bytes, input.size, released, end + 3 * kMiB);
        EXPECT_GE(further, released);
        EXPECT_LE(further, end + 3 * kMiB);
        changed = 0;
        for (std::size_t i = further; i < input.size; ++i) changed += input.bytes[i] != patternAt(i);
        EXPECT_EQ(changed, 0u);
    }
}

// A passed page moved further on brings its bytes there, where the system
// would otherwise hand over a cleared page; the pages around both keep theirs,
// and the page moved from stays mapped.
TEST(ReuseInputPage, MovesAPassedPageWhereItIsReadIntoNext) {
    InputMemory input(9 * kInputPageBytes / 2);
    if (!inputHasPages(input.size)) GTEST_SKIP() << "this system's inputs are not held in movable pages";
    const std::size_t from = kInputPageBytes;
    const std::size_t to = 3 * kInputPageBytes;
    for (std::size_t i = 0; i < to; ++i) input.bytes[i] = patternAt(i);
    ASSERT_TRUE(reuseInputPage(input.bytes, input.size, from, to));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < kInputPageBytes; ++i) differing += input.bytes[to + i] != patternAt(from + i);
    EXPECT_EQ(differing, 0u);
    // The page moved from is still the input's, as one given back: no other
    // mapping can take its place, to be unmapped when the input is freed.
    std::size_t nonZero = 0;
    for (std::size_t i = from; i < from + kInputPageBytes; ++i) nonZero += input.bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    for (const std::size_t kept : {std::size_t{0}, 2 * kInputPageBytes}) {
        differing = 0;
        for (std::size_t i = kept; i < kept + kInputPageBytes; ++i) differing += input.bytes[i] != patternAt(i);
        EXPECT_EQ(differing, 0u) << "page at " << kept;
    }
}

TEST(ReuseInputPage, LeavesASmallInputAlone) {
    InputMemory input(1000);
    EXPECT_FALSE(inputHasPages(input.size));
    EXPECT_FALSE(reuseInputPage(input.bytes, input.size, 0, 0));
}

TEST(ReleaseInputBefore, KeepsASmallInputWhole) {
    InputMemory input(1000);
    std::memset(input.bytes, 0x5A, input.size);
    EXPECT_EQ(releaseInputBefore(input.bytes, input.size, 0, input.size), 0u);
    for (std::size_t i = 0; i < input.size; ++i) ASSERT_EQ(input.bytes[i], 0x5A) << i;
}

}  // namespace
}  // namespace vesmarel
