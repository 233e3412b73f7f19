// The vector sine against the C library's, and every loop variant against
// the plain loop, bit for bit, on the tables that try the rounding test.
#include <dispatch.hpp>
#include <synth.hpp>
#include <vsinebound.hpp>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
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
    std::vector<double> s(x.size());
    for (const hsum::SineVariant &v : variants) {
        SCOPED_TRACE(v.name);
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
            double out;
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
