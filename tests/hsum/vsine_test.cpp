// The vector sine against the C library's, and every loop variant against
// the plain loop, bit for bit, on the tables that try the rounding test.
#include "runprogram.hpp"

#include <dispatch.hpp>
#include <synth.hpp>
#include <vectorloop.hpp>
#include <vsinebound.hpp>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{

float fromword(uint32_t word)
{
    float x;
    std::memcpy(&x, &word, sizeof x);
    return x;
}

// The domain's end as the bits of a float.
uint32_t domainbits()
{
    const auto end = static_cast<float>(hsum::vsine::DOMAIN);
    uint32_t bits;
    std::memcpy(&bits, &end, sizeof bits);
    return bits;
}

// The arguments where the sweep found the largest errors, and other hard
// ones: near the zeros and extremes of the sine, the edges of the reduced
// range, the domain's end, zeros and subnormals.
const float hardest[] = {
    0x1.8881c2p+0f,  0x1.8886d4p+0f,  0x1.888ac4p+0f,
    0x1.888bccp+0f,  0x1.039408p+28f, 0x1.0ba1d2p+28f,
    0x1.2702fap+18f, 0x1.80ccep+21f,  0x1.0c1526p-1f,
    0x1.921fb6p+0f,  0x1.921fb4p+0f,  0x1.921fb6p+1f,
    0x1.921fb6p+2f,  0x1.2d97c8p+3f,  0x1.fffffep+39f,
    0x1p+40f,        0x1.6a09e6p-1f,  0x1.921fb6p-1f,
    0x1p-149f,       0x1p-126f,       0.0f,
    3.14159274f,     6.28318548f,     1e8f,
    2.5e8f,
};

// A NaN with a payload of its own, which no sine and no loop gives.
const double notwritten = [] {
    const uint64_t bits = 0x7ff4000000c0ffeeu;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}();

// The error the rounding test allows for, with its factor of two: the
// sweep's limit, here on every 997th float of the domain.
constexpr double LIMIT = hsum::vsine::SINE_BOUND / 2;

TEST(VectorSine, AgreesWithTheCLibrarySine)
{
    const auto variants = hsum::sinevariants();
    if (variants.empty())
        GTEST_SKIP() << "this processor has no vector sine";
    std::vector<double> x;
    for (uint32_t word = 0; word <= domainbits(); word += 997)
        x.push_back(fromword(word));
    for (const float h : hardest)
        x.push_back(h);
    const size_t half = x.size();
    for (size_t k = 0; k < half; ++k)
        x.push_back(-x[k]);
    x.push_back(1.0); // no whole number of groups of any width
    ASSERT_NE(x.size() % 8, 0u);
    for (const hsum::SineVariant &v : variants) {
        SCOPED_TRACE(v.name);
        // A fresh buffer, of a value no sine is: a value left unwritten shows.
        std::vector<double> s(x.size(), notwritten);
        v.sines(x.data(), s.data(), x.size());
        for (size_t k = 0; k < x.size(); ++k) {
            const double want = std::sin(x[k]);
            if (want == 0.0) {
                ASSERT_EQ(s[k], 0.0) << "at " << x[k];
            } else {
                ASSERT_LE(std::fabs(s[k] - want), LIMIT) << "at " << std::hexfloat << x[k];
            }
        }
    }
}

struct Triplet {
    float h, a, p;
};

struct Line {
    const char *name;
    std::vector<Triplet> triplets;
    bool closed = false;
};

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float fltmax = std::numeric_limits<float>::max();
const float tiny = std::numeric_limits<float>::denorm_min();

std::vector<Triplet> hundred()
{
    std::vector<Triplet> t;
    for (int k = 1; k <= 100; ++k)
        t.push_back({static_cast<float>(k), 1.0f / static_cast<float>(k), 0.01f * static_cast<float>(k)});
    return t;
}

