// 2-byte samples through the library, both ways: emitshorts and
// readshorts on a stream whose header names a FORMAT other than
// "FLOATSAM", the width each stream carries, and what the float calls
// and the 2-byte calls say of a stream of the other width.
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
#include <vector>

namespace
{

using Shorts = streams::FreshLibrary;

// HEAD, FORMAT=SHORT, TAIL and one pad byte: 26 bytes.
const std::string shortheader("HEAD\0\0FORMAT\0SHORT\0TAIL\0\0\0", 26);

std::vector<int16_t> everyvalue()
{
    std::vector<int16_t> v(65536);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u)); // each once, shuffled
    return v;
}

std::vector<int16_t> ramp(size_t n)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 7919u + 255u));
    return v;
}

std::string asbytes(const std::vector<int16_t> &v)
{
    return {reinterpret_cast<const char *>(v.data()), v.size() * sizeof(int16_t)};
}

void shortlist(FILE *out)
{
    ASSERT_EQ(setproperty(out, "FORMAT", "SHORT"), 0);
}

// Every value, through a file and back: the bytes are the values in the
// host's order after the header, and readshorts gives them again in reads
// of any size.
TEST_F(Shorts, EveryValueRoundTrips)
{
    const std::vector<int16_t> values = everyvalue();
    streams::MemFile file;
    shortlist(file.file);
    ASSERT_EQ(samplewidth(file.file), 2);
    ASSERT_EQ(emitshorts(values.data(), values.size(), file.file), 65536);
    ASSERT_EQ(flushsamples(file.file), 2);
    ASSERT_TRUE(streams::samebytes(file.contents(), shortheader + asbytes(values)));
    ASSERT_EQ(releasestream(file.file), 0);
    for (const size_t cap : {0u, 1u, 3u, 4097u}) {
        SCOPED_TRACE(cap);
        ASSERT_EQ(fseek(file.file, 0, SEEK_SET), 0);
        faults::watchonly(fileno(file.file));
        faults::capreads(cap);
        ASSERT_NE(loadheader(file.file), nullptr);
        EXPECT_EQ(samplewidth(file.file), 2);
        std::vector<int16_t> got;
        int16_t block[777];
        int64_t n;
        while ((n = readshorts(block, std::size(block), file.file)) > 0)
            got.insert(got.end(), block, block + n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, values);
        faults::reset();
        releasestream(file.file);
    }
}

// N values in one call or in pieces: full blocks of 4096 bytes, header
// bytes first, and the rest at the drain.
TEST_F(Shorts, BlocksAndPartialBlocks)
{
    const struct {
        size_t n;
        std::vector<size_t> sizes;
    } cases[] = {
        {0, {26}},
        {1, {28}},
        {2035, {4096}},
        {2036, {4096, 2}},
        {4083, {4096, 4096}},
        {5000, {4096, 4096, 1834}},
    };
    for (const auto &c : cases) {
        for (const size_t piece : {c.n, size_t{1}, size_t{2047}}) {
            SCOPED_TRACE(testing::Message() << c.n << " in pieces of " << piece);
            streams::MemFile out;
            faults::watchonly(fileno(out.file));
            shortlist(out.file);
            const std::vector<int16_t> values = ramp(c.n);
            for (size_t at = 0; at < c.n; at += piece) {
                const size_t n = std::min(piece, c.n - at);
                ASSERT_EQ(emitshorts(values.data() + at, n, out.file), static_cast<int64_t>(n));
            }
            EXPECT_EQ(flushsamples(out.file), 2);
            EXPECT_EQ(faults::writesizes(), c.sizes);
            EXPECT_TRUE(streams::samebytes(out.contents(), shortheader + asbytes(values)));
        }
    }
}

// A stream keeps its width across drains: more values after a flush
// follow the first ones, with no second header.
TEST_F(Shorts, DrainedStreamKeepsItsWidth)
{
    streams::MemFile out;
    shortlist(out.file);
    const std::vector<int16_t> values = ramp(3000);
    ASSERT_EQ(emitshorts(values.data(), 1000, out.file), 1000);
    ASSERT_EQ(flushsamples(out.file), 2);
    EXPECT_EQ(samplewidth(out.file), 2);
    ASSERT_EQ(emitshorts(values.data() + 1000, 2000, out.file), 2000);
    ASSERT_EQ(flushsamples(out.file), 2);
    EXPECT_TRUE(streams::samebytes(out.contents(), shortheader + asbytes(values)));
}

