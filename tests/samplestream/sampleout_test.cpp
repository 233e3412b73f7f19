// Sample output through the stream table: block writes, flushing, faults.
#include "faults.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace
{

using streams::floatbytes;

using SampleOutput = streams::FreshLibrary;

float bitsfloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::vector<float> ramp(int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(i) + 0.5f;
    return v;
}

std::string asbytes(const std::vector<float> &v)
{
    return {reinterpret_cast<const char *>(v.data()), v.size() * sizeof(float)};
}

TEST_F(SampleOutput, FirstSampleAttachesBufferAndWritesNothing)
{
    streams::MemFile out;
    const int fd = fileno(out.file);
    faults::watch(fd);
    const float x = 1.0f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    const StreamSlot &slot = streamtable[fd];
    EXPECT_EQ(slot.ready, 1);
    EXPECT_NE(slot.buffer, nullptr);
    EXPECT_EQ(slot.samplesize, 4);
    EXPECT_EQ(slot.capacity, 1024);
    EXPECT_EQ(slot.samplepos, 1);
    EXPECT_TRUE(faults::writes().empty());
}

// N samples and a flush: full blocks, then 4 x ((N - 1) mod 1024 + 1) bytes.
TEST_F(SampleOutput, WritePatternAtBlockEdges)
{
    const struct {
        int n;
        std::vector<size_t> sizes;
    } cases[] = {
        {0, {}},
        {1, {4}},
        {1023, {4092}},
        {1024, {4096}},
        {1025, {4096, 4}},
        {2048, {4096, 4096}},
        {3000, {4096, 4096, 3808}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        streams::MemFile out;
        faults::watchonly(fileno(out.file));
        const std::vector<float> samples = ramp(c.n);
        for (const float &s : samples)
            ASSERT_EQ(emitsample(&s, out.file), 4);
        EXPECT_EQ(flushsamples(out.file), c.n == 0 ? 0 : 4);
        EXPECT_EQ(faults::writesizes(), c.sizes);
        EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples)));
    }
}

TEST_F(SampleOutput, BlockIsWrittenWhenTheNextSampleArrives)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    const std::vector<float> samples = ramp(1025);
    for (int i = 0; i < 1024; ++i)
        emitsample(&samples[static_cast<size_t>(i)], out.file);
    EXPECT_TRUE(faults::writes().empty());
    EXPECT_EQ(emitsample(&samples[1024], out.file), 4);
    ASSERT_EQ(faults::writesizes(), std::vector<size_t>{4096});
    EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples).substr(0, 4096)));
    const StreamSlot &slot = streamtable[fileno(out.file)];
    EXPECT_EQ(slot.samplepos, 1);
    EXPECT_EQ(slot.fill, 1024);
}

TEST_F(SampleOutput, SamplesPassBitForBit)
{
    const uint32_t patterns[] = {0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc12345u,
                                 0x7f812345u, 0x00000001u, 0x807fffffu, 0x3f800000u};
    streams::MemFile out;
    std::string expected;
    for (const uint32_t bits : patterns) {
        const float f = bitsfloat(bits);
        ASSERT_EQ(emitsample(&f, out.file), 4);
        expected.append(reinterpret_cast<const char *>(&bits), 4);
    }
    flushsamples(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), expected));
}

TEST_F(SampleOutput, FlushWithoutSamplesWritesNothingAndLeavesSlotFresh)
{
    streams::MemFile out;
    const int fd = fileno(out.file);
    faults::watch(fd);
    EXPECT_EQ(flushsamples(out.file), 0);
    EXPECT_EQ(endsamples(out.file), 0);
    EXPECT_TRUE(faults::writes().empty());
    const StreamSlot &slot = streamtable[fd];
    EXPECT_EQ(slot.buffer, nullptr);
    EXPECT_EQ(slot.ready, 0);
}

// After a drain the slot is fresh again: new output gets a new buffer and
// goes on after what was written.
TEST_F(SampleOutput, OutputAfterDrainStartsAFreshBuffer)
{
    streams::MemFile out;
    const int fd = fileno(out.file);
    const float a = 1.0f, b = 2.0f;
    emitsample(&a, out.file);
    EXPECT_EQ(drainstream(out.file), 4);
    const StreamSlot &slot = streamtable[fd];
    EXPECT_EQ(slot.buffer, nullptr);
    EXPECT_EQ(slot.ready, 0);
    EXPECT_EQ(slot.samplepos, 0);
    EXPECT_EQ(slot.bytepos, 0);
    EXPECT_EQ(slot.fill, 0);
    EXPECT_EQ(emitsample(&b, out.file), 4);
    EXPECT_EQ(slot.ready, 1);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f, 2.0f})));
}