const std::vector<Line> &lines()
{
    static const std::vector<Line> all = {
        {"one sine", {{1, 0.5f, 0}}},
        {"ten partials", {{1, 1, 0}, {2, 0.5f, 0}, {3, 0.333333f, 0}, {5, 0.2f, 1}, {7, 0.142857f, 2}}},
        {"cancelling components", {{1, 1, 0}, {1, -1, 0}}},
        {"cancelling, then more", {{3, 0.5f, 0.25f}, {3, -0.5f, 0.25f}, {5, 0.1f, 0}}},
        {"tiny, huge and signed-zero amplitudes",
         {{1, tiny, 0}, {2, fltmax, 0}, {3, -0.0f, 1}, {4, -tiny, 0}}},
        {"infinite and NaN amplitudes", {{1, inf, 0}, {2, 1, 0}, {3, nan, 0}}},
        {"zero results", {{0, 1, 0}, {0, -1, 0}, {0, 0.5f, 3.14159274f}}},
        {"arguments beyond the domain",
         {{1, 1, 1e20f}, {2, 0.5f, 3e8f}, {1e4f, 0.25f, 0}, {-7, 0.3f, -2.7e8f}}},
        {"harmonics from 0.5 to 10000",
         {{0.5f, 0.3f, 0}, {440, 0.2f, 0.1f}, {1e4f, 0.1f, 0}, {-3.5f, 0.2f, 0}}},
        {"phases far out", {{1, 0.5f, 1e7f}, {3, 0.25f, -123456.7f}}},
        {"closed period", {{1, 1, 0}, {2, 0.5f, 0.5f}}, true},
        {"a hundred components", hundred()},
    };
    return all;
}

// The line's triplets, with the bounds of a table that starts at zero.
std::vector<hsum::Harmonic> harmonicsof(const Line &line, int32_t length)
{
    std::vector<hsum::Harmonic> harmonics;
    for (const Triplet &t : line.triplets)
        harmonics.push_back(hsum::harmonic(t.h, t.a, t.p, length - (line.closed ? 1 : 0)));
    hsum::setbounds(harmonics, 0.0);
    return harmonics;
}

std::vector<float> tableof(const Line &line, int32_t length, hsum::AddRange add)
{
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    for (const hsum::Harmonic &h : harmonicsof(line, length))
        add(table, h, 0, length);
    return table;
}

bool samebits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Each variant gives the plain loop's table, bit for bit, at lengths around
// the vector widths and the chunk.
TEST(LoopVariants, EveryPathGivesThePlainTable)
{
    const auto variants = hsum::loopvariants();
    for (const Line &line : lines()) {
        for (const int32_t length :
             {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 255, 256, 257, 4095, 4096, 4097, 10007}) {
            if (line.closed && length > 300 && length != 4097)
                continue;
            const std::vector<float> plain = tableof(line, length, hsum::addrangeplain);
            for (const hsum::LoopVariant &v : variants.subspan(1)) {
                ASSERT_TRUE(samebits(tableof(line, length, v.add), plain))
                    << v.name << ", " << line.name << ", length " << length;
            }
        }
    }
}

// Where the vector sine differs from the C library's, a value that cancels
// the sine down to its last bits shows the difference in the float: the
// rounding test must send those lanes to the scalar loop.  (x is each hard
// argument, for every index: h = 0; the value before is -sin(x) in float.)
TEST(LoopVariants, RoundingTestCatchesTheSineError)
{
    const auto variants = hsum::loopvariants();
    int differing = 0;
    for (const float x : hardest) {
        const auto before = static_cast<float>(-std::sin(static_cast<double>(x)));
        hsum::Harmonic h = hsum::harmonic(0.0f, 1.0f, x, 64);
        hsum::setbounds({&h, 1}, std::fabs(before));
        std::vector<float> plain(64, before);
        hsum::addrangeplain(plain, h, 0, 64);
        for (const hsum::SineVariant &sv : hsum::sinevariants()) {
            const double in = x;
            double out = notwritten;
            sv.sines(&in, &out, 1);
            differing += out != std::sin(in) ? 1 : 0;
        }
        for (const hsum::LoopVariant &v : variants.subspan(1)) {
            std::vector<float> table(64, before);
            v.add(table, h, 0, 64);
            EXPECT_TRUE(samebits(table, plain)) << v.name << " at " << std::hexfloat << x;
        }
    }
    if (!hsum::sinevariants().empty()) {
        EXPECT_GT(differing, 0) << "no hard argument where the sines differ: the test shows nothing";
    }
}

