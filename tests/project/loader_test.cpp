// Decoding project files: sizes, where fields land, and refusing files that
// end early or break the format's limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "builder/project_builder.h"
#include "project/format/byte_reader.h"
#include "project/format/saver.h"
#include "tests/support/decode.h"
#include "tests/support/named_cases.h"
#include "tests/support/served_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using ::testing::HasSubstr;
using testing::PrintTo;
using testing::ServedReads;
using ::testing::StartsWith;
using testing::TempDir;

// A project with no rooms and every list empty, as the records lay it out.
const std::size_t kSmallestFileSize = encodedSize(Project{});

std::string decodeError(const std::vector<std::uint8_t>& bytes) {
    const Expected<LoadedProject> decoded = decodeProject(bytes);
    EXPECT_FALSE(decoded);
    if (decoded) return "";
    EXPECT_EQ(decoded.failure().kind, FailureKind::Malformed);
    return decoded.message();
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// ---- sizes on disk ----------------------------------------------------------

struct SizeCase {
    const char* name;
    void (*add)(ProjectBuilder&);
    std::size_t bytes;  // over the smallest file
};

const SizeCase kSizes[] = {
    {"NoRooms", [](ProjectBuilder&) {}, 0},
    {"EmptySlot", [](ProjectBuilder& b) { b.emptySlot(); }, 2},
    {"BareRoom", [](ProjectBuilder& b) { b.room("r"); }, 133},
    {"MarkMinusOneIsARoom", [](ProjectBuilder& b) { b.room("r").emptyMark(-1); }, 133},
    {"OneBlock", [](ProjectBuilder& b) { b.room("r").grid(1, 1); }, 133 + 140},
    {"ZeroWidthGrid", [](ProjectBuilder& b) { b.room("r").grid(0, 9); }, 133},
    {"TwoNegativeFactors", [](ProjectBuilder& b) { b.room("r").grid(-2, -3); }, 133 + 6 * 140},
    {"NegativeCounts", [](ProjectBuilder& b) { b.room("r").entries(-5).staticCount(-5).objectCount(-5); }, 133},
    {"Entry", [](ProjectBuilder& b) { b.room("r").entries(2); }, 133 + 2 * 44},
    {"StaticKind16", [](ProjectBuilder& b) { b.room("r").addStatic({.kind = 16}); }, 133 + 2 + 52},
    {"StaticKind17", [](ProjectBuilder& b) { b.room("r").addStatic({.kind = 17}); }, 133 + 2 + 42},
    {"UniformLight", [](ProjectBuilder& b) { b.room("r").addObject(0x4200); }, 133 + 2 + 72},
    {"PayloadB", [](ProjectBuilder& b) { b.room("r").addObject(0x4400); }, 133 + 2 + 42},
    {"BareCode", [](ProjectBuilder& b) { b.room("r").addObject(0x0001); }, 133 + 2 + 2},
    {"Items", [](ProjectBuilder& b) { b.items(3); }, 24},
    {"EmptyProjectSlot", [](ProjectBuilder& b) { b.slot(0); }, 2},
    {"OccupiedProjectSlot", [](ProjectBuilder& b) { b.slot(-1, "abc"); }, 115 + 3},
    {"TextA", [](ProjectBuilder& b) { b.textA("abc"); }, 3},
};

class FileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FileSize, MatchesTheLayoutAndDecodesToTheEnd) {
    ProjectBuilder b;
    GetParam().add(b);
    const auto bytes = b.build();
    EXPECT_EQ(bytes.size(), kSmallestFileSize + GetParam().bytes);
    const Expected<LoadedProject> loaded = decodeProject(bytes);
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_EQ(loaded->bytesAfterTrailer, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layout, FileSize, ::testing::ValuesIn(kSizes), testing::caseName);

// ---- where fields land ------------------------------------------------------

TEST(Loader, SmallestFileHasNoRoomsAndEmptyLists) {
    const auto bytes = ProjectBuilder().build();
    ASSERT_EQ(bytes.size(), kSmallestFileSize);
    EXPECT_EQ(kSmallestFileSize, 31620u) << "the size of a file with no rooms";
    const LoadedProject loaded = testing::decode(bytes);
    EXPECT_EQ(loaded.project.roomCount, 0);
    EXPECT_TRUE(loaded.project.rooms.empty());
    EXPECT_EQ(loaded.project.textA, "");
    EXPECT_EQ(loaded.project.itemCount, 0u);
    EXPECT_EQ(loaded.project.slotCount, 0u);
    ASSERT_TRUE(loaded.trailer);
    EXPECT_TRUE(std::equal(loaded.trailer->begin(), loaded.trailer->end(), bytes.end() - kTrailerSize));
}

TEST(Loader, StaticFieldsAndExtraByKind) {
    ProjectBuilder b;
    b.room("statics")
        .addStatic({.kind = 16, .x = -3, .z = 400, .y = -7, .colour = 0x7C1F})
        .addStatic({.kind = 15, .x = 1, .z = 2, .y = 3, .colour = 0x8001});
    const LoadedProject loaded = testing::decode(b.build());
    const Room& r = loaded.project.rooms.at(0);
    ASSERT_EQ(r.staticCount, 2);
    ASSERT_EQ(r.statics.size(), 2u);
    ASSERT_EQ(r.staticWords.size(), 2u);
    EXPECT_EQ(r.statics[0].kind, 16);
    EXPECT_EQ(r.statics[0].x, -3);
    EXPECT_EQ(r.statics[0].z, 400);
    EXPECT_EQ(r.statics[0].y, -7);
    EXPECT_EQ(r.statics[0].colour, 0x7C1F);
    EXPECT_EQ(r.statics[1].kind, 15);
    EXPECT_EQ(r.statics[1].colour, 0x8001);
    EXPECT_EQ(r.statics[1].extra, (std::array<std::int16_t, 5>{}));  // not stored for kind 15
}

TEST(Loader, LightFieldsAndPayloadsByType) {
    // The worked cone light with a position and an intensity that show the
    // signedness of their fields.
    LightSpec light = build::workedConeLight();
    light.x = 0xFFFF;
    light.intensity = -8192;
    ProjectBuilder b;
    b.room("lights").ambient(1, 2, 3, 4).outside().addLight(light).addObject(0x4400).addObject(0x1234);
    const LoadedProject loaded = testing::decode(b.build());
    const Room& r = loaded.project.rooms.at(0);
    EXPECT_TRUE(r.isOutside());
    EXPECT_EQ(r.ambient, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    ASSERT_EQ(r.objects.size(), 3u);
    const LightPart& l = r.objects[0].light;
    EXPECT_EQ(r.objects[0].type, 0x4100);
    EXPECT_EQ(l.x, 0xFFFF);
    EXPECT_EQ(l.z, 4);
    EXPECT_EQ(l.y, 3072);
    EXPECT_EQ(l.intensity, -8192);
    EXPECT_EQ(l.inner.value(), 2.0f);
    EXPECT_EQ(l.outer.value(), 10.0f);
    EXPECT_EQ(l.pitch.value(), 30.0f);
    EXPECT_EQ(l.yaw.value(), 40.0f);
    EXPECT_EQ(l.innerRange.value(), 5120.0f);
    EXPECT_EQ(l.outerRange.value(), 10240.0f);
    EXPECT_EQ(l.colour, (std::array<std::uint8_t, 3>{100, 200, 255}));

    // 0x4400 stores its 40 bytes in payloadB only; 0x1234 stores nothing.
    const ObjectPayload zero{};
    EXPECT_EQ(r.objects[1].type, 0x4400);
    EXPECT_NE(r.objects[1].payloadB, zero);
    EXPECT_EQ(r.objects[1].payloadA, zero);
    EXPECT_EQ(r.objects[1].payloadC, zero);
    EXPECT_EQ(r.objects[2].type, 0x1234);
    EXPECT_EQ(r.objects[2].payloadB, zero);
}

TEST(Loader, EmptySlotIsAllZeroButItsMark) {
    ProjectBuilder b;
    b.room("first");
    b.emptySlot();
    b.room("third").grid(-2, -3).staticCount(-5);
    const LoadedProject loaded = testing::decode(b.build());
    ASSERT_EQ(loaded.project.roomCount, 3);
    const Room& empty = loaded.project.rooms[1];
    EXPECT_TRUE(empty.isEmptySlot());
    Room expected;
    expected.emptyMark = 1;
    EXPECT_TRUE(empty == expected);

    EXPECT_EQ(loaded.project.rooms[0].nameText(), "first");
    const Room& third = loaded.project.rooms[2];
    EXPECT_EQ(third.nameText(), "third");
    EXPECT_EQ(third.blocks.size(), 6u);
    EXPECT_EQ(third.staticCount, -5);
    EXPECT_TRUE(third.statics.empty());
}

TEST(Loader, TextsAndSlots) {
    ProjectBuilder b;
    b.textA(std::string(256, 'x')).textB("").slot(0).slot(-1, "a\x01z").items(2);
    const LoadedProject loaded = testing::decode(b.build());
    const Project& p = loaded.project;
    EXPECT_EQ(p.textA, std::string(256, 'x'));
    EXPECT_EQ(p.textB, "");
    EXPECT_EQ(p.items.size(), 2u);
    ASSERT_EQ(p.slotCount, 2u);
    EXPECT_EQ(p.slots[0].inUse, 0);
    EXPECT_EQ(p.slots[1].inUse, -1);
    EXPECT_EQ(p.slots[1].text, "a\x01z");
}

TEST(Loader, CountsBytesAfterTheTrailer) {
    const Expected<LoadedProject> loaded = decodeProject(ProjectBuilder().bytesAfterTrailer(10).build());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bytesAfterTrailer, 10u);
}

// ---- TokenString ------------------------------------------------------------

struct TokenCase {
    const char* name;
    std::string bytes;
    TextRead result;
    std::string text;
    std::size_t consumed;
};

const TokenCase kTokens[] = {
    {"Empty", " rest", TextRead::Read, "", 1},
    {"Abc", "abc def", TextRead::Read, "abc", 4},
    {"HoldsNul", std::string("ab\0cd ", 6), TextRead::Read, std::string("ab\0cd", 5), 6},
    {"Longest", std::string(256, 'a') + " ", TextRead::Read, std::string(256, 'a'), 257},
    {"TooLong", std::string(257, 'a') + " ", TextRead::TooLong, "", 0},
    {"EndsInside", "abc", TextRead::EndsInside, "", 0},
    {"NothingLeft", "", TextRead::EndsInside, "", 0},
};

class ReadTokenString : public ::testing::TestWithParam<TokenCase> {};

// A text that cannot be read leaves the reader where it was.
TEST_P(ReadTokenString, ReadsUpToTheSpace) {
    const TokenCase& c = GetParam();
    const auto bytes = bytesOf(c.bytes);
    ByteReader in(bytes);
    TokenString text;
    EXPECT_EQ(in.readText(text), c.result);
    if (c.result == TextRead::Read) {
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(in.offset(), c.consumed);
    EXPECT_FALSE(in.failed());
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadTokenString, ::testing::ValuesIn(kTokens), testing::caseName);

// ---- refusing malformed files -------------------------------------------------

// Overwrites the little-endian value at `offset`.
template <typename T>
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

// Offsets within a file whose first room is in use.
constexpr std::size_t kRoomCountOffset = 12;
constexpr std::size_t kFirstRoom = 16;
constexpr std::size_t kGridWidthOffset = kFirstRoom + 104;
constexpr std::size_t kStaticCountOffset = kFirstRoom + 116;  // with no entries

struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> (*make)();
    const char* message;
};

const MalformedCase kMalformed[] = {
    {"NegativeRoomCount", [] { return ProjectBuilder().roomCount(-1).build(); }, "its header claims -1 rooms in "},
    {"RoomCountBeyondTheFile", [] { return ProjectBuilder().roomCount(20000).build(); },
     "file ends at byte 31620 inside the file header: 20000 rooms need at least 40000 bytes from byte 16, 31604 "
     "bytes are left"},
    // Millions of rooms that the file cannot hold: no project cut short.
    {"MillionsOfRoomsBeyondTheFile", [] { return ProjectBuilder().roomCount(1 << 20).build(); },
     "its header claims 1,048,576 rooms in 31,620 bytes"},
    {"NegativeBlockCount",
     [] {
         ProjectBuilder b;
         b.room("r").grid(-2, 3);
         return b.build();
     },
     "room 0 at byte 149: block count -2 x 3 is negative"},
    {"StaticsThatCannotFit",
     [] {
         ProjectBuilder b;
         b.room("r");
         return patched<std::int16_t>(b.build(), kStaticCountOffset, 30000);
     },
     "file ends at byte 31753 inside room 0: 30000 statics need at least 1320000 bytes from byte 134, 31619 bytes "
     "are left"},
    // Three statics of 44 bytes at least, and 88 bytes left: one too many.
    {"StaticsOneMoreThanTheFileHolds",
     [] {
         ProjectBuilder b;
         b.room("r").addStatic({}).addStatic({}).addStatic({});
         auto bytes = b.build();
         bytes.resize(kStaticCountOffset + 2 + 88);
         return bytes;
     },
     "file ends at byte 222 inside room 0: 3 statics need at least 132 bytes from byte 134, 88 bytes are left"},
    {"BlocksThatCannotFit",
     [] {
         ProjectBuilder b;
         b.room("r");
         return patched<std::int16_t>(patched<std::int16_t>(b.build(), kGridWidthOffset, 200), kGridWidthOffset + 2,
                                      200);
     },
     "file ends at byte 31753 inside room 0: 40000 blocks need at least 5600000 bytes"},
    {"TextTooLong", [] { return ProjectBuilder().textA(std::string(257, 'a')).build(); },
     "text A at byte 29152: text is longer than 256 characters"},
    // 256 characters are allowed: a file that ends before their space ends
    // inside the text, it is not too long.
    {"TextEndsAfter256Characters",
     [] {
         auto bytes = ProjectBuilder().textA(std::string(256, 'a')).build();
         bytes.resize(16 + 29136 + 256);  // text A starts at byte 29152
         return bytes;
     },
     "file ends at byte 29408 inside text A"},
    {"SlotTextTooLong", [] { return ProjectBuilder().slot(1, std::string(300, 'b')).build(); },
     "slot 0 of 1, its text at byte 29164: text is longer than 256 characters"},
    {"ItemsThatCannotFit", [] { return patched<std::uint32_t>(ProjectBuilder().build(), 16 + 29136 + 1, 0xFFFFFFFFu); },
     "file ends at byte 31620 inside the project: 4294967295 items need at least"},
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithWhatAndWhere) {
    EXPECT_THAT(decodeError(GetParam().make()), StartsWith(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Limits, Malformed, ::testing::ValuesIn(kMalformed), testing::caseName);

// A file of some other kind says so first: here the listing that light
// --changes prints, saved where a project was expected.
TEST(Malformed, AFileOfAnotherKindIsNotAProjectFile) {
    std::string text = "'examples/example.prj':\n";
    while (text.size() < 2879) text += "    static 0: 0x4210 (16, 16, 16) -> 0x29B1 (17, 13, 10)\n";
    text.resize(2879);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const Expected<LoadedProject> loaded = loadProjectBytes(bytes, "'changes.txt'");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.failure().kind, FailureKind::Malformed);
    EXPECT_EQ(loaded.message(),
              "'changes.txt' is not a project file: its header claims 1,819,307,361 rooms in 2,879 bytes");
}

TEST(Malformed, HugeCountsAllocateNothing) {
    // 30000 statics claimed in a file that ends right after the count.
    std::vector<std::uint8_t> bytes = patched<std::int32_t>(std::vector<std::uint8_t>(16), kRoomCountOffset, 1);
    bytes.resize(kStaticCountOffset + 2);
    bytes = patched<std::int16_t>(bytes, kStaticCountOffset, 30000);
    EXPECT_THAT(decodeError(bytes), HasSubstr("30000 statics need at least 1320000 bytes"));
}

// Every proper prefix of a full file is refused, naming the end of the file.
TEST(Malformed, EveryTruncationIsRefused) {
    ProjectBuilder b(3);
    b.room("all").entries(1).grid(1, 2).addStatic({.kind = 16}).addStatic({}).addObject(0x4200).addObject(0x4C00);
    b.emptySlot();
    b.textA("t").items(1).slot(0).slot(2, "s");
    const auto full = b.build();
    for (std::size_t n = 0; n < full.size(); ++n) {
        const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        ASSERT_THAT(decodeError(prefix), StartsWith("file ends at byte " + std::to_string(n) + " inside "))
            << "prefix of " << n << " bytes";
    }
}

TEST(Malformed, NamesTheStaticWhereTheFileEnds) {
    ProjectBuilder b;
    b.room("a");
    b.emptySlot();
    auto& r = b.room("b");
    for (std::int16_t kind : {16, 16, 16, 0, 0}) r.addStatic({.kind = kind});
    auto bytes = b.build();
    // Five statics take 250 bytes after room 2's count, at least 220. Cut at
    // 225: the count is plausible, and the file ends inside the last static.
    const std::size_t afterCount = kFirstRoom + 133 + 2 + 118;
    bytes.resize(afterCount + 225);
    EXPECT_EQ(decodeError(bytes),
              "file ends at byte " + std::to_string(bytes.size()) + " inside room 2, static 4 of 5");
}

// ---- loading while the file is read ----------------------------------------

// Every kind of record and field: rooms with entries, a grid, statics with
// and without their extra part, objects of each stored part, an empty slot;
// then texts, items, slots and bytes after the trailer.
std::vector<std::uint8_t> everyKindOfRecord(bool withRooms = true) {
    using namespace object_type;
    ProjectBuilder b(11);
    if (withRooms) {
        auto& all = b.room("all").entries(2).grid(2, 3).addStatic({.kind = 16}).addStatic({});
        all.addLight({.type = kConeLight}).addObject(kPayloadA4040).addObject(kPayloadB).addObject(kPayloadC);
        all.addObject(0x0001);
        b.emptySlot();
        b.room("second").grid(1, 1).addLight({.type = kUniformLight}).addStatic({.kind = 16});
    }
    b.textA("alpha").textB("b").items(2).slot(0).slot(2, "slotted").bytesAfterTrailer(5);
    return b.build();
}

// Cuts of everyKindOfRecord() that end inside each kind of field and record:
// every one inside the rooms, from text A to the closing tables and at the
// very end, and a few inside the fixed tables between.
std::vector<std::size_t> cutsOfEveryKind(const std::vector<std::uint8_t>& full) {
    const std::size_t roomsEnd = kFirstRoom + full.size() - everyKindOfRecord(false).size();
    const std::size_t textA = roomsEnd + 29136;
    // The closing tables and the trailer take 2458 bytes, before 5 more.
    const std::size_t closingTables = full.size() - 5 - 2458;
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n <= full.size(); ++n) {
        if (n <= roomsEnd + 8 || (n + 8 >= textA && n <= closingTables + 8) || n + 16 >= full.size() || n % 97 == 0)
            cuts.push_back(n);
    }
    return cuts;
}

// How the bytes of a file come from the system: the first read, then the
// rest.
struct PieceCase {
    const char* name;
    std::size_t first;
    std::size_t later;
};

const PieceCase kPieces[] = {
    {"OneByteAtATime", 1, 1},      {"ThreeThenSeven", 3, 7},          {"HeaderThenOddPieces", 16, 13},
    {"PiecesOfAPage", 4096, 4096}, {"MostAtOnceThenBytes", 30000, 1},
};

class ShortReads : public ::testing::TestWithParam<PieceCase> {};

// Reads that return less than asked for, ending inside every kind of field
// and record, give the result and message of a whole read, at every cut.
TEST_P(ShortReads, LoadAsAWholeRead) {
    TempDir dir;
    const std::string path = dir.file("in.prj");
    const auto full = everyKindOfRecord();
    for (const std::size_t n : cutsOfEveryKind(full)) {
        SCOPED_TRACE(::testing::Message() << "cut at " << n);
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        build::writeFile(path, cut);
        LoadedProject expected;
        LoadReport expectedReport;
        const int expectedResult = loadProject(path.c_str(), expected, &expectedReport);

        const ServedReads served(cut, GetParam().first, GetParam().later);
        LoadedProject loaded;
        LoadReport report;
        ASSERT_EQ(loadProject(path.c_str(), loaded, &report), expectedResult);
        ASSERT_EQ(report.error, expectedReport.error);
        if (expectedResult == 0) {
            ASSERT_TRUE(loaded.project == expected.project);
            ASSERT_EQ(loaded.bytesAfterTrailer, expected.bytesAfterTrailer);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, ShortReads, ::testing::ValuesIn(kPieces), testing::caseName);

TEST(ReadFailingPartWay, FailsTheLoadNamingTheFile) {
    TempDir dir;
    const std::string path = dir.file("in.prj");
    const auto bytes = everyKindOfRecord();
    build::writeFile(path, bytes);
    const ServedReads served(bytes, 64, 512, 1024);
    LoadedProject loaded;
    LoadReport report;
    EXPECT_EQ(loadProject(path.c_str(), loaded, &report), kLoadCannotOpen);
    EXPECT_THAT(report.error, StartsWith("cannot read '" + path + "': "));
}

// What another program does to a file while it is read: it holds fewer or
// more bytes than its length said when it was opened.
struct ChangeCase {
    const char* name;
    std::vector<std::uint8_t> (*change)(std::vector<std::uint8_t>);
    bool loads;  // as the file was when opened
};

const ChangeCase kChanges[] = {
    {"OneByteShort", [](std::vector<std::uint8_t> b) { return std::vector(b.begin(), b.end() - 1); }, false},
    {"CutInTheRooms", [](std::vector<std::uint8_t> b) { return std::vector(b.begin(), b.begin() + 300); }, false},
    {"GrownByMuch",
     [](std::vector<std::uint8_t> b) {
         b.resize(3 * b.size(), 9);
         return b;
     },
     true},
};

class ChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

// A file read in pieces that ends before its length fails to load, naming
// the file; one that grew loads as long as it was.
TEST_P(ChangedWhileRead, FailsOrLoadsWhatItHeldWhenOpened) {
    TempDir dir;
    const std::string path = dir.file("in.prj");
    const auto bytes = everyKindOfRecord();
    build::writeFile(path, bytes);
    const ServedReads served(GetParam().change(bytes), 64, 512);
    LoadedProject loaded;
    LoadReport report;
    const int result = loadProject(path.c_str(), loaded, &report);
    if (GetParam().loads) {
        ASSERT_EQ(result, 0) << report.error;
        EXPECT_TRUE(loaded.project == testing::decode(bytes).project);
        return;
    }
    EXPECT_EQ(result, kLoadCannotOpen);
    EXPECT_EQ(report.error, "cannot read '" + path + "': it changed while it was read");
}

INSTANTIATE_TEST_SUITE_P(Reads, ChangedWhileRead, ::testing::ValuesIn(kChanges), testing::caseName);

// A field larger than the pieces a file is read in (the blocks of a huge
// grid) is read whole, as from memory.
TEST(LoadProject, AFieldLargerThanAPieceLoadsAsFromMemory) {
    ProjectBuilder b(10);
    b.room("small").addStatic({.x = 1});
    b.room("huge").grid(300, 300).addStatic({.x = 2});
    b.room("after").addStatic({.x = 3});
    const auto bytes = b.build();
    ASSERT_GT(bytes.size(), std::size_t{4} << 20) << "smaller than a piece";
    TempDir dir;
    build::writeFile(dir.file("in.prj"), bytes);
    LoadedProject loaded;
    LoadReport report;
    ASSERT_EQ(loadProject(dir.file("in.prj").c_str(), loaded, &report), 0) << report.error;
    EXPECT_TRUE(testing::encode(loaded) == bytes);
}

// The same field read through reads that return less than asked for, of
// sizes on both sides of the piece a file is read in.
class AFieldLargerThanAPiece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(AFieldLargerThanAPiece, LoadsThroughShortReadsAsFromMemory) {
    ProjectBuilder b(10);
    b.room("huge").grid(40, 60).addStatic({.x = 2});
    b.room("after").addStatic({.x = 3});
    const auto bytes = b.build();
    ASSERT_GT(bytes.size(), std::size_t{256} << 10) << "smaller than a piece";
    TempDir dir;
    build::writeFile(dir.file("in.prj"), bytes);
    const ServedReads served(bytes, GetParam().first, GetParam().later);
    LoadedProject loaded;
    LoadReport report;
    ASSERT_EQ(loadProject(dir.file("in.prj").c_str(), loaded, &report), 0) << report.error;
    EXPECT_TRUE(testing::encode(loaded) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Reads, AFieldLargerThanAPiece,
                         ::testing::Values(PieceCase{"SevenBytes", 7, 7}, PieceCase{"APage", 4096, 4096},
                                           PieceCase{"JustUnderAPiece", (256 << 10) - 1, (256 << 10) - 1},
                                           PieceCase{"JustOverAPiece", (256 << 10) + 1, (256 << 10) + 1}),
                         testing::caseName);

// A text that crosses the end of the first piece a file is read in, at every
// byte of it, loads as from memory.
TEST(LoadProject, ATextAcrossTheEndOfAPieceLoadsAsFromMemory) {
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const std::string text(40, 't');
    // What follows textB with no project slots: the slot count and the fixed arrays.
    constexpr std::size_t kAfterText = 4 + 4 + 40 * 4 + 256 * 4 + 40 * 12 + 256 + 256 + 278;
    TempDir dir;
    const std::string path = dir.file("in.prj");
    std::set<std::size_t> crossings;
    const std::size_t base = ProjectBuilder(3).textB(text).build().size();
    for (std::uint32_t items = static_cast<std::uint32_t>((kPiece - base) / 8 - 6); crossings.size() < text.size();
         ++items) {
        for (std::size_t length = 0; length < 8; ++length) {
            ProjectBuilder b(3);
            b.textA(std::string(length, 'a')).items(items).textB(text);
            const auto bytes = b.build();
            const std::size_t start = bytes.size() - kAfterText - text.size() - 1;
            if (start >= kPiece || start + text.size() < kPiece || !crossings.insert(kPiece - start).second) continue;
            SCOPED_TRACE(::testing::Message() << "text from byte " << start);
            build::writeFile(path, bytes);
            LoadedProject loaded;
            LoadReport report;
            ASSERT_EQ(loadProject(path.c_str(), loaded, &report), 0) << report.error;
            ASSERT_TRUE(testing::encode(loaded) == bytes);
        }
    }
}

// ---- loadProject from a file ----------------------------------------------

TEST(LoadProject, MissingFileIsMinusOneAndChangesNothing) {
    TempDir dir;
    Project project;
    project.roomCount = 42;
    LoadReport report;
    EXPECT_EQ(loadProjectAndProcessBlocks(dir.file("absent.prj").c_str(), project, &report), kLoadCannotOpen);
    EXPECT_EQ(project.roomCount, 42);
    EXPECT_THAT(report.error, StartsWith("cannot open '" + dir.file("absent.prj") + "': "));
}

TEST(LoadProject, MalformedFileLeavesProjectAndBlocksAsTheyWere) {
    TempDir dir;
    ProjectBuilder good(5);
    good.room("kept").addStatic({.colour = 9});
    build::writeFile(dir.file("good.prj"), good.build());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(dir.file("good.prj").c_str(), project), 0);
    const BulkTable* bulkBefore = bulkTable.get();
    const Trailer* trailerBefore = trailer.get();
    const auto imageBefore = encodeProject(project, *bulkTable, *trailer);

    auto bad = ProjectBuilder(6).textA("x").build();
    bad.resize(bad.size() - 1);
    build::writeFile(dir.file("bad.prj"), bad);
    LoadReport report;
    EXPECT_EQ(loadProjectAndProcessBlocks(dir.file("bad.prj").c_str(), project, &report), kLoadMalformed);
    EXPECT_EQ(report.error, "'" + dir.file("bad.prj") + "' is not a valid project: file ends at byte " +
                                std::to_string(bad.size()) + " inside the trailer");
    EXPECT_EQ(bulkTable.get(), bulkBefore);
    EXPECT_EQ(trailer.get(), trailerBefore);
    EXPECT_EQ(encodeProject(project, *bulkTable, *trailer), imageBefore);
}

}  // namespace
}  // namespace vesmarel