// Short transfers and interrupted calls: the block still arrives whole and
// in order.  A failure after part of it went out reports the failure.
TEST_F(SampleOutput, BlockWritesCompleteShortAndInterruptedTransfers)
{
    using faults::Action;
    const struct {
        const char *name;
        int n;
        std::deque<Action> plan;
        int flushresult;
        size_t arrived;
    } cases[] = {
        {"short final write", 10, {faults::limit(7), faults::limit(13)}, 4, 40},
        {"interrupted final write", 10, {faults::failwith(EINTR), faults::failwith(EINTR)}, 4, 40},
        {"short full blocks",
         2500,
         {faults::limit(1), faults::failwith(EINTR), faults::limit(4000)},
         4,
         10000},
        {"failure after a short write", 10, {faults::limit(8), faults::failwith(EIO)}, -1, 8},
        {"final write of nothing", 10, {faults::limit(0)}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        faults::watchonly(fileno(out.file), c.plan);
        const std::vector<float> samples = ramp(c.n);
        for (const float &s : samples)
            ASSERT_EQ(emitsample(&s, out.file), 4);
        EXPECT_EQ(flushsamples(out.file), c.flushresult);
        EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples).substr(0, c.arrived)));
    }
}

TEST_F(SampleOutput, FailedBlockWriteKeepsTheBlockForTheNextSample)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    faults::planwrites({faults::failwith(EIO), faults::limit(0)});
    const std::vector<float> samples = ramp(1027);
    for (int i = 0; i < 1024; ++i)
        emitsample(&samples[static_cast<size_t>(i)], out.file);
    EXPECT_EQ(emitsample(&samples[1024], out.file), -1);
    EXPECT_EQ(emitsample(&samples[1025], out.file), 0);
    EXPECT_EQ(streamtable[fileno(out.file)].samplepos, 1024);
    EXPECT_EQ(emitsample(&samples[1026], out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 4);
    // The samples of the failed calls were not stored.
    EXPECT_TRUE(
        streams::samebytes(out.contents(), asbytes(samples).substr(0, 4096) + floatbytes({samples[1026]})));
    EXPECT_EQ(faults::writes().size(), 4u);
}

TEST_F(SampleOutput, FailedFinalWriteReleasesTheBuffer)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    faults::planwrites({faults::failwith(ENOSPC)});
    const float x = 3.0f;
    emitsample(&x, out.file);
    EXPECT_EQ(drainstream(out.file), -1);
    EXPECT_EQ(streamtable[fileno(out.file)].buffer, nullptr);
    EXPECT_TRUE(streams::samebytes(out.contents(), ""));
}

TEST(SampleOutputDevices, DevFullFailsAndDevNullTakesEverything)
{
    streams::resetlibrary();
    FILE *full = fopen("/dev/full", "w");
    FILE *null = fopen("/dev/null", "w");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(null, nullptr);
    const std::vector<float> samples = ramp(1025);
    for (const float &s : samples)
        EXPECT_EQ(emitsample(&s, null), 4);
    EXPECT_EQ(flushsamples(null), 4);
    for (int i = 0; i < 1024; ++i)
        emitsample(&samples[static_cast<size_t>(i)], full);
    EXPECT_LT(emitsample(&samples[1024], full), 0);
    EXPECT_LT(flushsamples(full), 0);
    fclose(full);
    fclose(null);
    streams::resetlibrary();
}

TEST_F(SampleOutput, NoMemoryForABufferLeavesTheSlotFresh)
{
    streams::MemFile out;
    const float x = 1.0f;
    faults::failmalloc(1);
    EXPECT_EQ(emitsample(&x, out.file), -1);
    EXPECT_EQ(drainstream(out.file), -1);
    faults::failmalloc(0);
    EXPECT_EQ(streamtable[fileno(out.file)].ready, 0);
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f})));
}

TEST_F(SampleOutput, EveryOutputSlotStartsWithFourByteSamples)
{
    EXPECT_EQ(setdefaultsize(2), 2);
    EXPECT_EQ(defaultsamplesize, 2);
    streams::MemFile out;
    const float x = 1.0f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(defaultsamplesize, 4);
    EXPECT_EQ(streamtable[fileno(out.file)].capacity, 1024);
}