// The last value cut short: the whole values before it, then -1.
TEST_F(Shorts, InputEndingInsideAValue)
{
    for (const size_t bytes : {0u, 1u, 2u, 7u, 8u}) {
        SCOPED_TRACE(bytes);
        const std::vector<int16_t> values = ramp(4);
        streams::Pipe input;
        input.send(shortheader + asbytes(values).substr(0, bytes));
        input.closeout();
        ASSERT_NE(loadheader(input.in), nullptr);
        int16_t got[8];
        const int64_t whole = static_cast<int64_t>(bytes / 2);
        EXPECT_EQ(readshorts(got, 8, input.in), whole > 0 ? whole : bytes % 2 != 0 ? -1 : 0);
        if (whole > 0) {
            EXPECT_EQ(std::vector<int16_t>(got, got + whole),
                      std::vector<int16_t>(values.begin(), values.begin() + whole));
            EXPECT_EQ(readshorts(got, 8, input.in), bytes % 2 != 0 ? -1 : 0);
        }
    }
}

// Non-blocking pipes both ways: a descriptor that is not ready is waited
// for, and every value arrives once, in order.
TEST_F(Shorts, NonBlockingDescriptorsAreWaitedFor)
{
    const std::vector<int16_t> values = ramp(40000);
    streams::MemFile out;
    fcntl(fileno(out.file), F_SETFL, fcntl(fileno(out.file), F_GETFL) | O_NONBLOCK);
    faults::watchonly(fileno(out.file), {faults::limit(100), faults::failwith(EAGAIN), faults::limit(1),
                                         faults::failwith(EWOULDBLOCK), faults::failwith(EAGAIN)});
    shortlist(out.file);
    ASSERT_EQ(emitshorts(values.data(), values.size(), out.file), 40000);
    ASSERT_EQ(flushsamples(out.file), 2);
    const std::string stream = out.contents();
    ASSERT_TRUE(streams::samebytes(stream, shortheader + asbytes(values)));
    faults::reset();

    streams::Pipe input;
    const int fd = fileno(input.in);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::thread writer([&] {
        for (size_t at = 0; at < stream.size(); at += 9999) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            input.send(stream.substr(at, 9999));
        }
        input.closeout();
    });
    ASSERT_NE(loadheader(input.in), nullptr);
    std::vector<int16_t> got(values.size() + 1);
    size_t have = 0;
    int64_t n;
    while ((n = readshorts(got.data() + have, 333, input.in)) > 0)
        have += static_cast<size_t>(n);
    writer.join();
    EXPECT_EQ(n, 0);
    got.resize(have);
    EXPECT_EQ(got, values);
}

// A block that fails: emitshorts says how many it took, and a call with
// the rest neither loses nor doubles a value.
TEST_F(Shorts, FailedWriteLosesAndDoublesNothing)
{
    streams::MemFile out;
    faults::watchonly(fileno(out.file),
                      {faults::Action{faults::Action::Pass}, faults::limit(50), faults::failwith(EIO)});
    shortlist(out.file);
    const std::vector<int16_t> values = ramp(6000);
    const int64_t taken = emitshorts(values.data(), values.size(), out.file);
    EXPECT_EQ(taken, 4083); // the header and the first two blocks' values
    EXPECT_EQ(emitshorts(values.data() + taken, values.size() - static_cast<size_t>(taken), out.file),
              static_cast<int64_t>(values.size()) - taken);
    EXPECT_EQ(flushsamples(out.file), 2);
    EXPECT_TRUE(streams::samebytes(out.contents(), shortheader + asbytes(values)));

    // A failed final write is the drain's result, as for floats.
    streams::MemFile full;
    faults::watchonly(fileno(full.file), {faults::failwith(ENOSPC)});
    shortlist(full.file);
    EXPECT_EQ(emitshorts(values.data(), 10, full.file), 10);
    EXPECT_EQ(flushsamples(full.file), -1);
    EXPECT_EQ(full.contents(), "");
}

