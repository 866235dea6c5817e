// "did you mean ...?": which words are near enough to offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments/suggestions.h"
#include "tests/support/named_cases.h"

namespace vesmarel::cli {
namespace {

using vesmarel::testing::caseName;
using vesmarel::testing::PrintTo;

// The command names used as candidates. "ligt" is one change from "list" and one insertion from
// "light", so the TwoEquallyNearInTheirOrder case expects both words, in the order this vector
// gives them.
const std::vector<std::string> kCommands = {"list", "light", "check", "render", "diff", "report", "help"};
// Room names used as candidates. They mix case and spaces, so they can test case-only differences
// ("GALLERY"), part of a name ("hall" in "Entrance Hall") and near misspellings ("Garlery").
const std::vector<std::string> kRooms = {"Entrance Hall", "Courtyard", "Gallery", "Garden", "Cellar", "Tower Roof"};

// One case: the word as typed, a pointer to one of the two candidate vectors above, and the exact
// words expected back. An empty `near` means nothing is close enough.
struct TypoCase {
    const char* name;
    const char* typed;
    const std::vector<std::string>* candidates;
    std::vector<std::string> near;
};

class Typo : public ::testing::TestWithParam<TypoCase> {};

// The whole vector is compared, so the count, the spelling and the order of the offered words all
// matter.
TEST_P(Typo, OffersTheNearestWords) {
    const TypoCase& c = GetParam();
    EXPECT_EQ(nearestWords(c.typed, *c.candidates), c.near);
}

INSTANTIATE_TEST_SUITE_P(Words, Typo,
                         ::testing::Values(TypoCase{"Swapped", "lihgt", &kCommands, {"light"}},
                                           TypoCase{"Dropped", "lght", &kCommands, {"light"}},
                                           TypoCase{"Added", "rendder", &kCommands, {"render"}},
                                           TypoCase{"Changed", "chack", &kCommands, {"check"}},
                                           TypoCase{"OnlyCase", "GALLERY", &kRooms, {"Gallery"}},
                                           TypoCase{"CaseBeatsATypo", "garden", &kRooms, {"Garden"}},
                                           TypoCase{"PartOfAName", "hall", &kRooms, {"Entrance Hall"}},
                                           TypoCase{"TwoLettersAreTooFewToGuessFrom", "Ga", &kRooms, {}},
                                           TypoCase{"NearestOnly", "Garlery", &kRooms, {"Gallery"}},
                                           TypoCase{
                                               "TwoEquallyNearInTheirOrder", "ligt", &kCommands, {"list", "light"}},
                                           TypoCase{"TooFarForAShortWord", "chk", &kCommands, {}},
                                           TypoCase{"Nothing", "frobnicate", &kCommands, {}}),
                         caseName);

// The expected joining: no words give an empty string, two are joined by "or", and with three or
// more the earlier ones are separated by commas and the last by "or". Each word is in single
// quotes.
TEST(DidYouMean, QuotesEachWordAndJoinsThem) {
    EXPECT_EQ(didYouMean({}), "");
    EXPECT_EQ(didYouMean({"light"}), "did you mean 'light'?");
    EXPECT_EQ(didYouMean({"--rooms", "--room-name"}), "did you mean '--rooms' or '--room-name'?");
    EXPECT_EQ(didYouMean({"a", "b", "c"}), "did you mean 'a', 'b' or 'c'?");
}

}  // namespace
}  // namespace vesmarel::cli