// Sizes that do not tile the block would let cells or pads run past it.
TEST_F(SampleOutput, DefaultSizeMustDivideTheBlock)
{
    for (const int16_t size : {0, -4, 3, 6, 8192}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(setdefaultsize(size), -1);
        EXPECT_EQ(defaultsamplesize, 4);
    }
    EXPECT_EQ(setdefaultsize(1), 1);
    EXPECT_EQ(setdefaultsize(4096), 4096);
    defaultsamplesize = 0; // stored directly: attaching refuses it
    streams::MemFile in;
    EXPECT_EQ(attachbuffer(in.file), -1);
}

TEST_F(SampleOutput, TogglePassthruAlternates)
{
    EXPECT_EQ(togglepassthru(), 1);
    EXPECT_EQ(passthruoff, 1);
    EXPECT_EQ(togglepassthru(), 0);
    EXPECT_EQ(passthruoff, 0);
}

TEST_F(SampleOutput, PendingHeaderPrecedesTheFirstSample)
{
    streams::MemFile out;
    ASSERT_EQ(appendproperty(out.file, "HEAD", "x"), 0);
    ASSERT_EQ(appendproperty(out.file, "FORMAT", "FLOATSAM"), 0);
    ASSERT_EQ(appendproperty(out.file, "TAIL", ""), 0);
    const float x = 0.25f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_DONE);
    EXPECT_EQ(flushsamples(out.file), 4);
    const std::string header("HEAD\0x\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0\0", 32);
    EXPECT_TRUE(streams::samebytes(out.contents(), header + floatbytes({0.25f})));
}

// A slot that attachbuffer attached has had no output yet: its first
// sample still sets the stream up, so the pending header goes first.
TEST_F(SampleOutput, AttachedSlotIsSetUpAtItsFirstSample)
{
    streams::MemFile out;
    ASSERT_EQ(attachbuffer(out.file), 0);
    appendproperty(out.file, "HEAD", "");
    appendproperty(out.file, "TAIL", "");
    const float x = 0.5f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), std::string("HEAD\0\0TAIL\0\0", 12) + floatbytes({0.5f})));
}

TEST_F(SampleOutput, PendingHeaderAloneIsWrittenByTheFlush)
{
    streams::MemFile out;
    appendproperty(out.file, "HEAD", "");
    appendproperty(out.file, "TAIL", "");
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), std::string("HEAD\0\0TAIL\0\0", 12)));
}