// Each call of one width says SAMPLE_OTHERWIDTH on a stream of the other,
// and moves nothing; the direction rule holds for the 2-byte calls as for
// the others, and changes nothing.
TEST_F(Shorts, WidthsAndDirectionsAreKept)
{
    const int16_t value = 7;
    const float sample = 0.5f;
    int16_t got16;
    float got32;

    streams::MemFile floats; // no header: floats
    EXPECT_EQ(samplewidth(floats.file), 4);
    EXPECT_EQ(emitshorts(&value, 1, floats.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(emitsample(&sample, floats.file), 4);
    EXPECT_EQ(flushsamples(floats.file), 4);
    EXPECT_TRUE(streams::samebytes(floats.contents(), streams::floatbytes({0.5f})));

    streams::MemFile shorts;
    shortlist(shorts.file);
    EXPECT_EQ(emitsample(&sample, shorts.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(emitsamples(&sample, 1, shorts.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(emitshorts(&value, 1, shorts.file), 1);
    EXPECT_EQ(flushsamples(shorts.file), 2);
    EXPECT_TRUE(streams::samebytes(shorts.contents(), shortheader + asbytes({7})));

    // The written streams read back: each call of the other width refuses.
    ASSERT_EQ(releasestream(shorts.file), 0);
    ASSERT_EQ(fseek(shorts.file, 0, SEEK_SET), 0);
    ASSERT_NE(loadheader(shorts.file), nullptr);
    EXPECT_EQ(nextsample(&got32, shorts.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(readsamples(&got32, 1, shorts.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(readshorts(&got16, 1, shorts.file), 1);
    EXPECT_EQ(got16, 7);
    // An input slot takes no output, and an output slot no input.
    const StreamSlot before = streamtable[fileno(shorts.file)];
    EXPECT_EQ(emitshorts(&value, 1, shorts.file), -1);
    EXPECT_EQ(emitshorts(&value, 0, shorts.file), -1);
    EXPECT_EQ(std::memcmp(&before, &streamtable[fileno(shorts.file)], sizeof before), 0);
    ASSERT_EQ(releasestream(floats.file), 0);
    ASSERT_EQ(fseek(floats.file, 0, SEEK_SET), 0);
    EXPECT_EQ(loadheader(floats.file), nullptr);
    EXPECT_EQ(readshorts(&got16, 1, floats.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(nextsample(&got32, floats.file), 4);

    streams::MemFile written;
    EXPECT_EQ(emitsample(&sample, written.file), 4);
    EXPECT_EQ(readshorts(&got16, 1, written.file), -1);
    EXPECT_EQ(readshorts(nullptr, 1, nullptr), -1);
    flushsamples(written.file);
}

// A count of 0 sets nothing up: 0 where output could go, -1 where no
// output goes (no slot, an input slot, a failed stream), as for any count.
TEST_F(Shorts, CountOfZero)
{
    const int16_t value = 0;
    const float sample = 0;
    const auto zero = [&](FILE *stream) {
        const int64_t floats = emitsamples(&sample, 0, stream);
        EXPECT_EQ(emitshorts(&value, 0, stream), floats);
        EXPECT_EQ(emitshorts(nullptr, 0, stream), floats);
        return floats;
    };
    streams::MemFile fresh;
    EXPECT_EQ(zero(fresh.file), 0);
    EXPECT_EQ(streamtable[fileno(fresh.file)].ready, 0);
    EXPECT_EQ(zero(nullptr), -1);
    streams::Pipe input;
    input.send("abcd");
    float got;
    ASSERT_EQ(nextsample(&got, input.in), 4);
    EXPECT_EQ(zero(input.in), -1);
    streams::MemFile failed;
    faults::watchonly(fileno(failed.file), {faults::failwith(EIO)});
    ASSERT_EQ(setproperty(failed.file, "FORMAT", "SHORT"), 0);
    ASSERT_EQ(flushsamples(failed.file), -1); // the header could not go out
    EXPECT_EQ(zero(failed.file), -1);
}

// The width of a stream before anything is written: its pending list's
// FORMAT, or on standard output the header it will hand on.
TEST_F(Shorts, WidthBeforeTheFirstOutput)
{
    streams::MemFile pending;
    EXPECT_EQ(samplewidth(pending.file), 4);
    ASSERT_EQ(setproperty(pending.file, "FORMAT", "FLOATSAM"), 0);
    EXPECT_EQ(samplewidth(pending.file), 4);
    ASSERT_EQ(setproperty(pending.file, "FORMAT", "anything else"), 0);
    EXPECT_EQ(samplewidth(pending.file), 2);
    EXPECT_EQ(samplewidth(nullptr), -1);

    streams::Pipe input;
    input.send(shortheader + asbytes({1, 2}));
    input.closeout();
    streams::MemFile out;
    {
        streams::Redirect zero(0, fileno(input.in));
        streams::Redirect one(1, fileno(out.file));
        ASSERT_NE(loadheader(stdin), nullptr);
        EXPECT_EQ(samplewidth(stdin), 2);
        EXPECT_EQ(samplewidth(stdout), 2); // the header handed on decides
        int16_t values[2];
        ASSERT_EQ(readshorts(values, 2, stdin), 2);
        EXPECT_EQ(emitshorts(values, 2, stdout), 2);
        EXPECT_EQ(flushsamples(stdout), 2);
        releasestream(stdin);
        releasestream(stdout);
    }
    EXPECT_TRUE(streams::samebytes(out.contents(), shortheader + asbytes({1, 2})));
}

} // namespace
