// hsum as users run it: messages, statuses, and its output on pipes,
// sockets and terminals.
#include "runprogram.hpp"

#include <commandline.hpp>
#include <harmonic.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

const std::string usage = "Usage: hsum -Llength h1 a1 p2 ... hN aN pN\n";
const std::string illegal = "HSUM: Illegal length expression\n";
const std::string allzero = "HSUM: all-zero function\n";

run::Result hsum(const Args &args, const run::Options &options = {})
{
    return run::program(HSUM_PATH, args, options);
}

std::vector<uint32_t> words(const std::string &bytes)
{
    std::vector<uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

std::string show(const Args &args)
{
    std::string s;
    for (const std::string &a : args)
        s += "[" + a + "] ";
    return s;
}

TEST(HsumCommandLine, MalformedCommandLinesGetOneMessage)
{
    const struct {
        Args args;
        const std::string &message;
    } cases[] = {
        {{}, usage},
        {{"-L4", "1", "1"}, usage},
        {{"-L0", "1", "1"}, usage}, // the count is tested before the length
        {{"L4", "1", "1", "0"}, usage},
        {{"-l4", "1", "1", "0"}, usage},
        {{"4", "1", "1", "0"}, usage},
        {{"-L", "4", "1", "1", "0"}, illegal},
        {{"-L0", "1", "1", "0"}, illegal},
        {{"-L-3", "1", "1", "0"}, illegal},
        {{"-Lx", "1", "1", "0"}, illegal},
        {{"-L2147483648", "1", "1", "0"}, illegal},
        {{"-L-2147483649", "1", "1", "0"}, illegal},
        {{"-L4294967297", "1", "1", "0"}, illegal},
        {{"-L99999999999999999999", "1", "1", "0"}, illegal},
        {{"-L4", "1", "1", "0", "2"}, usage},
        {{"-L4", "1", "1", "0", "2", "3"}, usage},
        {{"-L4", "-c", "1", "1"}, usage},
        {{"-L4", "-x", "1", "1", "0", "1"}, usage},
        {{"-L0", "1", "1", "0", "2"}, illegal},
        {{"-L3", "0", "1", "0"}, allzero},
        {{"-L1", "1", "1", "0"}, allzero},
        {{"-L1", "-c", "1", "1", "0"}, allzero},
        {{"-L4", "1", "-c", "0"}, allzero},
        {{"-L4", "nan", "1", "0"}, allzero},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(show(c.args));
        const run::Result r = hsum(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// The worked tables, bit for bit, into a pipe.
TEST(HsumOutput, RawTablesBitForBit)
{
    const std::vector<uint32_t> sine4{0x00000000, 0x3f800000, 0xb3bbbd2e, 0xbf800000};
    const struct {
        Args args;
        std::vector<uint32_t> table;
    } cases[] = {
        {{"-L4", "1", "1", "0"}, sine4},
        {{"-L4", "-x", "1", "1", "0"}, sine4},
        {{"-L4", "-c", "1", "1", "0"}, {0x00000000, 0x3f5db3d7, 0xbf5db3d8, 0x343bbd2e}},
        {{"-L4", "1", "1", "0", "1", "1", "0"}, {0x00000000, 0x40000000, 0xb43bbd2e, 0xc0000000}},
        {{"-L4", "-0.5", "1", "0"}, {0x00000000, 0xbf3504f3, 0xbf800000, 0xbf3504f3}},
        {{"-L2", "-", "1", "1"}, {0x3f576aa4, 0x3f576aa4}},
        {{"-L3", "0", "-2", "1.5707964"}, {0xc0000000, 0xc0000000, 0xc0000000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(show(c.args));
        const run::Result r = hsum(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(words(r.out), c.table);
    }
}

TEST(HsumOutput, TrailingTextAfterTheLength)
{
    const run::Result r = hsum({"-L12abc", "1", "1", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 48u);
}

// Every blank that atoi skips before the length is skipped.
TEST(HsumOutput, BlanksBeforeTheLength)
{
    for (const char *blank : {" ", "\t", "\n", "\v", "\f", "\r", " \t\v"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
        const run::Result r = hsum({std::string("-L") + blank + "8", "1", "1", "0"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.size(), 32u);
    }
}

TEST(HsumOutput, TextAtATerminal)
{
    const struct {
        Args args;
        std::string text;
    } cases[] = {
        {{"-L4", "1", "1", "0"}, "0.000000\n1.000000\n-0.000000\n-1.000000\n"},
        {{"-L4", "-c", "1", "1", "0"}, "0.000000\n0.866025\n-0.866025\n0.000000\n"},
        {{"-L2", "-", "1", "1"}, "0.841471\n0.841471\n"},
        {{"-L3", "0", "-2", "1.5707964"}, "-2.000000\n-2.000000\n-2.000000\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(show(c.args));
        const run::Result r = hsum(c.args, run::Options{.output = run::Output::Terminal});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.text);
    }
}

// Text that cannot go out is reported, also when it all waits in a large
// stdio buffer and only the final flush fails: a non-blocking terminal
// that nobody reads.
TEST(HsumOutput, TextThatCannotGoOutIsReported)
{
    if (run::emulated())
        GTEST_SKIP() << "stdbuf's library cannot be loaded into an emulated program";
    const Args args{"-L100000", "1", "1", "0"};
    const auto attempt = [&](const std::vector<std::string> &launcher) {
        SCOPED_TRACE(launcher.empty() ? "line-buffered" : "one large buffer");
        const run::Result r = hsum(args, run::Options{.output = run::Output::Terminal,
                                                      .nonblocking = true,
                                                      .readerdelayms = 1000,
                                                      .launcher = launcher});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "HSUM: Cannot write output\n");
    };
    attempt({});
    if (run::sanitized())
        GTEST_SKIP() << "stdbuf's preloaded library cannot come before the sanitizer's runtime: "
                        "one large buffer is checked in the other builds";
    // The host's stdbuf preloads a library of the host's kind, which a
    // program built for another (32-bit x86 on a 64-bit host) cannot load:
    // the loader says so and the program runs without it.  That alone is
    // a reason to skip; any other failure of the short run is one of hsum's.
    const std::vector<std::string> large{"stdbuf", "-o4M"};
    const run::Result probe = hsum({"-L2", "1", "1", "0.5"}, run::Options{.launcher = large});
    if (probe.err.find("cannot be preloaded") != std::string::npos)
        GTEST_SKIP() << "stdbuf cannot start this build's programs: " << probe.err;
    ASSERT_EQ(probe.status, 0) << probe.err;
    ASSERT_EQ(probe.err, "");
    attempt(large);
}

// Each write(2) arrives as one record on a SOCK_SEQPACKET socket.
TEST(HsumOutput, RawOutputLeavesInBlocks)
{
    const struct {
        const char *length;
        std::vector<size_t> writes;
    } cases[] = {
        {"-L1", {4}},          {"-L1023", {4092}},       {"-L1024", {4096}},
        {"-L1025", {4096, 4}}, {"-L2048", {4096, 4096}}, {"-L5000", {4096, 4096, 4096, 4096, 3616}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const run::Result r = hsum({c.length, "0", "1", "1"}, run::Options{.output = run::Output::Packets});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.writesizes, c.writes);
    }
}

// A header on standard input is never handed on: hsum does not read it.
TEST(HsumOutput, StandardInputNeverReachesTheOutput)
{
    const std::string header("HEAD\0\0TAIL\0\0", 12);
    const run::Result r = hsum({"-L4", "1", "1", "0"}, run::Options{.input = header});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), 16u);
    EXPECT_EQ(words(r.out)[1], 0x3f800000u);
}

// The threads follow the processors the program may run on and change no
// byte: one processor is the serial path.
TEST(HsumOutput, SameBytesOnOneProcessorAndOnTwo)
{
    if (run::processors() < 2)
        GTEST_SKIP() << "needs two processors";
    for (const Args &args :
         {Args{"-L300000", "1", "1", "0", "3", "0.5", "0.2"},
          Args{"-L70001", "-c", "5", "0.25", "1", "9", "0.1", "0", "2", "1", "3", "4", "0.5", "0"}}) {
        SCOPED_TRACE(show(args));
        const run::Result one = hsum(args, run::Options{.processors = 1});
        const run::Result two = hsum(args, run::Options{.processors = 2});
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(two.status, 0);
        EXPECT_EQ(one.out.size(), 4 * static_cast<size_t>(std::stoi(args[0].substr(2))));
        EXPECT_TRUE(one.out == two.out);
    }
}

// The value at index i of a table of the given length, computed here one
// triplet after the other as the table's arithmetic defines it, with no
// code of hsum's.
float valueat(int64_t i, int64_t length, const std::vector<float> &triplets)
{
    const double twopi = std::atan(1.0) * 8.0;
    float value = 0.0f;
    for (size_t t = 0; t + 2 < triplets.size(); t += 3) {
        const auto step =
            static_cast<float>(static_cast<double>(triplets[t]) * twopi / static_cast<double>(length));
        const float x = std::fmaf(static_cast<float>(i), step, triplets[t + 2]);
        value = static_cast<float>(std::fma(static_cast<double>(triplets[t + 1]),
                                            std::sin(static_cast<double>(x)), static_cast<double>(value)));
    }
    return value;
}

// The table starts at zero, which the vector path's rounding test rests
// on: with the C library's allocator filling fresh memory with a pattern
// (glibc's MALLOC_PERTURB_), a table that was not cleared would show.
// The tables against values computed here, on the vector path's lengths.
TEST(HsumOutput, TheTableStartsAtZero)
{
    if (run::sanitized())
        GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's, which fills nothing";
    for (const Args &args : {Args{"-L5000", "1", "0.5", "0", "3", "0.25", "0.5"},
                             Args{"-L300000", "2", "0.75", "0.25", "7", "-0.125", "1"}}) {
        SCOPED_TRACE(show(args));
        std::vector<float> triplets;
        for (size_t k = 1; k < args.size(); ++k)
            triplets.push_back(std::stof(args[k]));
        const int64_t length = std::stoll(args[0].substr(2));
        for (const char *perturb : {"MALLOC_PERTURB_=165", "MALLOC_PERTURB_=90"}) {
            const run::Result r = hsum(args, run::Options{.environment = {perturb}});
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.out.size(), 4 * static_cast<size_t>(length));
            const std::vector<float> got = run::floats(r.out);
            for (int64_t i = 0; i < length; i += 1 + i / 64) {
                const float want = valueat(i, length, triplets);
                ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(i)], &want, sizeof want), 0)
                    << perturb << ", index " << i;
            }
        }
    }
}

// The longest tables end where their last chunk ends, at any length up to
// INT32_MAX: the last 4096 values (a whole chunk and more) of each, against
// the values computed here.  An 8 GiB table needs a machine with the memory.
TEST(HsumLongestTables, LastValuesAtTheLimit)
{
    const auto memory =
        static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (run::sanitized() || run::emulated())
        GTEST_SKIP() << "tables of 8 GiB are checked in the native unsanitized builds";
    if (sizeof(void *) < 8)
        GTEST_SKIP() << "tables of 8 GiB need a 64-bit address space";
    if (memory < (uint64_t{16} << 30))
        GTEST_SKIP() << "tables of 8 GiB need 16 GiB of memory; this machine has " << (memory >> 20)
                     << " MiB";
    const struct {
        int64_t length;
        std::vector<float> triplets;
        Args args;
    } cases[] = {
        {2147483647, {1, 0.5f, 1}, {"-L2147483647", "1", "0.5", "1"}},
        {2147480000, {3, 0.25f, 0.5f, 7, 0.1f, 2}, {"-L2147480000", "3", "0.25", "0.5", "7", "0.1", "2"}},
        {2147479553, {1, 1, 0.3f}, {"-L2147479553", "1", "1", "0.3"}},
    };
    constexpr int64_t tail = 4096;
    for (const auto &c : cases) {
        SCOPED_TRACE(show(c.args));
        const run::Result r = hsum(c.args, run::Options{.keeptail = tail * 4});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.outbytes, static_cast<uint64_t>(c.length) * 4);
        ASSERT_EQ(r.out.size(), static_cast<size_t>(tail) * 4);
        const std::vector<float> got = run::floats(r.out);
        for (int64_t k = 0; k < tail; ++k) {
            const int64_t i = c.length - tail + k;
            const float want = valueat(i, c.length, c.triplets);
            ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(k)], &want, 4), 0)
                << "index " << i << ": " << got[static_cast<size_t>(k)] << " instead of " << want;
        }
    }
}

} // namespace