// A header whose format is not "FLOATSAM" makes 2-byte samples, which
// the float cells cannot carry: refused with a result of their own, the
// header written all the same.
TEST_F(SampleOutput, TwoByteStreamRefusesFloatSamples)
{
    streams::MemFile out;
    appendproperty(out.file, "HEAD", "");
    appendproperty(out.file, "FORMAT", "SHORTSAM");
    appendproperty(out.file, "TAIL", "");
    const float x = 1.0f;
    EXPECT_EQ(emitsample(&x, out.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(emitsamples(&x, 1, out.file), SAMPLE_OTHERWIDTH);
    EXPECT_EQ(streamtable[fileno(out.file)].samplesize, 2);
    EXPECT_EQ(flushsamples(out.file), 2);
    EXPECT_TRUE(streams::samebytes(out.contents(), std::string("HEAD\0\0FORMAT\0SHORTSAM\0TAIL\0\0", 28)));
}

// A header that could not go out whole leaves no stream to write samples
// on: every output call refuses until the slot is released, and nothing
// more reaches the descriptor.
TEST_F(SampleOutput, FailedHeaderFailsTheStreamUntilReleased)
{
    // Five pairs of 1000-byte values: a header of more than one block.
    const std::string longvalue(1000, 'h');
    const char *const names[] = {"HEAD", "A", "B", "C", "D", "TAIL"};
    std::string encoded;
    for (const char *name : names)
        encoded += std::string(name) + '\0' + (std::strcmp(name, "TAIL") == 0 ? "" : longvalue) + '\0';
    const struct {
        const char *name;
        std::deque<faults::Action> plan;
        size_t arrived;
    } cases[] = {
        {"header block fails at once", {faults::failwith(EIO)}, 0},
        {"header block fails in part", {faults::limit(1000), faults::failwith(ENOSPC)}, 1000},
        {"header block writes nothing", {faults::limit(0)}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        faults::watchonly(fileno(out.file), c.plan);
        for (const char *name : names)
            appendproperty(out.file, name, std::strcmp(name, "TAIL") == 0 ? "" : longvalue.c_str());
        const float x = 1.0f;
        EXPECT_EQ(emitsample(&x, out.file), -1);
        EXPECT_EQ(emitsample(&x, out.file), -1);
        EXPECT_EQ(emitsamples(&x, 1, out.file), -1);
        EXPECT_EQ(emitheader(out.file), -1);
        EXPECT_EQ(emitbyte('a', out.file), -1);
        const Property pair{const_cast<char *>("N"), const_cast<char *>("v"), nullptr, nullptr};
        EXPECT_EQ(emitproperty(&pair, out.file), -1);
        EXPECT_EQ(drainstream(out.file), -1);
        EXPECT_EQ(flushsamples(out.file), -1);
        EXPECT_TRUE(streams::samebytes(out.contents(), encoded.substr(0, c.arrived)));

        // Released, the descriptor starts again from nothing.
        EXPECT_EQ(releasestream(out.file), 0);
        EXPECT_EQ(emitsample(&x, out.file), 4);
        EXPECT_EQ(flushsamples(out.file), 4);
        EXPECT_EQ(out.contents().size(), c.arrived + 4);
        releasestream(out.file);
    }
}

// Setting the default size before a header is written must not leave the
// capacity of another size: cells would be stored past the buffer, or
// blocks carry bytes never stored.
TEST_F(SampleOutput, CapacityFollowsTheSampleSize)
{
    const std::string header("HEAD\0\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0", 28);
    for (const int16_t size : {1, 2, 8, 64}) {
        SCOPED_TRACE(size);
        streams::MemFile out;
        faults::watchonly(fileno(out.file));
        ASSERT_EQ(setdefaultsize(size), size);
        appendproperty(out.file, "HEAD", "");
        appendproperty(out.file, "FORMAT", "FLOATSAM");
        appendproperty(out.file, "TAIL", "");
        ASSERT_EQ(emitheader(out.file), 0);
        const StreamSlot &slot = streamtable[fileno(out.file)];
        EXPECT_EQ(slot.samplesize, 4);
        EXPECT_EQ(slot.capacity, 1024);
        const std::vector<float> samples = ramp(3000);
        for (const float &s : samples)
            ASSERT_EQ(emitsample(&s, out.file), 4);
        EXPECT_EQ(flushsamples(out.file), 4);
        EXPECT_TRUE(streams::samebytes(out.contents(), header + asbytes(samples)));
        EXPECT_EQ(faults::writesizes(), (std::vector<size_t>{4096, 4096, 12028 - 8192}));
        releasestream(out.file);
        setdefaultsize(4);
    }
}

// A block that goes out in part and then fails: the next attempt sends
// only the rest, through emitsample, emitsamples or the drain.
TEST_F(SampleOutput, PartOfABlockIsNeverSentTwice)
{
    enum class Next { Sample, Samples, Drain };
    const struct {
        const char *name;
        std::deque<faults::Action> plan;
        int failures; // calls that find the block full and fail
        int result;   // what each of them returns
        Next next;
    } cases[] = {
        {"then emitsample", {faults::limit(1000), faults::failwith(EIO)}, 1, -1, Next::Sample},
        {"then emitsamples", {faults::limit(3), faults::failwith(ENOSPC)}, 1, -1, Next::Samples},
        {"then the drain", {faults::limit(4095), faults::limit(0)}, 1, 0, Next::Drain},
        {"twice in part",
         {faults::limit(10), faults::failwith(EIO), faults::limit(10), faults::failwith(EIO)},
         2,
         -1,
         Next::Sample},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        faults::watchonly(fileno(out.file), c.plan);
        const std::vector<float> samples = ramp(1030);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(emitsample(&samples[static_cast<size_t>(i)], out.file), 4);
        for (int i = 0; i < c.failures; ++i)
            EXPECT_EQ(emitsample(&samples[1024], out.file), c.result);
        std::vector<float> stored(samples.begin(), samples.begin() + 1024);
        switch (c.next) {
        case Next::Sample:
            for (size_t i = 1024; i < samples.size(); ++i)
                ASSERT_EQ(emitsample(&samples[i], out.file), 4);
            stored = samples;
            break;
        case Next::Samples:
            ASSERT_EQ(emitsamples(&samples[1024], 6, out.file), 6);
            stored = samples;
            break;
        case Next::Drain:
            break;
        }
        EXPECT_EQ(flushsamples(out.file), 4);
        EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(stored)));
        releasestream(out.file);
    }
}

// A non-blocking descriptor that is not ready is waited for: the caller
// sees nothing.  A blocking one that says so has timed out (SO_SNDTIMEO):
// that is a failure, reported, and no byte goes out twice.
TEST_F(SampleOutput, WouldBlockIsWaitedForOnlyInNonBlockingMode)
{
    for (const bool nonblocking : {true, false}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        streams::MemFile out;
        if (nonblocking)
            fcntl(fileno(out.file), F_SETFL, fcntl(fileno(out.file), F_GETFL) | O_NONBLOCK);
        faults::watchonly(fileno(out.file), {faults::limit(100), faults::failwith(EAGAIN), faults::limit(1),
                                             faults::failwith(EAGAIN), faults::failwith(EWOULDBLOCK),
                                             faults::limit(5), faults::failwith(EAGAIN)});
        const std::vector<float> samples = ramp(2100);
        const int64_t taken = emitsamples(samples.data(), samples.size(), out.file);
        if (nonblocking) {
            EXPECT_EQ(taken, 2100);
            EXPECT_EQ(flushsamples(out.file), 4);
            EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples)));
        } else {
            EXPECT_LT(taken, 2100);
            EXPECT_EQ(faults::writes().size(), 2u); // no retry after the timeout
            EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples).substr(0, 100)));
        }
    }
}