// A table of n floats whose pages the system gives only where they are
// touched: long tables, short ranges.
struct SparseTable {
    float *values;
    size_t n;
    explicit SparseTable(size_t count) : n(count)
    {
        void *p = mmap(nullptr, n * sizeof(float), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap");
        values = static_cast<float *>(p);
    }
    ~SparseTable()
    {
        munmap(values, n * sizeof(float));
    }
    std::span<float> all()
    {
        return {values, n};
    }
    SparseTable(const SparseTable &) = delete;
    SparseTable &operator=(const SparseTable &) = delete;
};

// Above 2^24 neighbouring indices can share one float argument: the loops
// must round each index from its integer as the plain loop does, on ranges
// that start below and above 2^24, 2^25 and 2^26, where each lane count's
// advance of a float index stops being exact.
TEST(LoopVariants, IndicesAbove2To24)
{
    constexpr int32_t length = (int32_t{1} << 27) + 4096;
    SparseTable plain(length);
    SparseTable table(length);
    const auto variants = hsum::loopvariants();
    for (const Line &line : {lines()[1], lines()[8]}) {
        const std::vector<hsum::Harmonic> harmonics = harmonicsof(line, length);
        for (const int log2 : {24, 25, 26, 27}) {
            for (const int32_t from : {-37, 0, 3}) {
                const int32_t begin = (int32_t{1} << log2) + from;
                const int32_t end = begin + 437;
                for (const hsum::Harmonic &h : harmonics)
                    hsum::addrangeplain(plain.all(), h, begin, end);
                for (const hsum::LoopVariant &v : variants.subspan(1)) {
                    std::fill(table.values + begin, table.values + end, 0.0f);
                    for (const hsum::Harmonic &h : harmonics)
                        v.add(table.all(), h, begin, end);
                    EXPECT_EQ(std::memcmp(table.values + begin, plain.values + begin, 437 * sizeof(float)), 0)
                        << v.name << ", " << line.name << ", from " << begin;
                }
                std::fill(plain.values + begin, plain.values + end, 0.0f);
            }
        }
    }
}

// The rounding test's hard cases (bench/hardcases finds them): at each, the
// kernel's r' = fma(a, s', t) rounds to another float than the C
// library's sine gives, and the margin only just sends the lane to the
// scalar loop.  Sine: a margin 8 times smaller would accept the wrong
// float.  Round: the margin without its term for r''s own rounding would.
// Beyond: x lies past the domain, where the kernel errs by more than the
// bound and the margin would accept its float; only the domain check
// keeps the lane out.
enum Kind { Sine, Round, Beyond };
struct Hard {
    Kind kind;
    float x, a, t;
};
const Hard hardcases[] = {
    {Sine, 0x1.0d67a4p+0f, 0x1p+0f, 0x0p+0f},           {Sine, 0x1.0d67a4p+0f, -0x1.8p-1f, 0x1p-1f},
    {Sine, 0x1.0f0644p+0f, 0x1p+0f, 0x1p+1f},           {Sine, 0x1.0f0644p+0f, -0x1.8p-1f, 0x0p+0f},
    {Sine, 0x1.2cb39ep+0f, 0x1p+0f, -0x1p+0f},          {Sine, 0x1.2d2df8p+0f, -0x1.8p-1f, 0x1p-1f},
    {Round, 0x1.1cefd8p+1f, 0x1.42df7ap-24f, 0x1p+0f},  {Round, 0x1.1fce88p+1f, 0x1.489e24p-24f, 0x1p+0f},
    {Round, 0x1.69d144p+2f, -0x1.b2a79cp-24f, 0x1p+0f}, {Round, 0x1.afbf64p+3f, 0x1.405f9cp-24f, 0x1p+0f},
    {Round, 0x1.ea846cp+3f, 0x1.59b1d8p-23f, 0x1p+0f},  {Round, 0x1.13b21ep+4f, -0x1.004adcp-24f, 0x1p+0f},
    {Beyond, 0x1.180fecp+50f, 0x1p+0f, 0x0p+0f},        {Beyond, 0x1.4253cp+50f, 0x1p+0f, 0x0p+0f},
    {Beyond, 0x1.474078p+50f, 0x1p+0f, 0x0p+0f},
};

// Whether the vector loop's test, with margin d, accepts r''s float: the
// interval's ends as the loop rounds them, compared as bits.
bool accepts(double r, double d)
{
    const auto lo = static_cast<float>(r - d);
    const auto hi = static_cast<float>(r + d);
    return std::memcmp(&lo, &hi, sizeof lo) == 0;
}

// A table of n values t, plus a sin(x) at every index (h = 0), on a loop.
std::vector<float> hardtable(const Hard &c, hsum::AddRange add)
{
    constexpr int32_t n = 37; // whole groups of every width, and a tail
    hsum::Harmonic h = hsum::harmonic(0.0f, c.a, c.x, n);
    hsum::setbounds({&h, 1}, std::fabs(c.t));
    std::vector<float> table(n, c.t);
    add(table, h, 0, n);
    return table;
}

// Every hard case is still hard for this kernel, and every loop gives the
// plain table on it, its mirror images too (x and t negated, a and x
// negated, all three): the margin is no smaller than the cases need, and
// no sign is lost on the way.
TEST(LoopVariants, MarginsHoldOnTheHardCases)
{
    const auto sines = hsum::sinevariants();
    if (sines.empty())
        GTEST_SKIP() << "this processor has no vector sine";
    const auto variants = hsum::loopvariants();
    for (const Hard &c : hardcases) {
        SCOPED_TRACE(::testing::Message() << (c.kind == Sine    ? "sine "
                                              : c.kind == Round ? "round "
                                                                : "beyond ")
                                          << std::hexfloat << c.x << " " << c.a << " " << c.t);
        const double x = c.x;
        double kernel = std::numeric_limits<double>::quiet_NaN();
        sines.back().sines(&x, &kernel, 1);
        const double s = std::sin(x);
        const double r = std::fma(c.a, kernel, c.t);
        const auto plain = static_cast<float>(std::fma(c.a, s, c.t));
        const auto wrong = static_cast<float>(r);
        ASSERT_NE(std::memcmp(&plain, &wrong, sizeof plain), 0)
            << "the kernel's float is right here: search anew";
        const double d = hsum::vsine::margin(c.a, std::fabs(c.t));
        if (c.kind == Beyond) {
            ASSERT_GT(std::fabs(x), hsum::vsine::DOMAIN);
            ASSERT_TRUE(accepts(r, d)) << "the margin alone refuses here: search anew";
        } else {
            ASSERT_FALSE(accepts(r, d)) << "the margin accepts a wrong float";
        }
        if (c.kind == Sine) {
            ASSERT_TRUE(accepts(r, d / 8)) << "a smaller margin would still refuse: search anew";
        } else if (c.kind == Round) {
            ASSERT_TRUE(accepts(r, std::fabs(c.a) * hsum::vsine::SINE_BOUND + hsum::vsine::TINY_BOUND))
                << "the margin's sine term alone would still refuse: search anew";
        }
        for (const Hard &m : {c, Hard{c.kind, -c.x, c.a, -c.t}, Hard{c.kind, -c.x, -c.a, c.t},
                              Hard{c.kind, c.x, -c.a, -c.t}}) {
            const std::vector<float> want = hardtable(m, hsum::addrangeplain);
            for (const hsum::LoopVariant &v : variants.subspan(1))
                EXPECT_TRUE(samebits(hardtable(m, v.add), want))
                    << v.name << " at " << std::hexfloat << m.x << " " << m.a << " " << m.t;
        }
    }
}

// Triplets of h = 0 that leave a table of zeros at t in every value, in
// different ways, before a hard case's triplet: its bound must then come
// from the whole list, by the magnitudes of the amplitudes.  sin of the
// float nearest -pi/2 is -1 + 2^-50 or so, which -t times rounds back to t
// for the cases' t (0, +-0.5, +-1, +-2); sin 0 is 0, so a triplet of phase
// 0 adds nothing but its amplitude to the bound.
const float HALF_PI = 1.5707964f;
struct Prefix {
    const char *name;
    std::vector<Triplet> (*triplets)(float t);
};
const Prefix prefixes[] = {
    {"after its own triplet",
     [](float t) {
         return std::vector<Triplet>{{0, -t, -HALF_PI}};
     }},
    {"after one that cancels the first's amplitude",
     [](float t) {
         return std::vector<Triplet>{{0, -t, -HALF_PI}, {0, t, 0}};
     }},
    {"then a much smaller one",
     [](float t) {
         return std::vector<Triplet>{{0, -t, -HALF_PI}, {0, 1e-9f, 0}};
     }},
    {"after a large one and its negative",
     [](float t) {
         return std::vector<Triplet>{{0, 1e6f, 0}, {0, -1e6f, 0}, {0, -t, -HALF_PI}};
     }},
};

// The prefix, then the case's triplet, over a table of n values.
Line prefixed(const Prefix &prefix, const Hard &c)
{
    Line line{prefix.name, prefix.triplets(c.t)};
    line.triplets.push_back({0, c.a, c.x});
    return line;
}

// hsum's command line for a line: each number as the float it reads back.
std::vector<std::string> commandline(const Line &line, int32_t length)
{
    std::vector<std::string> args{"-L" + std::to_string(length)};
    for (const Triplet &t : line.triplets)
        for (const float v : {t.h, t.a, t.p}) {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v));
            args.emplace_back(number);
        }
    return args;
}

