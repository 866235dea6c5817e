// What the progress line says: the share of the statics lit, which room of
// how many, and the time left at the pace so far.
#include <gtest/gtest.h>

#include <string>

#include "cli/pipeline/light_progress.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

struct ProgressCase {
    const char* name;
    std::uint32_t roomsDone, rooms;
    std::uint64_t staticsDone, statics;
    double seconds;
    const char* text;
};

class ProgressText : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressText, SaysHowFarTheRunIs) {
    const ProgressCase& c = GetParam();
    LightingProgress progress;
    progress.roomsDone = c.roomsDone;
    progress.roomsToLight = c.rooms;
    progress.staticsDone = c.staticsDone;
    progress.staticsToLight = c.statics;
    EXPECT_EQ(cli::progressText(c.rooms == 1 ? "Heavy" : "'castle.prj'", progress, c.seconds), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressText,
    ::testing::Values(ProgressCase{"NothingLitYet", 0, 1, 0, 32767, 1.1, "Heavy: 0 % of 32,767 statics"},
                      // 4.1 s for 13,435 statics: 19,332 more take 5.9 s.
                      ProgressCase{"OneRoom", 0, 1, 13435, 32767, 4.1, "Heavy: 41 % of 32,767 statics, about 6 s left"},
                      ProgressCase{"SeveralRooms", 2, 12, 500, 1000, 100,
                                   "'castle.prj': room 3 of 12, 50 % of 1,000 statics, about 2 min left"},
                      ProgressCase{"AllLit", 12, 12, 1234567, 1234567, 9,
                                   "'castle.prj': room 12 of 12, 100 % of 1,234,567 statics"},
                      ProgressCase{"NoStatics", 0, 1, 0, 0, 2, "Heavy: 0 % of 0 statics"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesmarel
