// The arithmetic of the table, and its threads.
#include <dispatch.hpp>
#include <synth.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <pthread.h>
#include <random>
#include <vector>

// A link-time seam over pthread_create: the synthesis's threads start
// until `startable` runs out, then the system refuses them.
namespace
{
int startable = -1; // -1: no limit
int attempts = 0;
} // namespace

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
extern "C" int __wrap_pthread_create(pthread_t *id, const pthread_attr_t *attr, void *(*run)(void *),
                                     void *arg)
{
    ++attempts;
    if (startable == 0)
        return EAGAIN;
    if (startable > 0)
        --startable;
    return __real_pthread_create(id, attr, run, arg);
}

namespace
{

TEST(AllZero, OnlyAMagnitudeAboveZeroCounts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const struct {
        std::vector<float> table;
        bool allzero;
    } cases[] = {
        {{}, true},
        {{0.0f, -0.0f, nan, -nan}, true},
        {{nan, -0.0f, 0.0f, -tiny}, false}, // the last value decides
        {{-inf, nan}, false},
        {{nan, -3.0f, 2.0f}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hsum::allzero(c.table), c.allzero) << ::testing::PrintToString(c.table);
}

// Above 2^24 the index is rounded to single precision first, so
// neighbouring indices can share one sine argument.
TEST(Synthesis, LargeIndicesAreRoundedToSingle)
{
    constexpr int32_t n = (1 << 24) + 3;
    std::vector<float> table(n, 0.0f);
    hsum::addharmonic(table, 1000.0f, 1.0f, 0.0f, n);
    EXPECT_EQ(table[(1 << 24) + 1], table[1 << 24]); // 2^24 + 1 rounds to 2^24 (ties to even)
    EXPECT_NE(table[(1 << 24) + 2], table[1 << 24]);
}

TEST(Synthesis, ZeroDivisorGivesNotANumber)
{
    std::vector<float> table(1, 0.0f);
    hsum::addharmonic(table, 1.0f, 1.0f, 0.0f, 0);
    EXPECT_TRUE(std::isnan(table[0]));
}

struct Triplet {
    float h, a, p;
};

// The table as the serial loop makes it: one triplet after the other over
// the whole table.
std::vector<float> serialtable(int32_t length, const std::vector<Triplet> &triplets, int32_t divisor)
{
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    for (const Triplet &t : triplets)
        hsum::addharmonic(table, t.h, t.a, t.p, divisor);
    return table;
}

std::vector<float> threadedtable(int32_t length, const std::vector<Triplet> &triplets, int32_t divisor,
                                 unsigned threads)
{
    std::vector<hsum::Harmonic> harmonics;
    for (const Triplet &t : triplets)
        harmonics.push_back(hsum::harmonic(t.h, t.a, t.p, divisor));
    hsum::setbounds(harmonics, 0.0);
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    hsum::synthesize(table, harmonics, threads);
    return table;
}

bool samebits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const std::vector<std::vector<Triplet>> &tripletsets()
{
    static const std::vector<std::vector<Triplet>> sets = {
        {{1, 1, 0}},
        {{3, 0.5f, 0.1f}, {7.25f, -0.3f, 2}, {-1, 1e-3f, 0}, {440, 0.9f, 1.5707964f}},
        {{1, 1, 0}, {1, 1, 0}, {0, -2, 1}},
    };
    return sets;
}

// Every thread count gives the serial loop's table, bit for bit, on
// lengths that are not a multiple of the chunk.
TEST(ThreadedSynthesis, SameTableForEveryThreadCount)
{
    for (const int32_t length : {1, 3, 4095, 4097, 3 * 4096 + 5, 100003}) {
        for (const auto &triplets : tripletsets()) {
            for (const int32_t divisor : {length, length - 1}) {
                const std::vector<float> serial = serialtable(length, triplets, divisor);
                for (const unsigned threads : {1u, 2u, 3u, 7u}) {
                    EXPECT_TRUE(samebits(threadedtable(length, triplets, divisor, threads), serial))
                        << "length " << length << ", " << triplets.size() << " triplets, divisor " << divisor
                        << ", " << threads << " threads";
                }
            }
        }
    }
}

// A thread the system refuses is no error: the threads that started, or
// the caller alone, take its chunks, and the table is the same.
TEST(ThreadedSynthesis, ThreadsThatCannotStartLeaveTheirChunksToTheOthers)
{
    const std::vector<Triplet> &triplets = tripletsets()[1];
    const int32_t length = 50000;
    const std::vector<float> serial = serialtable(length, triplets, length);
    for (const int allowed : {0, 1, 2}) {
        startable = allowed;
        attempts = 0;
        const std::vector<float> table = threadedtable(length, triplets, length, 7);
        startable = -1;
        EXPECT_EQ(attempts, 6) << allowed << " started";
        EXPECT_TRUE(samebits(table, serial)) << allowed << " started";
    }
}

// Small work stays on the calling thread; larger work takes every
// processor the process may run on.
TEST(ThreadedSynthesis, ThreadsForTheWork)
{
    const struct {
        uint64_t values;
        unsigned processors;
        unsigned threads;
    } cases[] = {
        {1, 8, 1},
        {(uint64_t{1} << 18) - 1, 8, 1},
        {uint64_t{1} << 18, 8, 8},
        {uint64_t{1} << 34, 2, 2},
        {uint64_t{1} << 34, 1, 1},
        {uint64_t{1} << 34, 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hsum::threadsfor(c.values, c.processors), c.threads) << c.values << " on " << c.processors;
    EXPECT_GE(hsum::processors(), 1u);
}

// Every variant of the loop this processor has gives the bits of the plain
// loop, which calls the C library's fma and fmaf: the table does not
// depend on the processor it was made on.
TEST(LoopVariants, EachGivesThePlainLoopsBits)
{
    const auto variants = hsum::loopvariants();
    ASSERT_GE(variants.size(), 1u);
    EXPECT_STREQ(variants[0].name, "plain");
    if (variants.size() == 1)
        GTEST_SKIP() << "this processor has only the plain loop";
    std::mt19937 random(12);
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    for (int round = 0; round < 200; ++round) {
        const auto length = static_cast<int32_t>(1 + random() % 5000);
        const int32_t divisor = static_cast<int32_t>(random() % 3) == 0 ? 0 : length;
        hsum::Harmonic h = hsum::harmonic(any(random), any(random) / 100, any(random), divisor);
        std::vector<float> start(static_cast<size_t>(length));
        for (float &v : start)
            v = any(random);
        hsum::setbounds({&h, 1}, 1000.0);
        std::vector<float> plain = start;
        hsum::addrangeplain(plain, h, 0, length);
        for (const hsum::LoopVariant &variant : variants.subspan(1)) {
            std::vector<float> table = start;
            variant.add(table, h, 0, length);
            ASSERT_TRUE(samebits(plain, table)) << variant.name << ", round " << round;
        }
    }
}

// The chunks tile the table exactly, up to the longest table, whose last
// chunk ends at INT32_MAX: bounds computed in 32 bits would wrap there and
// drop the last chunk.
TEST(ThreadedSynthesis, ChunksCoverEveryLengthUpToTheLongest)
{
    constexpr size_t longest = INT32_MAX;
    for (const size_t values :
         {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, longest - 4096 - 1, longest - 4096,
          longest - 4095, size_t{2147479553}, size_t{2147480000}, longest}) {
        SCOPED_TRACE(values);
        const size_t n = hsum::chunks(values);
        ASSERT_EQ(n, (values + hsum::CHUNK - 1) / hsum::CHUNK);
        int64_t next = 0;
        for (size_t c = 0; c < n; ++c) {
            const hsum::IndexRange r = hsum::chunkrange(c, values);
            ASSERT_EQ(r.begin, next) << "chunk " << c;
            ASSERT_GT(r.end, r.begin) << "chunk " << c;
            ASSERT_LE(r.end - r.begin, static_cast<int64_t>(hsum::CHUNK)) << "chunk " << c;
            next = r.end;
        }
        EXPECT_EQ(next, static_cast<int64_t>(values));
    }
}

} // namespace