bool samebits(const std::string &bytes, const std::vector<float> &table)
{
    return bytes.size() == table.size() * sizeof(float) &&
           std::memcmp(bytes.data(), table.data(), bytes.size()) == 0;
}

// The hard cases after other triplets, with the bounds setbounds carries
// over the whole list, through every loop and hsum itself: a bound summed
// from signed amplitudes, or not carried from earlier triplets, lets the
// rounding test accept wrong floats here.
TEST(LoopVariants, BoundsCarriedAcrossTheList)
{
    constexpr int32_t n = 37;
    const auto variants = hsum::loopvariants();
    for (const Hard &c : hardcases) {
        for (const Prefix &prefix : prefixes) {
            const Line line = prefixed(prefix, c);
            SCOPED_TRACE(::testing::Message()
                         << prefix.name << ", " << std::hexfloat << c.x << " " << c.a << " " << c.t);
            // The premise: the prefix leaves t in every value.
            Line before = line;
            before.triplets.pop_back();
            const std::vector<float> start = tableof(before, n, hsum::addrangeplain);
            ASSERT_TRUE(samebits(start, std::vector<float>(n, c.t)));
            const std::vector<float> plain = tableof(line, n, hsum::addrangeplain);
            for (const hsum::LoopVariant &v : variants.subspan(1))
                EXPECT_TRUE(samebits(tableof(line, n, v.add), plain)) << v.name;
            const run::Result r = run::program(HSUM_PATH, commandline(line, n));
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(samebits(r.out, plain)) << "hsum";
        }
    }
}