// Header bytes that wait in the buffer with the first samples count as a
// header: a write of their block that fails before they are out fails the
// stream, or the samples after it would go out without their header.
TEST_F(SampleOutput, FailureBeforeAShortHeaderIsOutFailsTheStream)
{
    const std::string header("HEAD\0\0TAIL\0\0", 12);
    const struct {
        const char *name;
        int samples;
        std::deque<faults::Action> plan;
        size_t arrived;
        bool failed;
    } cases[] = {
        {"first block, header in part", 1100, {faults::limit(7), faults::failwith(EIO)}, 7, true},
        {"first block, header out", 1100, {faults::limit(12), faults::failwith(EIO)}, 12, false},
        {"drain, header in part", 5, {faults::limit(3), faults::failwith(EIO)}, 3, true},
        {"drain, nothing out", 5, {faults::failwith(ENOSPC)}, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        faults::watchonly(fileno(out.file), c.plan);
        appendproperty(out.file, "HEAD", "");
        appendproperty(out.file, "TAIL", "");
        const std::vector<float> samples = ramp(c.samples);
        int64_t taken = emitsamples(samples.data(), samples.size(), out.file);
        if (taken == c.samples) {
            EXPECT_LT(flushsamples(out.file), 0);
        }
        EXPECT_TRUE(streams::samebytes(out.contents(), (header + asbytes(samples)).substr(0, c.arrived)));
        const float x = 9.0f;
        if (c.failed) {
            EXPECT_EQ(emitsample(&x, out.file), -1);
            EXPECT_EQ(flushsamples(out.file), -1);
            EXPECT_EQ(out.contents().size(), c.arrived);
        } else {
            // Only samples were left: the block goes out whole on the next try.
            ASSERT_EQ(taken, 1024 - 3);
            EXPECT_EQ(
                emitsamples(samples.data() + taken, samples.size() - static_cast<size_t>(taken), out.file),
                c.samples - taken);
            EXPECT_EQ(flushsamples(out.file), 4);
            EXPECT_TRUE(streams::samebytes(out.contents(), header + asbytes(samples)));
        }
        releasestream(out.file);
    }
}

// A failed drain after the header went out loses the samples it held, as
// before; the stream goes on.
TEST_F(SampleOutput, FailedDrainAfterTheHeaderLetsTheStreamGoOn)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    appendproperty(out.file, "HEAD", "");
    appendproperty(out.file, "TAIL", "");
    const std::vector<float> samples = ramp(1100);
    ASSERT_EQ(emitsamples(samples.data(), samples.size(), out.file), 1100);
    faults::planwrites({faults::failwith(EIO)});
    EXPECT_EQ(flushsamples(out.file), -1);
    const float x = 5.0f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 4);
    const std::string header("HEAD\0\0TAIL\0\0", 12);
    EXPECT_TRUE(
        streams::samebytes(out.contents(), (header + asbytes(samples)).substr(0, 4096) + floatbytes({5.0f})));
}

