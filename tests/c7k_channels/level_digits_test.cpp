// The three level digits every status line carries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reports/reports.hpp"

namespace {

// Checks the three-character text that level_digits writes for a float level, one test per row of
// the table. The cases sit on both sides of each rounding step and far outside the shown range of
// 000 to 100.
struct DigitsCase {
    float level;
    const char* digits;
};

class LevelDigits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(LevelDigits, RoundsHalfUpAndClampsToTheShownRange) {
    char d[4] = {};
    controller7k::Reports::level_digits(d, GetParam().level);
    // Three characters are compared by count, so the check does not depend on a terminator written
    // by the call.
    EXPECT_EQ(std::string(d, 3), GetParam().digits) << "level " << GetParam().level;
}

// 49.4 gives 049 and 49.5 gives 050; 100.5 and 1e30 stop at 100, while negative levels and NaN
// give 000.
INSTANTIATE_TEST_SUITE_P(Levels, LevelDigits,
                         ::testing::Values(DigitsCase{0.0f, "000"}, DigitsCase{0.49f, "000"},
                                           DigitsCase{0.5f, "001"}, DigitsCase{7.0f, "007"},
                                           DigitsCase{20.0f, "020"}, DigitsCase{49.4f, "049"},
                                           DigitsCase{49.5f, "050"}, DigitsCase{99.4f, "099"},
                                           DigitsCase{99.5f, "100"}, DigitsCase{100.0f, "100"},
                                           DigitsCase{100.5f, "100"}, DigitsCase{250.0f, "100"},
                                           DigitsCase{1e30f, "100"}, DigitsCase{-0.7f, "000"},
                                           DigitsCase{-3.0f, "000"}, DigitsCase{-1e30f, "000"},
                                           DigitsCase{std::nanf(""), "000"}));

} // namespace