// Command lines that once came out a bit off: bounds summed with signed
// amplitudes or not carried, and a range whose first argument lies in the
// domain and whose others do not.
TEST(HsumOutput, TheProofsCommandLines)
{
    const std::vector<std::vector<std::string>> lines = {
        {"-L37", "0", "-1", "-1.5707964", "0", "1", "0", "0", "7.5174718e-08", "2.22606945"},
        {"-L37", "0", "-1", "-1.5707964", "0", "1e-9", "0", "0", "7.5174718e-08", "2.22606945"},
        {"-L16", "3.13656603e+15", "1", "0"},
    };
    for (const auto &args : lines) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run::Result r = run::program(HSUM_PATH, args);
        EXPECT_EQ(r.status, 0);
        const run::Result plain = run::program(PLAINTABLE_PATH, args);
        ASSERT_EQ(plain.status, 0);
        EXPECT_TRUE(r.out == plain.out);
    }
}

// A triplet whose argument reaches the hard case's x (beyond the domain)
// at index k: from a first argument inside the domain (rising), or down
// to one inside it at index k (falling, x at index 0).
hsum::Harmonic reaching(const Hard &c, int32_t k, bool rising)
{
    const float step = static_cast<float>(static_cast<double>(c.x) / k);
    const auto rest = static_cast<float>(static_cast<double>(c.x) - k * static_cast<double>(step));
    hsum::Harmonic h = rising ? hsum::Harmonic{step, c.a, rest, 0} : hsum::Harmonic{-step, c.a, c.x, 0};
    hsum::setbounds({&h, 1}, 0.0);
    return h;
}