// emitsamples gives the bytes and the write(2) sizes of emitsample called
// once per sample.
TEST_F(SampleOutput, EmitsamplesWritesAsEmitsampleDoes)
{
    for (const int n : {0, 1, 1023, 1024, 1025, 2048, 4096 + 3}) {
        SCOPED_TRACE(n);
        const std::vector<float> samples = ramp(n);
        std::string bytes[2];
        std::vector<size_t> sizes[2];
        for (int bulk = 0; bulk < 2; ++bulk) {
            streams::MemFile out;
            faults::watchonly(fileno(out.file));
            if (bulk) {
                EXPECT_EQ(emitsamples(samples.data(), samples.size(), out.file), n);
            } else {
                for (const float &s : samples)
                    ASSERT_EQ(emitsample(&s, out.file), 4);
            }
            flushsamples(out.file);
            bytes[bulk] = out.contents();
            sizes[bulk] = faults::writesizes();
            releasestream(out.file);
        }
        EXPECT_TRUE(streams::samebytes(bytes[1], asbytes(samples)));
        EXPECT_TRUE(streams::samebytes(bytes[1], bytes[0]));
        EXPECT_EQ(sizes[1], sizes[0]);
    }
    // In pieces that straddle the blocks, too.
    streams::MemFile out;
    faults::watchonly(fileno(out.file));
    const std::vector<float> samples = ramp(5000);
    for (size_t at = 0; at < samples.size(); at += 777)
        ASSERT_EQ(emitsamples(&samples[at], std::min<size_t>(777, samples.size() - at), out.file),
                  static_cast<int64_t>(std::min<size_t>(777, samples.size() - at)));
    flushsamples(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples)));
    EXPECT_EQ(faults::writesizes(), (std::vector<size_t>{4096, 4096, 4096, 4096, 3616}));
}

// Exactly one block into an empty buffer is held, as 1024 emitsample
// calls hold it, until the next sample or the drain: the same bytes and
// the same write(2) sizes at every point.
TEST_F(SampleOutput, OneBlockIsHeldUntilTheNextSampleOrTheDrain)
{
    const std::vector<float> block = ramp(1024);
    const float next = 99.0f;
    for (const bool drain : {false, true}) {
        SCOPED_TRACE(drain ? "then the drain" : "then a sample");
        std::string seen[2][2];
        std::vector<size_t> sizes[2];
        for (int bulk = 0; bulk < 2; ++bulk) {
            streams::MemFile out;
            faults::watchonly(fileno(out.file));
            if (bulk) {
                ASSERT_EQ(emitsamples(block.data(), block.size(), out.file), 1024);
            } else {
                for (const float &v : block)
                    ASSERT_EQ(emitsample(&v, out.file), 4);
            }
            seen[bulk][0] = out.contents();
            if (drain)
                flushsamples(out.file);
            else
                ASSERT_EQ(emitsample(&next, out.file), 4);
            seen[bulk][1] = out.contents();
            sizes[bulk] = faults::writesizes();
        }
        EXPECT_EQ(seen[1][0], "") << "the block went out before it had to";
        EXPECT_EQ(seen[1][0], seen[0][0]);
        EXPECT_TRUE(streams::samebytes(seen[1][1], asbytes(block)));
        EXPECT_TRUE(streams::samebytes(seen[1][1], seen[0][1]));
        EXPECT_EQ(sizes[1], sizes[0]);
        EXPECT_EQ(sizes[1], std::vector<size_t>{4096});
    }
}

// A slot attached by attachbuffer and then read is an input slot: it
// refuses samples to write.
TEST_F(SampleOutput, AttachedThenReadRefusesSamples)
{
    streams::Pipe input;
    input.send(floatbytes({1.0f, 2.0f}));
    ASSERT_EQ(attachbuffer(input.in), 0);
    float sample = 0;
    ASSERT_EQ(nextsample(&sample, input.in), 4);
    const float x = 3.0f;
    EXPECT_EQ(emitsample(&x, input.in), -1);
    EXPECT_EQ(nextsample(&sample, input.in), 4);
    EXPECT_EQ(sample, 2.0f);
}

