// Room names are Windows-1252 bytes; everything the tool prints is UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "cli/arguments/wildcards.h"
#include "cli/output/room_svg.h"
#include "cli/text/text.h"
#include "tests/cli/xml_check.h"
#include "tests/support/named_cases.h"

namespace vesmarel::cli {
namespace {

using vesmarel::testing::caseName;
using vesmarel::testing::PrintTo;

// Each byte string is checked through both decoders. `utf8` passes control characters through,
// while `printable` replaces them with U+FFFD, as the ControlsKeptOrReplaced case shows for ESC,
// DEL and tab.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string utf8;       // windows1252ToUtf8
    std::string printable;  // printableText
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, MapsEveryByteToItsCharacter) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(windows1252ToUtf8(c.bytes), c.utf8);
    EXPECT_EQ(printableText(c.bytes), c.printable);
}

// The cases cover ASCII, bytes in 0x80–0x9F that have a character, five bytes in that range that
// have none and expect U+FFFD, the Latin-1 range, and control characters.
INSTANTIATE_TEST_SUITE_P(
    Windows1252, DecodeTest,
    ::testing::Values(
        DecodeCase{"Ascii", "Hall 1", "Hall 1", "Hall 1"}, DecodeCase{"EuroSign", "\x80", "\u20AC", "\u20AC"},
        DecodeCase{"QuotesAndDashes", "\x93x\x94\x96\x97", "\u201Cx\u201D\u2013\u2014", "\u201Cx\u201D\u2013\u2014"},
        DecodeCase{"LastOfTheHighControls", "\x9F", "\u0178", "\u0178"},
        DecodeCase{"UndefinedBytes", "\x81\x8D\x8F\x90\x9D", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
                   "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"Latin1Range", "Caf\xE9 \xA0\xFF", "Caf\u00E9 \u00A0\u00FF", "Caf\u00E9 \u00A0\u00FF"},
        DecodeCase{"ControlsKeptOrReplaced", "a\x1B[1m\x7F\tb", "a\x1B[1m\x7F\tb", "a\uFFFD[1m\uFFFD\uFFFDb"}),
    caseName);

// Each pair is a number and its expected text. The cases run from 0 up to UINT64_MAX, so a comma
// must appear before every group of three digits counted from the right.
TEST(DigitGroups, PutsACommaBeforeEachThreeDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {32767, "32,767"},
        {100000, "100,000"},
        {1819307361, "1,819,307,361"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(digitGroups(n), text);
    // countOf groups the digits and chooses the singular word only when the count is 1.
    EXPECT_EQ(countOf(32767, "static", "statics"), "32,767 statics");
    EXPECT_EQ(countOf(1, "static", "statics"), "1 static");
}

// Every byte value decodes to well-formed UTF-8, and printable text is also
// acceptable inside XML.
TEST(Decode, AnyBytesGiveValidUtf8AndPrintableTextIsValidXml) {
    // Every byte value except zero, in order, so each Windows-1252 byte is decoded at least once.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // The escaped printable text, wrapped in one element, must pass readXml. readXml rejects
    // invalid UTF-8 and any character that XML 1.0 forbids.
    const std::string document = "<t>" + xmlEscape(printableText(all)) + "</t>";
    std::vector<vesmarel::testing::XmlElement> elements;
    std::string error;
    EXPECT_TRUE(vesmarel::testing::readXml(document, elements, error)) << error;
    // 255 columns means each of the 255 bytes, replacements included, becomes exactly one
    // character one column wide.
    EXPECT_EQ(columnWidth(printableText(all)), 255u);
    // windows1252ToUtf8 keeps control characters, which readXml refuses, so only the bytes from
    // 0x20 up are checked through it.
    EXPECT_TRUE(
        vesmarel::testing::readXml("<t>" + xmlEscape(windows1252ToUtf8(all.substr(0x20))) + "</t>", elements, error))
        << error;
}

// Red sits in bits 0–4, green in 5–9 and blue in 10–14, and 31 maps to 0xFF. For 0x10C7 the
// channels are 7, 6 and 4: 7·255/31 ≈ 57.6, which becomes 0x3A (58), and likewise 0x31 and 0x21.
TEST(Colour15Bit, ChannelZeroIsRedAndFiveBitsSpanTheFullRange) {
    EXPECT_EQ(rgbOf15BitColour(0x0000), 0x000000u);
    EXPECT_EQ(rgbOf15BitColour(0x7FFF), 0xFFFFFFu);
    EXPECT_EQ(rgbOf15BitColour(0x001F), 0xFF0000u);
    EXPECT_EQ(rgbOf15BitColour(0x03E0), 0x00FF00u);
    EXPECT_EQ(rgbOf15BitColour(0x7C00), 0x0000FFu);
    EXPECT_EQ(rgbOf15BitColour(0x10C7), 0x3A3121u);  // channels 7, 6, 4
    EXPECT_EQ(rgbOf15BitColour(0x8000), 0x000000u);  // bit 15 is not colour
}

struct XmlCase {
    const char* name;
    std::string document;
};

// Each document breaks one rule, and readXml must return false for it, so the SVG checks cannot
// pass on malformed output.
class MalformedXmlTest : public ::testing::TestWithParam<XmlCase> {};

// The SVG tests rely on the reader refusing what is not well-formed.
TEST_P(MalformedXmlTest, IsRefused) {
    std::vector<vesmarel::testing::XmlElement> elements;
    std::string error;
    EXPECT_FALSE(vesmarel::testing::readXml(GetParam().document, elements, error));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, MalformedXmlTest,
    ::testing::Values(XmlCase{"Unclosed", "<svg><g></svg>"}, XmlCase{"Crossed", "<a><b></a></b>"},
                      XmlCase{"BareAmpersand", "<a>x & y</a>"}, XmlCase{"BareLessThanInValue", "<a t=\"<\"/>"},
                      XmlCase{"UnquotedValue", "<a t=1/>"}, XmlCase{"RepeatedAttribute", "<a t=\"1\" t=\"2\"/>"},
                      XmlCase{"UnknownEntity", "<a>&eacute;</a>"}, XmlCase{"ControlCharacter", "<a>\x1B</a>"},
                      XmlCase{"InvalidUtf8", "<a>\xE9</a>"}, XmlCase{"TwoRoots", "<a/><b/>"},
                      XmlCase{"NoRoot", "<?xml version=\"1.0\"?>"}),
    caseName);

struct WildcardCase {
    const char* name;
    const char* pattern;
    const char* file;
    bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

// The pattern must cover the whole name, ignoring case. '*' matches any run of characters,
// including an empty one, and '?' matches exactly one. So "a*" fails on "ba".
TEST_P(WildcardTest, MatchesAsAShellWouldWithoutCase) {
    EXPECT_EQ(wildcardMatch(GetParam().pattern, GetParam().file), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTest,
    ::testing::Values(WildcardCase{"StarExtension", "*.prj", "castle.prj", true},
                      WildcardCase{"OtherCase", "*.prj", "CASTLE.PRJ", true},
                      WildcardCase{"LongerExtension", "*.prj", "castle.prjx", false},
                      WildcardCase{"StarMatchesNothing", "a*b", "ab", true},
                      WildcardCase{"StarNeedsBacktracking", "*a*b", "xaxab", true},
                      WildcardCase{"QuestionIsOneCharacter", "level?.prj", "level1.prj", true},
                      WildcardCase{"QuestionIsNotZeroCharacters", "level?.prj", "level.prj", false},
                      WildcardCase{"NoWildcard", "x.prj", "x.prj", true}, WildcardCase{"EmptyName", "*", "", true},
                      WildcardCase{"TrailingText", "a*", "ba", false}),
    caseName);

// Elements are listed in the order their start tags appear, so svg is 0, g is 1 and r is 2. The
// declaration and the comment add no entries.
TEST(XmlReader, ListsElementsAndAttributesOfAWellFormedDocument) {
    std::vector<vesmarel::testing::XmlElement> elements;
    std::string error;
    ASSERT_TRUE(vesmarel::testing::readXml(
        "<?xml version=\"1.0\"?>\n<!-- c --><svg a='1'><g class=\"x\">t &amp; &#233;<r/></g></svg>\n", elements, error))
        << error;
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[1].name, "g");
    EXPECT_EQ(elements[1].attributes.at("class"), "x");
    EXPECT_EQ(elements[2].name, "r");
}

}  // namespace
}  // namespace vesmarel::cli
