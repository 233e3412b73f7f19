// Sample input: where the samples start, how the input may end, and a
// descriptor that is not ready.
#include "faults.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using streams::floatbytes;

using SampleInput = streams::FreshLibrary;

const std::string floatheader("HEAD\0x\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0\0", 32);

std::vector<float> readall(FILE *in, size_t chunk)
{
    std::vector<float> all;
    std::vector<float> block(chunk);
    int64_t n;
    while ((n = readsamples(block.data(), chunk, in)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + n);
    EXPECT_EQ(n, 0);
    return all;
}

std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(i) - 0.5f;
    return v;
}

std::string asbytes(const std::vector<float> &v)
{
    return {reinterpret_cast<const char *>(v.data()), v.size() * sizeof(float)};
}

// The samples start after the header and its pad when loadheader found
// one, at byte 0 when it found none or never looked, whatever the default.
TEST_F(SampleInput, SamplesStartWhereTheHeaderEnds)
{
    const std::vector<float> samples = ramp(2500);
    const struct {
        const char *name;
        std::string before;
        bool load;
        int16_t defaultsize;
    } cases[] = {
        {"after a header", floatheader, true, 4},
        {"after a header, read in another default", floatheader, true, 2},
        {"bare, loadheader found none", "", true, 4},
        {"bare, never looked", "", false, 4},
        {"bare, never looked, default 2", "", false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t chunk : {1u, 7u, 1024u, 5000u}) {
            streams::Pipe input;
            input.send(c.before + asbytes(samples));
            input.closeout();
            setdefaultsize(c.defaultsize);
            if (c.load) {
                EXPECT_EQ(loadheader(input.in) != nullptr, !c.before.empty());
            }
            float first = 0.0f;
            ASSERT_EQ(nextsample(&first, input.in), 4);
            EXPECT_EQ(first, samples[0]);
            std::vector<float> rest = readall(input.in, chunk);
            rest.insert(rest.begin(), first);
            EXPECT_EQ(rest, samples) << "chunks of " << chunk;
            EXPECT_EQ(nextsample(&first, input.in), 0);
            setdefaultsize(4);
        }
    }
}

// Samples of another width are refused, not split into floats, with a
// result of their own; the 2-byte reader takes them.
TEST_F(SampleInput, OtherWidthsAreToldApart)
{
    const struct {
        const char *name;
        std::string input;
        int16_t defaultsize;
    } cases[] = {
        {"another FORMAT", std::string("HEAD\0\0FORMAT\0SHORT\0TAIL\0\0\0", 26) + std::string(8, 's'), 4},
        {"headerless in a default of 2", std::string(8, 's'), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        input.send(c.input);
        input.closeout();
        setdefaultsize(c.defaultsize);
        loadheader(input.in);
        EXPECT_EQ(samplewidth(input.in), 2);
        float x;
        EXPECT_EQ(nextsample(&x, input.in), SAMPLE_OTHERWIDTH);
        EXPECT_EQ(readsamples(&x, 1, input.in), SAMPLE_OTHERWIDTH);
        int16_t shorts[5];
        EXPECT_EQ(readshorts(shorts, 5, input.in), 4);
        EXPECT_EQ(shorts[3], static_cast<int16_t>('s' * 257));
        setdefaultsize(4);
    }
}

// Input that ends inside a sample: the whole samples before it, then -1;
// with none before it, -1 at once.
TEST_F(SampleInput, InputEndingInsideASample)
{
    const struct {
        int bytes;
        int64_t first; // readsamples of 5
    } cases[] = {{0, 0}, {3, -1}, {8, 2}, {10, 2}, {20, 5}, {21, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<float> samples = ramp(6);
        streams::Pipe input;
        input.send(asbytes(samples).substr(0, static_cast<size_t>(c.bytes)));
        input.closeout();
        std::vector<float> got(5);
        EXPECT_EQ(readsamples(got.data(), 5, input.in), c.first);
        if (c.first > 0) {
            EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + c.first),
                      std::vector<float>(samples.begin(), samples.begin() + c.first));
        }
        const int after = c.bytes % 4 != 0 ? -1 : 0;
        EXPECT_EQ(readsamples(got.data(), 5, input.in), after);
        float x;
        EXPECT_EQ(nextsample(&x, input.in), after);
    }
}

// The end of the input is final: a read that found it (a terminal's
// Ctrl-D) is not followed by another that would wait for more.
TEST_F(SampleInput, TheEndIsFinal)
{
    streams::Pipe input;
    input.send(floatbytes({1.0f, 2.0f}));
    input.closeout(); // a read after the end gets the second sample, not a wait
    faults::watch(fileno(input.in));
    faults::planreads({faults::limit(4), faults::limit(0)});
    float got[2];
    EXPECT_EQ(readsamples(got, 2, input.in), 1);
    EXPECT_EQ(readsamples(got, 2, input.in), 0);
    EXPECT_EQ(nextsample(got, input.in), 0);
    unsigned char byte;
    EXPECT_EQ(nextbyte(&byte, input.in), 0);
}

TEST_F(SampleInput, ReadErrors)
{
    streams::Pipe input;
    input.send(floatbytes({1.0f, 2.0f, 3.0f}));
    input.closeout();
    faults::watch(fileno(input.in));
    faults::planreads({faults::limit(8), faults::failwith(EIO), faults::failwith(EIO)});
    float got[3];
    EXPECT_EQ(readsamples(got, 3, input.in), 2);
    EXPECT_EQ(readsamples(got, 3, input.in), -1);
    EXPECT_EQ(readsamples(got, 3, input.in), 1);
    EXPECT_EQ(got[0], 3.0f);
}

TEST_F(SampleInput, Refusals)
{
    float x;
    EXPECT_EQ(nextsample(&x, nullptr), -1);
    EXPECT_EQ(readsamples(&x, 1, nullptr), -1);
    streams::Pipe input;
    EXPECT_EQ(readsamples(nullptr, 1, input.in), -1);
    EXPECT_EQ(nextsample(nullptr, input.in), -1);
    EXPECT_EQ(readsamples(nullptr, 0, input.in), 0);
}

// A non-blocking input whose writer is slow is waited for, not given up.
TEST_F(SampleInput, NonBlockingInputIsWaitedFor)
{
    streams::Pipe input;
    const int fd = fileno(input.in);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::vector<float> samples = ramp(30000);
    const std::string bytes = floatheader + asbytes(samples);
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size(); at += 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            input.send(bytes.substr(at, 10000));
        }
        input.closeout();
    });
    EXPECT_NE(loadheader(input.in), nullptr);
    EXPECT_EQ(readall(input.in, 333), samples);
    writer.join();
}

} // namespace