// The domain holds for every argument of a range, not only for its first
// or its last: ranges that start (or end) inside it and reach a hard
// argument beyond it, in the middle of a group of lanes, in its last lane
// and at its first.
TEST(LoopVariants, DomainCoversTheWholeRange)
{
    const auto variants = hsum::loopvariants();
    for (const Hard &c : hardcases) {
        if (c.kind != Beyond)
            continue;
        for (const int32_t k : {3, 5, 7, 11, 15}) {
            for (const bool rising : {true, false}) {
                const hsum::Harmonic h = reaching(c, k, rising);
                const int32_t hard = rising ? k : 0;
                ASSERT_EQ(std::fmaf(static_cast<float>(hard), h.step, h.phase), c.x);
                const float inside = std::fmaf(static_cast<float>(k - hard), h.step, h.phase);
                ASSERT_LE(std::fabs(inside), hsum::vsine::DOMAIN);
                for (const int32_t end : {k + 1, 37}) {
                    std::vector<float> plain(37, 0.0f);
                    hsum::addrangeplain(plain, h, 0, end);
                    for (const hsum::LoopVariant &v : variants.subspan(1)) {
                        std::vector<float> table(37, 0.0f);
                        v.add(table, h, 0, end);
                        EXPECT_TRUE(samebits(table, plain)) << v.name << std::hexfloat << " at " << c.x
                                                            << ", index " << hard << " of [0, " << end << ")";
                    }
                }
            }
        }
    }
}

// Zero results keep the sign the plain loop gives them, whatever the
// signs of the value before, the amplitude and the argument: the kernel's
// sine of -0 is +0, and only the margin's tiny term keeps it from the table.
TEST(LoopVariants, SignsOfZeroResults)
{
    const auto variants = hsum::loopvariants();
    for (const float before : {0.0f, -0.0f})
        for (const float a : {0.0f, -0.0f})
            for (const float p : {0.0f, -0.0f}) {
                // Alone, and after a triplet that leaves a running -0 or +0;
                // x = fmaf(i, step, p) is -0 where step and p are.
                for (const bool second : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << before << " " << a << " " << p << (second ? ", second" : ""));
                    std::vector<hsum::Harmonic> list;
                    if (second)
                        list.push_back(hsum::harmonic(0.0f, -0.0f, 1.0f, 37));
                    list.push_back(hsum::harmonic(p, a, p, 37));
                    hsum::setbounds(list, 0.0);
                    std::vector<float> plain(37, before);
                    for (const hsum::Harmonic &h : list)
                        hsum::addrangeplain(plain, h, 0, 37);
                    for (const hsum::LoopVariant &v : variants.subspan(1)) {
                        std::vector<float> table(37, before);
                        for (const hsum::Harmonic &h : list)
                            v.add(table, h, 0, 37);
                        EXPECT_TRUE(samebits(table, plain)) << v.name;
                    }
                }
            }
}

// Every bound is at least the magnitude of each value before its triplet,
// whatever the amplitudes' signs; unknown after an amplitude that is not
// finite.
TEST(SetBounds, CoverEveryValueBeforeTheTriplet)
{
    const std::vector<Triplet> lists[] = {
        {{1, 1, 0}, {1, -1, 0}, {2, 0.5f, 0}},
        {{0, -1, -HALF_PI}, {0, 1, 0}, {0, 7.5e-8f, 2.2f}},
        {{1, -1, 0}, {3, -1, 0.5f}, {5, 1, 0.25f}, {7, -0.25f, 0}},
        {{1, 1e30f, 0}, {2, -1e30f, 0}, {3, 1e-30f, 0}},
        // 1, then 1 + 0.59 ulp rounded up to 1 + 1 ulp: above |a| + |t|.
        {{0, -1, -HALF_PI}, {0, 0x1.3p-24f, HALF_PI}, {1, 1, 0}},
    };
    for (const std::vector<Triplet> &triplets : lists) {
        const Line line{"list", triplets};
        constexpr int32_t n = 1000;
        const std::vector<hsum::Harmonic> harmonics = harmonicsof(line, n);
        std::vector<float> table(n, 0.0f);
        for (const hsum::Harmonic &h : harmonics) {
            for (const float value : table)
                ASSERT_LE(std::fabs(static_cast<double>(value)), h.bound);
            hsum::addrangeplain(table, h, 0, n);
        }
    }
    for (const float odd : {inf, -inf, nan}) {
        std::vector<hsum::Harmonic> list{hsum::harmonic(1, odd, 0, 8), hsum::harmonic(1, 1, 0, 8)};
        hsum::setbounds(list, 0.0);
        EXPECT_FALSE(hsum::vsine::boundedtriplet(list[0].amplitude, list[0].bound)) << odd;
        EXPECT_FALSE(hsum::vsine::boundedtriplet(list[1].amplitude, list[1].bound)) << odd;
    }
}

