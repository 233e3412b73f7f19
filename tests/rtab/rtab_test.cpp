// rtab as users run it: messages, statuses, and its output.
#include "runprogram.hpp"

#include <randmap.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// Expected standard-error texts, compared byte for byte with their newline: a command line of the
// wrong shape gets the usage line, and a word that starts with "-L" but has no length above 0 gets
// the length message.
const std::string usage = "Usage: rtab -Llength\n";
const std::string illegal = "RTAB: Illegal length expression\n";

run::Result rtab(const Args &args, const run::Options &options = {})
{
    return run::program(RTAB_PATH, args, options);
}

TEST(RtabCommandLine, MalformedCommandLinesGetOneMessage)
{
    // Each case holds a reference to one of the two file-scope strings, which outlive the array.
    const struct {
        Args args;
        const std::string &message;
    } cases[] = {
        {{}, usage},
        {{"10"}, usage},
        {{"-l10"}, usage},
        {{"L10"}, usage},
        {{""}, usage},
        {{"-L"}, illegal},
        {{"-L0"}, illegal},
        {{"-L-5"}, illegal},
        {{"-Lx"}, illegal},
        {{"-L", "5"}, illegal},
        {{"-L2147483648"}, illegal},
        {{"-L99999999999999999999"}, illegal},
    };
    // Every malformed command line must exit with status 255, write exactly one message and
    // nothing to standard output; 2147483648 is one more than the largest 32-bit signed int, and a
    // length in a separate word ("-L", "5") is refused too.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const run::Result r = rtab(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(RtabOutput, LengthAndIgnoredWords)
{
    // Text after the digits is ignored: "-L12abc" gives 12 values of 4 bytes, 48 bytes.
    EXPECT_EQ(rtab({"-L12abc"}).out.size(), 48u);
    // Only the first word counts: "-L3" gives 12 bytes, and "more" and "-L9" change nothing.
    const run::Result r = rtab({"-L3", "more", "-L9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), 12u);
}

// The unseeded generator is the one seeded with 1; one call per value.
TEST(RtabOutput, EachValueIsOneRandCallMapped)
{
    // Seeding with 1 repeats the sequence of the unseeded generator, so 2000 rand() calls, each
    // mapped by randomvalue and appended as 4 raw bytes, must equal rtab's output.
    std::srand(1);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const float v = rtab::randomvalue(std::rand());
        expected.append(reinterpret_cast<const char *>(&v), 4);
    }
    EXPECT_EQ(rtab({"-L2000"}).out, expected);
}

TEST(RtabOutput, RepeatableAndPrefixOfLongerTables)
{
    const std::string five = rtab({"-L5"}).out;
    const std::string eight = rtab({"-L8"}).out;
    ASSERT_EQ(five.size(), 20u);
    ASSERT_EQ(eight.size(), 32u);
    EXPECT_EQ(rtab({"-L8"}).out, eight);
    EXPECT_EQ(eight.substr(0, 20), five);

    // At a terminal the output is text lines, so the prefix is compared by the length of the
    // five-value text.
    const std::string fivelines = rtab({"-L5"}, run::Options{.output = run::Output::Terminal}).out;
    const std::string eightlines = rtab({"-L8"}, run::Options{.output = run::Output::Terminal}).out;
    EXPECT_EQ(eightlines.substr(0, fivelines.size()), fivelines);
}

TEST(RtabOutput, TextAtATerminalIsTheRawTablePrinted)
{
    const run::Result text = rtab({"-L4"}, run::Options{.output = run::Output::Terminal});
    EXPECT_EQ(text.status, 0);
    std::string expected;
    // Each raw value is printed with "%f" and a newline to build the text expected at a terminal.
    for (const float v : run::floats(rtab({"-L4"}).out)) {
        char line[32];
        std::snprintf(line, sizeof line, "%f\n", static_cast<double>(v));
        expected += line;
    }
    EXPECT_EQ(text.out, expected);
}

TEST(RtabOutput, ValuesLieInTheClosedRange)
{
    const std::vector<float> table = run::floats(rtab({"-L100000"}).out);
    ASSERT_EQ(table.size(), 100000u);
    // Both ends count: -1 and 1 themselves are allowed.
    for (const float v : table)
        ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
}

TEST(RtabOutput, HeaderOnStandardInputIsNeverHandedOn)
{
    // A 28-byte header on standard input; matching the run without input shows the input is never
    // copied to the output, and 7 values make 28 bytes.
    const std::string header("HEAD\0\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0", 28);
    const run::Result r = rtab({"-L7"}, run::Options{.input = header});
    EXPECT_EQ(r.out, rtab({"-L7"}).out);
    EXPECT_EQ(r.out.size(), 28u);
}

TEST(RtabOutput, RawOutputLeavesInBlocks)
{
    // 1024 values are 4096 bytes in one write; 1025 values are 4100 bytes, sent as a write of 4096
    // and one of 4.
    EXPECT_EQ(rtab({"-L1024"}, run::Options{.output = run::Output::Packets}).writesizes,
              std::vector<size_t>{4096});
    EXPECT_EQ(rtab({"-L1025"}, run::Options{.output = run::Output::Packets}).writesizes,
              (std::vector<size_t>{4096, 4}));
}

} // namespace