// A failing block: emitsamples reports how many it took, and a call with
// the rest neither loses nor doubles a sample.
TEST_F(SampleOutput, EmitsamplesReportsWhatItTook)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    const std::vector<float> samples = ramp(3000);
    faults::planwrites({faults::Action{faults::Action::Pass}, faults::limit(50), faults::failwith(EIO)});
    EXPECT_EQ(emitsamples(samples.data(), samples.size(), out.file), 2048);
    EXPECT_EQ(emitsamples(samples.data() + 2048, 952, out.file), 952);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), asbytes(samples)));
    EXPECT_EQ(emitsamples(nullptr, 1, out.file), -1);
    EXPECT_EQ(emitsamples(nullptr, 0, out.file), 0);
}

// Header bytes after samples would land in the cells or behind the
// samples of the same block, or after a drain in the middle of the
// stream: refused until the slot is released.
TEST_F(SampleOutput, NoHeaderBytesAfterSamples)
{
    const std::string header(32, 'h');
    for (const int n : {1, 1017, 2050}) {
        SCOPED_TRACE(n);
        streams::MemFile out;
        for (size_t i = 0; i < header.size(); ++i)
            ASSERT_EQ(emitbyte(header[i], out.file), 1);
        const std::vector<float> samples = ramp(n);
        ASSERT_EQ(emitsamples(samples.data(), samples.size(), out.file), n);
        appendproperty(out.file, "HEAD", "");
        appendproperty(out.file, "TAIL", "");
        const Property pair{const_cast<char *>("N"), const_cast<char *>("v"), nullptr, nullptr};
        EXPECT_EQ(emitbyte('X', out.file), -1);
        EXPECT_EQ(emitbyte(PAD_BYTE, out.file), -1);
        EXPECT_EQ(emitproperty(&pair, out.file), -1);
        EXPECT_EQ(emitheader(out.file), -1);
        EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
        EXPECT_EQ(flushsamples(out.file), 4);
        EXPECT_TRUE(streams::samebytes(out.contents(), header + asbytes(samples)));
        // Drained, the stream still refuses them, and the pending list.
        EXPECT_EQ(emitbyte('Y', out.file), -1);
        EXPECT_EQ(emitproperty(&pair, out.file), -1);
        EXPECT_EQ(emitheader(out.file), -1);
        EXPECT_TRUE(streams::samebytes(out.contents(), header + asbytes(samples)));
        // Released, the descriptor starts a new stream.
        releasestream(out.file);
        EXPECT_EQ(emitbyte('Y', out.file), 1);
        EXPECT_EQ(flushsamples(out.file), 4);
        EXPECT_TRUE(streams::samebytes(out.contents(), header + asbytes(samples) + "Y"));
        releasestream(out.file);
    }
}

// A header stored byte by byte without its pad: the first sample starts
// on the next 4-byte boundary instead of over the last header bytes.
TEST_F(SampleOutput, FirstSampleFollowsAnUnpaddedHeader)
{
    for (const int bytes : {1, 5, 4095}) {
        SCOPED_TRACE(bytes);
        streams::MemFile out;
        for (int i = 0; i < bytes; ++i)
            ASSERT_EQ(emitbyte('h', out.file), 1);
        const float x = 2.0f;
        EXPECT_EQ(emitsample(&x, out.file), 4);
        EXPECT_EQ(flushsamples(out.file), 4);
        const size_t padded = (static_cast<size_t>(bytes) + 3) / 4 * 4;
        EXPECT_EQ(out.contents(), std::string(static_cast<size_t>(bytes), 'h') +
                                      std::string(padded - static_cast<size_t>(bytes), '\0') +
                                      floatbytes({2.0f}));
        releasestream(out.file);
    }
}

// A slot outlives its descriptor until it is released: what was buffered
// for a file closed without a flush is discarded, and the next file on the
// descriptor starts from nothing.
TEST_F(SampleOutput, ReleasedSlotsForgetEverything)
{
    auto first = std::make_unique<streams::MemFile>();
    const int fd = fileno(first->file);
    const float x = 7.0f;
    appendproperty(first->file, "HEAD", "old");
    appendproperty(first->file, "TAIL", "");
    ASSERT_EQ(emitsample(&x, first->file), 4);
    EXPECT_EQ(releasestream(first->file), 0);
    const StreamSlot zero{};
    EXPECT_EQ(std::memcmp(&streamtable[fd], &zero, sizeof zero), 0);
    first.reset();

    streams::MemFile second;
    ASSERT_EQ(fileno(second.file), fd);
    EXPECT_EQ(findproperty(second.file, "HEAD"), nullptr);
    const float y = 8.0f;
    EXPECT_EQ(emitsample(&y, second.file), 4);
    EXPECT_EQ(flushsamples(second.file), 4);
    EXPECT_TRUE(streams::samebytes(second.contents(), floatbytes({8.0f})));
    EXPECT_EQ(releasestream(nullptr), -1);
}