#if HSUM_VECTOR_VARIANTS
// The vector loops of this processor, with the sine each runs.
std::vector<std::pair<hsum::LoopVariant, hsum::SineVariant>> vectorloops()
{
    std::vector<std::pair<hsum::LoopVariant, hsum::SineVariant>> found;
    for (const hsum::LoopVariant &v : hsum::loopvariants())
        for (const hsum::SineVariant &s : hsum::sinevariants())
            if (std::string(v.name) == s.name)
                found.emplace_back(v, s);
    return found;
}

// A range where every k-th lane must fall back (a zero result; the others
// come out 1): the loop keeps its vector path while the share stays at or
// below one in FALLBACK_SHARE, and hands the rest of the range to the
// scalar loop once more fall back, after PROBE_LANES.
TEST(VectorPath, FallbackShareDecidesTheSwitch)
{
    constexpr int32_t n = 4096;
    for (const auto &[loop, sine] : vectorloops()) {
        for (const int32_t k : {1, 2, 3, 5, 8, 64, n + 1}) {
            SCOPED_TRACE(::testing::Message() << loop.name << ", every " << k << "th lane");
            std::vector<float> table(n, 1.0f);
            for (int32_t i = 0; i < n; i += k)
                table[static_cast<size_t>(i)] = 0.0f;
            hsum::Harmonic h = hsum::harmonic(0.0f, 1.0f, 0.0f, n);
            hsum::setbounds({&h, 1}, 1.0);
            std::vector<float> plain = table;
            hsum::addrangeplain(plain, h, 0, n);
            hsum::lanecounts() = {};
            loop.add(table, h, 0, n);
            const hsum::LaneCounts counts = hsum::lanecounts();
            EXPECT_TRUE(samebits(table, plain));
            const int64_t zeros = (n + k - 1) / k;
            if (k < hsum::FALLBACK_SHARE) {
                EXPECT_GE(counts.tried, uint64_t{hsum::PROBE_LANES});
                EXPECT_LT(counts.tried, uint64_t{n}) << "no switch to the scalar loop";
                if (k == 1) {
                    EXPECT_EQ(counts.tried, uint64_t{hsum::PROBE_LANES});
                }
                EXPECT_EQ(counts.fellback * k, counts.tried + (k - counts.tried % k) % k);
            } else {
                EXPECT_EQ(counts.tried, uint64_t{n}) << "switched to the scalar loop";
                EXPECT_EQ(counts.fellback, uint64_t(zeros));
            }
        }
    }
}

// The lanes the chosen loop should try on a table hsum makes, and those
// that should fall back: the rounding test replayed with the kernel's
// sines, triplet by triplet over each chunk's whole groups of lanes.
hsum::LaneCounts replay(const Line &line, int32_t length, const hsum::LoopVariant &loop,
                        const hsum::SineVariant &sine)
{
    std::vector<hsum::Harmonic> harmonics = harmonicsof(line, length);
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    hsum::LaneCounts expected;
    for (size_t c = 0; c < hsum::chunks(table.size()); ++c) {
        const hsum::IndexRange r = hsum::chunkrange(c, table.size());
        const int32_t groupsend = r.begin + (r.end - r.begin) / loop.lanes * loop.lanes;
        for (const hsum::Harmonic &h : harmonics) {
            const double d = hsum::vsine::margin(h.amplitude, h.bound);
            for (int32_t i = r.begin; i < groupsend; ++i) {
                const double x = std::fmaf(static_cast<float>(i), h.step, h.phase);
                double s;
                sine.sines(&x, &s, 1);
                const double rr =
                    std::fma(h.amplitude, s, static_cast<double>(table[static_cast<size_t>(i)]));
                expected.tried += 1;
                expected.fellback += accepts(rr, d) ? 0 : 1;
            }
            hsum::addrangeplain(table, h, r.begin, r.end);
        }
    }
    return expected;
}

