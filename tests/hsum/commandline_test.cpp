// Reading hsum's command line: the option rule and the numbers.
#include <commandline.hpp>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

TEST(Layout, OnlyArgumentTwoCanBeAnOption)
{
    // Each case puts arg2 after -L4: closed is true only for exactly -c, and first is 3 when arg2
    // is a dash followed by anything but a digit or a dot (even -e or --), and 2 when it could be
    // a number, including a lone dash and an empty word.
    const struct {
        const char *arg2;
        bool closed;
        int first;
    } cases[] = {
        {"-c", true, 3},    {"-x", false, 3},  {"-cc", false, 3}, {"--", false, 3},
        {"-0.5", false, 2}, {"-.5", false, 2}, {"-", false, 2},   {"1", false, 2},
        {"c", false, 2},    {"-9", false, 2},  {"-e", false, 3},  {"", false, 2},
    };
    for (const auto &c : cases) {
        // The array ends in nullptr because readlayout gets argv without argc.
        char *argv[] = {const_cast<char *>("hsum"), const_cast<char *>("-L4"), const_cast<char *>(c.arg2),
                        nullptr};
        const hsum::Layout layout = hsum::readlayout(argv);
        EXPECT_EQ(layout.closed, c.closed) << c.arg2;
        EXPECT_EQ(layout.first, c.first) << c.arg2;
    }
}

TEST(ReadNumber, ReadsLikeAtofThenRoundsToSingle)
{
    EXPECT_EQ(hsum::readnumber("1.5707964"), 1.5707964f);
    EXPECT_EQ(hsum::readnumber("  2.5xyz"), 2.5f);
    // No leading number, as atof reads it, gives 0.
    EXPECT_EQ(hsum::readnumber("-c"), 0.0f);
    EXPECT_EQ(hsum::readnumber("0x1p-2"), 0.25f);
    // 1e300 fits a double but not a float, so rounding to single gives infinity.
    EXPECT_EQ(hsum::readnumber("1e300"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(hsum::readnumber("nan")));
    // 0.1 goes through double first: the same as rounding the double.
    EXPECT_EQ(hsum::readnumber("0.1"), static_cast<float>(0.1));
}

} // namespace