// A buffer serves one direction: output calls on a stream being read, and
// input calls on one being written, are refused and change nothing.
TEST_F(SampleOutput, OneDirectionPerBuffer)
{
    streams::Pipe input;
    input.send(floatbytes({1.0f, 2.0f}));
    input.closeout();
    float got = 0.0f;
    ASSERT_EQ(nextsample(&got, input.in), 4);
    const float x = 3.0f;
    EXPECT_EQ(emitsample(&x, input.in), -1);
    EXPECT_EQ(emitsamples(&x, 1, input.in), -1);
    EXPECT_EQ(emitbyte('a', input.in), -1);
    EXPECT_EQ(drainstream(input.in), -1);
    EXPECT_EQ(prepareoutput(input.in), -1);
    ASSERT_EQ(nextsample(&got, input.in), 4);
    EXPECT_EQ(got, 2.0f);

    streams::MemFile out;
    ASSERT_EQ(emitsample(&x, out.file), 4);
    unsigned char byte;
    EXPECT_EQ(nextsample(&got, out.file), -1);
    EXPECT_EQ(readsamples(&got, 1, out.file), -1);
    EXPECT_EQ(nextbyte(&byte, out.file), -1);
    EXPECT_EQ(loadheader(out.file), nullptr);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({3.0f})));
}

// Descriptors without a slot: a null stream, a stream without a
// descriptor, and descriptors past the table.  Nothing may touch a slot.
TEST_F(SampleOutput, StreamsWithoutASlotAreRefused)
{
    char memory[16];
    FILE *nofd = fmemopen(memory, sizeof memory, "w");
    ASSERT_NE(nofd, nullptr);
    ASSERT_LT(fileno(nofd), 0);
    streams::MemFile base;
    const int high = dup2(fileno(base.file), MAX_STREAMS + 44);
    ASSERT_EQ(high, MAX_STREAMS + 44);
    FILE *beyond = fdopen(high, "w");
    ASSERT_NE(beyond, nullptr);
    streams::MemFile ok;

    const float x = 1.0f;
    unsigned char byte = 0;
    for (FILE *s : {static_cast<FILE *>(nullptr), nofd, beyond}) {
        EXPECT_EQ(emitsample(&x, s), -1);
        EXPECT_EQ(flushsamples(s), -1);
        EXPECT_EQ(endsamples(s), -1);
        EXPECT_EQ(drainstream(s), -1);
        EXPECT_EQ(prepareoutput(s), -1);
        EXPECT_EQ(attachbuffer(s), -1);
        EXPECT_EQ(appendproperty(s, "HEAD", ""), -1);
        EXPECT_EQ(emitheader(s), -1);
        EXPECT_EQ(emitbyte('a', s), -1);
        EXPECT_EQ(loadheader(s), nullptr);
        EXPECT_EQ(loadproperties(s), -1);
        EXPECT_EQ(loadproperty(s), -1);
        EXPECT_EQ(nextbyte(&byte, s), -1);
        EXPECT_EQ(findproperty(s, "HEAD"), nullptr);
        EXPECT_EQ(propertyvalue(s, "HEAD"), nullptr);
        EXPECT_EQ(copyheader(s, ok.file), -1);
        EXPECT_EQ(copyheader(ok.file, s), -1);
        adoptsamplesize(s, 2);
    }
    Property head{const_cast<char *>("HEAD"), const_cast<char *>(""), nullptr, nullptr};
    EXPECT_EQ(emitproperty(&head, beyond), -1);
    EXPECT_EQ(installheader(&head, beyond), -1);
    for (int fd = 0; fd < MAX_STREAMS; ++fd) {
        const StreamSlot &slot = streamtable[fd];
        EXPECT_TRUE(slot.buffer == nullptr && slot.ready == 0 && slot.properties == nullptr &&
                    slot.headerstate == HEADER_NONE)
            << "slot " << fd;
    }
    fclose(beyond);
    fclose(nofd);
}

} // namespace