// hsum's own table takes the vector path, with bounds set: the chosen
// loop tries every whole group of lanes, and the lanes that fall back are
// the ones the rounding test refuses, no more.
TEST(VectorPath, HsumsTablesTakeIt)
{
    const auto loops = vectorloops();
    if (loops.empty())
        GTEST_SKIP() << "this processor has no vector loop";
    const auto &[loop, sine] = loops.back();
    ASSERT_STREQ(loop.name, hsum::loopvariants().back().name) << "hsum's loop is not the widest";
    for (const Line &line : {lines()[1], lines()[8], lines()[9]}) {
        SCOPED_TRACE(line.name);
        constexpr int32_t length = 3 * 4096 + 13; // one thread's work
        ASSERT_EQ(hsum::threadsfor(uint64_t{length} * line.triplets.size(), 2), 1u);
        const hsum::LaneCounts expected = replay(line, length, loop, sine);
        std::vector<hsum::Harmonic> harmonics;
        for (const Triplet &t : line.triplets)
            harmonics.push_back(hsum::harmonic(t.h, t.a, t.p, length));
        std::vector<float> table(static_cast<size_t>(length), 0.0f);
        hsum::lanecounts() = {};
        hsum::sumharmonics(table, harmonics);
        const hsum::LaneCounts counts = hsum::lanecounts();
        EXPECT_EQ(counts.tried, expected.tried);
        EXPECT_EQ(counts.fellback, expected.fellback);
        EXPECT_LT(counts.fellback * 100, counts.tried) << "the share that falls back";
    }
}
#endif

// Outside the default floating-point environment the vector loops give
// way to the scalar loop: the table is still the plain loop's, computed in
// that environment.
TEST(LoopVariants, OtherFloatingPointEnvironments)
{
    const auto variants = hsum::loopvariants();
    if (variants.size() == 1)
        GTEST_SKIP() << "this processor has only the plain loop";
    const Line &line = lines()[1];
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<float> plain = tableof(line, 5000, hsum::addrangeplain);
        std::vector<std::vector<float>> others;
        for (const hsum::LoopVariant &v : variants.subspan(1))
            others.push_back(tableof(line, 5000, v.add));
        std::fesetround(FE_TONEAREST);
        for (size_t k = 0; k < others.size(); ++k)
            EXPECT_TRUE(samebits(others[k], plain)) << variants[k + 1].name << ", rounding mode " << mode;
    }
#if defined(__x86_64__) || defined(__i386__)
    // Denormals flushed to zero and taken as zero (MXCSR's FTZ and DAZ).
    const Line &small = lines()[4];
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);
    const std::vector<float> plain = tableof(small, 3000, hsum::addrangeplain);
    std::vector<std::vector<float>> others;
    for (const hsum::LoopVariant &v : variants.subspan(1))
        others.push_back(tableof(small, 3000, v.add));
    _mm_setcsr(saved);
    for (size_t k = 0; k < others.size(); ++k)
        EXPECT_TRUE(samebits(others[k], plain)) << variants[k + 1].name << " with denormals flushed";
#elif defined(__aarch64__)
    // Denormals flushed to zero (FPCR's FZ bit).
    const Line &small = lines()[4];
    uint64_t saved;
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
    const uint64_t flushed = saved | (uint64_t{1} << 24);
    __asm__ volatile("msr fpcr, %0" : : "r"(flushed));
    const std::vector<float> plain = tableof(small, 3000, hsum::addrangeplain);
    std::vector<std::vector<float>> others;
    for (const hsum::LoopVariant &v : variants.subspan(1))
        others.push_back(tableof(small, 3000, v.add));
    __asm__ volatile("msr fpcr, %0" : : "r"(saved));
    for (size_t k = 0; k < others.size(); ++k)
        EXPECT_TRUE(samebits(others[k], plain)) << variants[k + 1].name << " with denormals flushed";
#endif
}

// The synthesis, threads and all, on the chosen path: the plain table.
TEST(ThreadedSynthesis, ChosenPathGivesThePlainTable)
{
    for (const Line &line : lines()) {
        const int32_t length = 3 * 4096 + 13;
        const std::vector<hsum::Harmonic> harmonics = harmonicsof(line, length);
        std::vector<float> table(static_cast<size_t>(length), 0.0f);
        hsum::synthesize(table, harmonics, 3);
        EXPECT_TRUE(samebits(table, tableof(line, length, hsum::addrangeplain))) << line.name;
    }
}

} // namespace
