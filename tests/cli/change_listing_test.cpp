// light's listing is made in pieces of a fixed size: the text must not
// depend on where the pieces end.
#include "cli/output/change_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/text/text.h"
#include "tests/support/named_cases.h"

namespace vesmarel::cli {
namespace {

using vesmarel::testing::caseName;
using vesmarel::testing::PrintTo;

// Reference text for a colour word: four upper-case hex digits, then its three 5-bit fields from
// low to high. 0x4210 is 16 | 16<<5 | 16<<10, so it gives "(16, 16, 16)"; 0x8000 gives "(0, 0, 0)"
// because bit 15 falls outside all three masks.
std::string colourByPrintf(unsigned colour) {
    // The longest text, "0xFFFF (31, 31, 31)", is 19 characters plus the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X (%u, %u, %u)", colour, colour & 31u, (colour >> 5) & 31u,
                  (colour >> 10) & 31u);
    return text;
}

// The top bit is not colour, but a file may set it: the word shows it.
TEST(StaticColourText, EveryWordAsPrintfWritesIt) {
    // The counter is unsigned int, not uint16_t, so `colour <= 0xFFFF` can end the loop instead of
    // wrapping forever.
    for (unsigned colour = 0; colour <= 0xFFFF; ++colour) {
        const std::string expected = colourByPrintf(colour);
        ASSERT_EQ(staticColourText(static_cast<std::uint16_t>(colour)), expected);
        // Each expected text also has to fit within kStaticColourTextMax.
        ASSERT_LE(expected.size(), kStaticColourTextMax);
    }
}

// Rooms of every kind of line: an empty slot, one that gave its outside
// light, one that received it, and one long enough to span many pieces.
LightReport sampleReport() {
    LightReport report;
    RoomChanges skipped;
    skipped.index = 0;
    skipped.skipped = true;
    report.rooms.push_back(skipped);

    RoomChanges source;
    source.index = 1;
    source.name = "Yard";
    source.outsideSource = true;
    source.staticsLit = 2;
    // Each entry is {index, before, after}; static 1 ends with only the top bit set, shown as
    // 0x8000 with zero fields.
    source.changed = {{0, 0x4210, 0x7FFF}, {1, 0x0001, 0x8000}};
    report.rooms.push_back(source);

    RoomChanges receiver;
    receiver.index = 7;
    // One byte 0xE9 in the name; the expected listing shows it as the UTF-8 é.
    receiver.name = "Caf\xE9";
    receiver.staticsLit = 1;
    ReceivedLight& light = receiver.received.emplace();
    light.source = 1;
    light.object = 3;
    light.ambientBefore = {10, 10, 10, 0};
    light.ambientAfter = {70, 80, 90, 0};
    light.lightBefore.intensity = 2000;
    light.lightAfter.intensity = 6000;
    report.rooms.push_back(receiver);

    RoomChanges large;
    large.index = 300;
    large.name = "Hall";
    // 5,000 lines of about 40 bytes each, so this room alone spans many pieces of every tested
    // size but the largest; i * 13 wraps in the 16-bit before value.
    for (std::size_t i = 0; i < 5000; ++i) {
        large.changed.push_back({static_cast<std::uint32_t>(i * 977), static_cast<std::uint16_t>(i * 13),
                                 static_cast<std::uint16_t>(0xFFFF - i * 7)});
    }
    // 5,000 shows in the header as "5,000", with a thousands separator.
    large.staticsLit = large.changed.size();
    report.rooms.push_back(large);
    return report;
}

std::string expectedListing(const LightReport& report) {
    std::string text =
        "'in.prj':\n  room 0: empty slot, skipped\n"
        "  room 1 Yard: 2 statics lit, 2 changed colour; gave its outside light to the later outside "
        "rooms\n"
        "    static 0: 0x4210 (16, 16, 16) -> 0x7FFF (31, 31, 31)\n"
        "    static 1: 0x0001 (1, 0, 0) -> 0x8000 (0, 0, 0)\n"
        "  room 7 Caf\u00E9: 1 static lit, 0 changed colour; received the outside light of room 1\n"
        "    ambient: (10, 10, 10, 0) -> (70, 80, 90, 0)\n"
        "    light 3 intensity: 2000 -> 6000\n"
        "  room 300 Hall: 5,000 statics lit, 5,000 changed colour\n";
    // The Hall lines are built from the same printf reference as the colour test, in the order of
    // the changes.
    for (const StaticColourChange& c : report.rooms[3].changed) {
        text += "    static " + std::to_string(c.index) + ": " + colourByPrintf(c.before) + " -> " +
                colourByPrintf(c.after) + "\n";
    }
    return text;
}

struct PieceCase {
    const char* name;
    std::size_t pieceBytes;
};

class ListingPiecesTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ListingPiecesTest, GiveTheWholeTextInFullPieces) {
    const std::size_t pieceBytes = GetParam().pieceBytes;
    const LightReport report = sampleReport();
    std::vector<std::string> pieces;
    TextPieces text(pieceBytes, [&pieces](TextPiece& piece) {
        pieces.emplace_back(piece.text());
        // Returning true lets the formatting go on to the next piece.
        return true;
    });
    formatLightChanges("'in.prj':\n", report, text);

    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Every piece but the last must reach the piece size; the last may be shorter, but no
        // piece may be empty.
        if (i + 1 < pieces.size()) {
            EXPECT_GE(pieces[i].size(), pieceBytes) << "piece " << i;
        }
        EXPECT_FALSE(pieces[i].empty()) << "piece " << i;
        whole += pieces[i];
    }
    EXPECT_EQ(whole, expectedListing(report));

    std::ostringstream out;
    // Printing to a stream with the same piece size must give exactly the text that the pieces
    // joined.
    printLightChanges(out, "'in.prj':\n", report, pieceBytes);
    EXPECT_EQ(out.str(), whole);
}

// From one byte per piece up to 1 << 24 bytes, more than the whole listing, which then comes in a
// single piece.
INSTANTIATE_TEST_SUITE_P(Sizes, ListingPiecesTest,
                         ::testing::Values(PieceCase{"OneByte", 1}, PieceCase{"ShorterThanALine", 7},
                                           PieceCase{"SomeLines", 1000}, PieceCase{"DefaultSize", kListingPieceBytes},
                                           PieceCase{"LargerThanTheListing", 1 << 24}),
                         caseName);

}  // namespace
}  // namespace vesmarel::cli
