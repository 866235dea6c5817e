// diffProjects against the record layout: every field that the layout names
// in a room, and each of its lists and its grid, is compared under its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/project_builder.h"
#include "cli/output/project_diff.h"
#include "project/format/record_layout.h"
#include "project/format/saver.h"
#include "tests/support/decode.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using build::ProjectBuilder;
using cli::Difference;
using cli::diffProjects;
using testing::decode;
using testing::PrintTo;

// Hands `visit` a room's named fields, skipping its lists and grid.
template <typename Visit>
struct EachNamedField {
    Visit visit;

    template <typename... T>
    void namedFields(NamedField<T>... named) {
        (visit(named.name, named.value), ...);
    }
    template <typename Record>
    void list(std::int16_t, std::vector<std::int16_t>&, std::vector<Record>&, ListName) {}
    void grid(std::int16_t, std::int16_t, std::vector<RoomBlock>&) {}
};

template <typename Visit>
void eachNamedField(Room& room, Visit visit) {
    EachNamedField<Visit> archive{visit};
    forEachField(room, archive);
}

std::vector<std::string> namedRoomFields() {
    Room room;
    std::vector<std::string> names;
    eachNamedField(room, [&](const char* name, auto&) { names.push_back(name); });
    return names;
}

// Flips a bit that no derived reading depends on: an empty mark of 2 still
// marks a room in use, and bit 1 of the flags is not the outside flag.
template <typename T>
void change(T& value) {
    if constexpr (std::integral<T>) {
        value = static_cast<T>(value ^ 2);
    } else {
        change(value[0]);
    }
}

LoadedProject smallProject() {
    ProjectBuilder builder;
    builder.room("A").grid(1, 1).entries(1).addStatic({.colour = 0x4210}).addLight({}).addObject(0x4400);
    return decode(builder);
}

// What diff finds between the small project and a copy whose room `change`
// altered.
template <typename Change>
std::vector<Difference> differencesAfter(Change change) {
    const LoadedProject before = smallProject();
    LoadedProject after = smallProject();
    change(after.project.rooms[0]);
    return diffProjects(before, after);
}

void expectOneRoomDifference(const std::vector<Difference>& differences, const std::string& field) {
    ASSERT_EQ(differences.size(), 1u);
    const Difference& d = differences[0];
    EXPECT_EQ(d.room, 0);
    EXPECT_FALSE(d.staticIndex);
    EXPECT_FALSE(d.object);
    EXPECT_EQ(d.field, field);
}

class DiffOfOneRoomField : public ::testing::TestWithParam<std::string> {};

TEST_P(DiffOfOneRoomField, IsReportedUnderItsName) {
    expectOneRoomDifference(differencesAfter([](Room& room) {
                                eachNamedField(room, [](const char* name, auto& value) {
                                    if (name == GetParam()) change(value);
                                });
                            }),
                            GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layout, DiffOfOneRoomField, ::testing::ValuesIn(namedRoomFields()),
                         [](const auto& info) { return info.param; });

// A room's lists and grid, compared as blocks of bytes.
struct BlockCase {
    const char* name;
    void (*change)(Room&);
};

class DiffOfOneRoomBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DiffOfOneRoomBlock, IsReportedUnderItsName) {
    expectOneRoomDifference(differencesAfter(GetParam().change), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Lists, DiffOfOneRoomBlock,
                         ::testing::Values(BlockCase{"entryWords", [](Room& r) { change(r.entryWords[0]); }},
                                           BlockCase{"entries", [](Room& r) { change(r.entries[0]); }},
                                           BlockCase{"staticWords", [](Room& r) { change(r.staticWords[0]); }},
                                           BlockCase{"objectWords", [](Room& r) { change(r.objectWords[0]); }},
                                           BlockCase{"blocks", [](Room& r) { change(r.blocks[0]); }}),
                         testing::caseName);

// A slot that goes out of use keeps its mark alone in the file: diff gives
// the slots' sizes as the files hold them.
TEST(DiffOfSlots, GivesTheSizesThatTheFilesHold) {
    ProjectBuilder inUse;
    inUse.slot(1, "text");
    ProjectBuilder unused;
    unused.slot(0);
    const LoadedProject a = decode(inUse);
    const LoadedProject b = decode(unused);

    const std::vector<Difference> differences = diffProjects(a, b);
    const auto slots = std::ranges::find(differences, "slots", &Difference::field);
    ASSERT_NE(slots, differences.end());
    EXPECT_EQ(slots->newValue, 2);  // the 16-bit mark
    // The rest of the two files has the same size.
    EXPECT_EQ(slots->oldValue.get<std::size_t>() - slots->newValue.get<std::size_t>(),
              encodeProject(a).size() - encodeProject(b).size());
}

}  // namespace
}  // namespace vesmarel
