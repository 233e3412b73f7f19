// Many generated command lines: each run ends with a well-formed table
// and status 0, or with exactly one fixed message and status 255.
#include "runprogram.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// A fixed seed makes every run draw the same 400 command lines, so a failure traced as run N
// happens again on the next run.
constexpr unsigned SEED = 20261211;
constexpr int RUNS = 400;
// 256 << 20 is 268435456 bytes, 256 MiB of address space for each run where a limit can be set.
constexpr size_t ADDRESS_LIMIT = size_t{256} << 20;

const std::vector<std::string> words = {
    "0",
    "1",
    "-1",
    "3.5",
    "-0.5",
    ".5",
    "1e3",
    "1e-40",
    "1e39",
    "nan",
    "-nan",
    "inf",
    "-inf",
    "0x1p3",
    "0x",
    "",
    " ",
    "-",
    "-c",
    "-x",
    "--",
    "-L",
    "-L5",
    "abc",
    "\t7",
    "+4",
    "1,5",
    "-.5",
    "2",
    "7",
    "0.25",
    "1e308",
    std::string(5000, '9'),
    std::string(3000, 'a'),
    "-" + std::string(400, '1'),
};

const std::vector<std::string> numbers = {"1", "2", "0.5", "-3", "0.1", "1.5707964", "7", "-0.25", "100"};

// Lengths near 1024 and 4096, zero and negatives, text, spaces, signs, leading zeros, and values
// on both sides of the int32_t range.
const std::vector<std::string> lengths = {
    "1",          "2",           "5",
    "1023",       "1024",        "1025",
    "4096",       "3000",        "0",
    "-1",         "-5",          "",
    "x",          " 12",         "12abc",
    "+5",         "-0",          "2147483647",
    "2147483648", "-2147483649", "99999999999999999999",
    "4294967297", "100000000",   "00000000017",
    "1e3",
};

// The length the command line asks for, judged independently of the
// programs' own reader: strtoll, with anything outside int32_t illegal.
int64_t askedlength(const std::string &arg)
{
    // Anything that does not start with -L gives -1, and check refuses both -1 and 0 for a run
    // that ended with status 0, so such a run may write no table.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != 'L')
        return -1;
    errno = 0;
    const long long v = std::strtoll(arg.c_str() + 2, nullptr, 10);
    // strtoll skips leading spaces and stops at the first non-digit, so " 12" and "12abc" give 12,
    // while "" and "x" give 0. "2147483648" is past INT32_MAX and "99999999999999999999" sets
    // ERANGE, so both give 0.
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
        return 0;
    return v;
}

struct Generator {
    std::mt19937 random{SEED};

    const std::string &pick(const std::vector<std::string> &from)
    {
        // Picks one element with equal chance; every list passed here is non-empty, so from.size()
        // - 1 cannot wrap.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    }

    Args make(bool unlimited)
    {
        Args args;
        if (random() % 2 == 0) {
            // Shaped like a real hsum command line: a length, maybe an
            // option word, whole triplets.
            args.push_back("-L" + pick(lengths));
            if (random() % 3 == 0)
                args.push_back(pick(words));
            const int triplets = std::uniform_int_distribution<int>(1, 3)(random);
            for (int i = 0; i < 3 * triplets; ++i)
                args.push_back(random() % 4 == 0 ? pick(words) : pick(numbers));
        } else {
            // Free-form: 0 to 11 arguments, where the first is a -L length seven times in eight
            // and the rest are any words.
            const int count = std::uniform_int_distribution<int>(0, 11)(random);
            for (int i = 0; i < count; ++i)
                args.push_back(i == 0 && random() % 8 != 0 ? "-L" + pick(lengths) : pick(words));
        }
        // Under the sanitizers the address space cannot be limited, nor
        // under an emulator to the size needed here, so legal lengths stay
        // small enough to compute.
        if (unlimited && !args.empty() && askedlength(args[0]) > 100000)
            args[0] = "-L4096";
        return args;
    }
};

struct Program {
    const char *path;
    std::set<std::string> messages;
    bool boundedvalues; // rtab: every value in [-1, 1]
};

// A run either fails with status 255, nothing on standard output and exactly one of the program's
// known messages, or succeeds with status 0, nothing on standard error and 4 bytes per asked
// length. For example, -L1025 must give 4100 bytes.
void check(const Program &p, const Args &args, const run::Result &r)
{
    ASSERT_EQ(r.signal, 0);
    if (r.status == 255) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(p.messages.count(r.err), 1u) << '"' << r.err << '"';
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const int64_t length = askedlength(args.at(0));
    ASSERT_GT(length, 0);
    ASSERT_EQ(r.out.size(), static_cast<size_t>(length) * 4);
    const std::vector<float> table = run::floats(r.out);
    if (p.boundedvalues) {
        for (const float v : table)
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    } else {
        // hsum has no bound on its values to check, so the test asks only that at least one value
        // differ from zero.
        bool nonzero = false;
        for (const float v : table)
            nonzero = nonzero || std::fabs(v) > 0.0f;
        EXPECT_TRUE(nonzero) << "an all-zero table was written";
    }
}

void runall(const Program &p)
{
    Generator generate;
    const bool unlimited = run::sanitized() || run::emulated();
    int tables = 0;
    for (int i = 0; i < RUNS; ++i) {
        const Args args = generate.make(unlimited);
        std::string shown;
        for (const std::string &a : args)
            shown.append("[").append(a, 0, 40).append("] ");
        SCOPED_TRACE("run " + std::to_string(i) + ": " + shown);
        const run::Result r =
            run::program(p.path, args, run::Options{.addresslimit = unlimited ? 0 : ADDRESS_LIMIT});
        check(p, args, r);
        // An ASSERT that fails inside check returns only from check; this line stops the loop at
        // the first such failure.
        if (::testing::Test::HasFatalFailure())
            return;
        tables += r.status == 0 ? 1 : 0;
    }
    std::printf("%s: %d command lines, %d tables, %d messages\n", p.path, RUNS, tables, RUNS - tables);
}

TEST(CommandLineProperty, Hsum)
{
    runall({HSUM_PATH,
            {"Usage: hsum -Llength h1 a1 p2 ... hN aN pN\n", "HSUM: Illegal length expression\n",
             "HSUM: all-zero function\n", "HSUM: Cannot allocate table\n"},
            false});
}

TEST(CommandLineProperty, Rtab)
{
    runall({RTAB_PATH,
            {"Usage: rtab -Llength\n", "RTAB: Illegal length expression\n", "RTAB: Cannot allocate table\n"},
            true});
}

} // namespace
