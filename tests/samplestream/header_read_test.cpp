// Reading headers: the pairs and the first sample, inputs without a header,
// reads split anywhere, errors, and headers that are not whole.
#include "headertests.hpp"

namespace
{

using namespace headertests;

TEST_F(Header, ReadingFindsThePairsAndTheFirstSample)
{
    for (const Worked &c : worked()) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        const int fd = fileno(input.in);
        const std::string samples(8, 's');
        input.send(c.encoded + samples);
        input.closeout();
        const Property *list = loadheader(input.in);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(listof(list), c.pairs);
        const StreamSlot &slot = streamtable[fd];
        EXPECT_EQ(slot.headerstate, HEADER_DONE);
        EXPECT_EQ(slot.samplesize, c.samplesize);
        EXPECT_EQ(slot.samplepos, c.samplepos);
        EXPECT_EQ(slot.fill, static_cast<int>((c.encoded.size() + samples.size()) / c.samplesize));
    }
}

TEST_F(Header, LoadPropertiesCountsPairsBeforeTail)
{
    for (const Worked &c : worked()) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        input.send(c.encoded);
        input.closeout();
        attachbuffer(input.in);
        EXPECT_EQ(loadproperties(input.in), c.count);
    }
}

// Inputs that carry no header: none, the default sample size, and fill
// counting the whole samples of the block read.
TEST_F(Header, HeaderlessInputs)
{
    const struct {
        const char *name;
        std::string input;
        int16_t fill;
        Pairs left;
        int8_t state;
    } cases[] = {
        {"samples", std::string(4096, 'a'), 1024, {}, HEADER_NONE},
        {"one byte short", std::string(4095, 'a'), 1023, {}, HEADER_NONE},
        {"empty", "", 0, {}, HEADER_NONE},
        {"HEAD without NUL", "HEADER and more", 3, {}, HEADER_NONE},
        {"HEAD pair only", bytes("HEAD\0x\0", 7), 0, {{"HEAD", "x"}}, HEADER_PENDING},
        {"four bytes", "HEAD", 1, {}, HEADER_NONE},
        {"three bytes", "HEA", 0, {}, HEADER_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        const int fd = fileno(input.in);
        input.send(c.input);
        input.closeout();
        EXPECT_EQ(loadheader(input.in), nullptr);
        const StreamSlot &slot = streamtable[fd];
        EXPECT_EQ(slot.headerstate, c.state);
        EXPECT_EQ(slot.samplesize, 4);
        EXPECT_EQ(slot.fill, c.fill);
        EXPECT_EQ(listof(slot.properties), c.left);
        if (c.left.empty()) {
            EXPECT_EQ(slot.bytepos, 0);
            EXPECT_EQ(slot.samplepos, 0);
        }
    }
}

// A first read shorter than "HEAD" and its NUL reads on before deciding,
// and a header that arrives a byte at a time is still recognised.
TEST_F(Header, ShortReadsStillFindTheHeader)
{
    for (const size_t cap : {1u, 2u, 3u, 4u, 7u}) {
        SCOPED_TRACE(cap);
        streams::Pipe input;
        const int fd = fileno(input.in);
        const Worked &c = worked()[0];
        input.send(c.encoded + floatbytes({1.0f}));
        input.closeout();
        faults::reset();
        faults::watch(fd);
        faults::capreads(cap);
        ASSERT_NE(loadheader(input.in), nullptr);
        EXPECT_EQ(listof(streamtable[fd].properties), c.pairs);
    }
}

TEST_F(Header, InterruptedReadIsRetried)
{
    streams::Pipe input;
    const int fd = fileno(input.in);
    input.send(worked()[1].encoded);
    input.closeout();
    faults::watch(fd);
    faults::planreads({faults::failwith(EINTR), faults::limit(2), faults::failwith(EINTR)});
    EXPECT_NE(loadheader(input.in), nullptr);
}

TEST_F(Header, ReadErrorInsideAHeaderIsHeaderless)
{
    streams::Pipe input;
    const int fd = fileno(input.in);
    input.send(bytes("HEAD\0\0FORMAT\0FLOATSAM\0", 22));
    faults::watch(fd);
    faults::planreads({faults::Action{faults::Action::Pass}, faults::failwith(EIO)});
    EXPECT_EQ(loadheader(input.in), nullptr);
    EXPECT_EQ(streamtable[fd].fill, 0); // -1 in whole samples
    EXPECT_EQ(listof(streamtable[fd].properties), (Pairs{{"HEAD", ""}, {"FORMAT", "FLOATSAM"}}));
    EXPECT_EQ(streamtable[fd].headerstate, HEADER_PENDING);
}

TEST_F(Header, LoadheaderAfterAHeaderReturnsTheListWithoutReading)
{
    streams::Pipe input;
    input.send(worked()[0].encoded + "more");
    const Property *first = loadheader(input.in);
    ASSERT_NE(first, nullptr);
    faults::watch(fileno(input.in));
    faults::planreads({faults::failwith(EIO)});
    EXPECT_EQ(loadheader(input.in), first);
    EXPECT_EQ(streamtable[fileno(input.in)].samplepos, 8);
}

// The next sample after a size is adopted starts at the first multiple
// of that size from the start of the input.
TEST_F(Header, AdoptedSizeStartsAtTheNextWholeSample)
{
    streams::Pipe input;
    input.send("abcdefghij");
    input.closeout();
    ASSERT_EQ(attachbuffer(input.in), 0);
    const StreamSlot &slot = streamtable[fileno(input.in)];
    unsigned char byte = 0;
    for (const char expected : {'a', 'b', 'c'}) {
        ASSERT_EQ(nextbyte(&byte, input.in), 4);
        EXPECT_EQ(byte, expected);
    }
    adoptsamplesize(input.in, 2);
    EXPECT_EQ(slot.samplesize, 2);
    EXPECT_EQ(slot.capacity, 2048);
    EXPECT_EQ(nextbyte(&byte, input.in), 2);
    EXPECT_EQ(byte, 'e');
    adoptsamplesize(input.in, 4);
    EXPECT_EQ(slot.capacity, 1024);
    EXPECT_EQ(nextbyte(&byte, input.in), 4);
    EXPECT_EQ(byte, 'i');
    adoptsamplesize(input.in, 3); // does not divide the block: ignored
    EXPECT_EQ(slot.samplesize, 4);
}

// Once loadheader found no header, a second call (copyheader's, say) must
// change nothing: the samples start where the first call left them.
TEST_F(Header, NoHeaderStaysNoHeader)
{
    const std::string samples = floatrun(2000);
    const std::string toolong = "HEAD" + std::string(1, '\0') + std::string(1025, 'v');
    const struct {
        const char *name;
        std::string input;
        size_t from; // the first byte the sample readers deliver
        Pairs left;
    } cases[] = {
        {"bare samples", samples, 0, {}},
        {"HEAD without NUL", "HEAD" + samples, 0, {}},
        {"no TAIL", bytes("HEAD\0x\0", 7), 7, {{"HEAD", "x"}}},
        {"symbol too long", toolong + "vvvv" + samples, toolong.size(), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        streams::MemFile out;
        input.send(c.input);
        input.closeout();
        const StreamSlot &slot = streamtable[fileno(input.in)];
        streams::MemFile err;
        {
            streams::Redirect toerr(2, fileno(err.file));
            EXPECT_EQ(loadheader(input.in), nullptr);
            const StreamSlot first = slot;
            EXPECT_EQ(loadheader(input.in), nullptr);
            EXPECT_EQ(copyheader(input.in, out.file), 0);
            EXPECT_EQ(std::memcmp(&first, &slot, sizeof first), 0);
        }
        EXPECT_EQ(listof(slot.properties), c.left);
        EXPECT_EQ(streamtable[fileno(out.file)].ready, 0);
        EXPECT_TRUE(streams::samebytes(readall(input.in), c.input.substr(c.from)));
    }
}

// A first read that brought nothing (the end of the input, or an error)
// settles it too: a later call does not read, and what comes after an
// error is samples, even when it looks like a header.
TEST_F(Header, NothingReadStaysHeaderless)
{
    const std::string later = worked()[1].encoded;
    for (const faults::Action first : {faults::limit(0), faults::failwith(EIO)}) {
        SCOPED_TRACE(first.kind);
        streams::Pipe input;
        input.send(later);
        input.closeout();
        faults::reset();
        faults::watch(fileno(input.in));
        faults::planreads({first});
        EXPECT_EQ(loadheader(input.in), nullptr);
        EXPECT_EQ(loadheader(input.in), nullptr);
        // After a read error the bytes are samples; after the end (as a
        // terminal's Ctrl-D gives it) there are none.
        const bool ended = first.kind == faults::Action::Limit;
        EXPECT_TRUE(streams::samebytes(readall(input.in), ended ? "" : later));
        EXPECT_EQ(streamtable[fileno(input.in)].properties, nullptr);
    }
}

// A read error inside a header: the bytes read stay consumed, and the
// samples start with the bytes that come next.
TEST_F(Header, SamplesAfterAReadErrorInAHeader)
{
    streams::Pipe input;
    input.send(bytes("HEAD\0\0FORMAT\0FLOATSAM\0", 22));
    faults::watch(fileno(input.in));
    faults::planreads({faults::Action{faults::Action::Pass}, faults::failwith(EIO)});
    EXPECT_EQ(loadheader(input.in), nullptr);
    EXPECT_EQ(loadheader(input.in), nullptr);
    input.send(floatbytes({1.5f, 2.5f}));
    input.closeout();
    EXPECT_TRUE(streams::samebytes(readall(input.in), floatbytes({1.5f, 2.5f})));
}

// The same input gives the same pairs and the same samples, however the
// reads split it.
TEST_F(Header, ReadSplitsChangeNothing)
{
    const std::string samples = floatrun(3000);
    for (const Worked &c : worked()) {
        if (c.samplesize != 4)
            continue;
        for (const size_t cap : {1u, 3u, 5u, 7u, 44u, 45u, 46u, 47u, 4097u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(cap));
            streams::Pipe input;
            input.send(c.encoded + samples);
            input.closeout();
            faults::reset();
            faults::watch(fileno(input.in));
            faults::capreads(cap);
            const Property *list = loadheader(input.in);
            EXPECT_EQ(listof(list), c.pairs);
            EXPECT_TRUE(streams::samebytes(readall(input.in), samples));
        }
    }
}

// However the reads split a header, after loadheader the record's cells
// samplepos to fill - 1 hold exactly the whole samples held after it.
TEST_F(Header, RecordAfterAHeaderReadInPieces)
{
    // 30 bytes of pairs, 2 of pad.
    const std::string header = bytes("HEAD\0\0FORMAT\0FLOATSAM\0TAIL\0ab\0\0\0", 32);
    const std::vector<float> values = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    const std::string samples = floatbytes({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    for (const size_t first : {5u, 17u, 29u, 30u, 31u, 32u, 33u, 40u}) {
        SCOPED_TRACE("first read of " + std::to_string(first) + " bytes");
        streams::Pipe input;
        const int fd = fileno(input.in);
        input.send(header + samples);
        input.closeout();
        faults::watchonly(fd);
        faults::planreads({faults::limit(first)});
        ASSERT_NE(loadheader(input.in), nullptr);
        const StreamSlot &slot = streamtable[fd];
        ASSERT_LE(slot.samplepos, slot.fill);
        const int held = slot.fill - slot.samplepos;
        ASSERT_LE(held, 6);
        for (int k = 0; k < held; ++k) {
            float cell;
            std::memcpy(&cell, slot.buffer + 4 * (slot.samplepos + k), 4);
            EXPECT_EQ(cell, values[static_cast<size_t>(k)]) << "cell " << slot.samplepos + k;
        }
        float sample = 0;
        EXPECT_EQ(nextsample(&sample, input.in), 4);
        EXPECT_EQ(sample, 1.0f);
    }
}

// An input that begins a header and does not finish it: the bytes the
// reader took stay taken, brokenheader says how many, and a headerless
// input or a whole header says 0.  While the buffer holds them all and
// nothing was read since, unreadheader hands them back.
TEST_F(Header, BrokenHeadersAreToldApart)
{
    const std::string zeros(3000000, '\0');
    const std::string whole = worked()[0].encoded;
    const struct {
        const char *name;
        std::string input;
        size_t cap;      // bytes per read (0: as they come)
        int64_t broken;  // what brokenheader says
        bool handedback; // unreadheader succeeds
        std::string message;
    } cases[] = {
        {"cut short after a pair", bytes("HEAD\0abc\0rest", 13), 0, 13, true, ""},
        {"cut short, read a byte at a time", bytes("HEAD\0abc\0rest", 13), 1, 13, true, ""},
        {"cut inside a value", whole.substr(0, 12), 0, 12, true, ""},
        {"no TAIL, zeros", bytes("HEAD\0", 5) + zeros, 0, MAX_HEADER + 1, false, "header too long\n"},
        {"a symbol too long", bytes("HEAD\0", 5) + std::string(MAX_SYMBOL, 'v') + "rest", 0,
         5 + MAX_SYMBOL + 1, true, "symbol too long: " + std::string(MAX_SYMBOL, 'v') + "\n"},
        {"whole header", whole + "ssss", 0, 0, false, ""},
        {"no header", "samples", 0, 0, false, ""},
        {"HEAD without NUL", "HEADER..", 0, 0, false, ""},
        {"empty", "", 0, 0, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Readback input(c.input);
        const int fd = fileno(input.file.file);
        faults::watchonly(fd);
        faults::capreads(c.cap);
        streams::MemFile err;
        const Property *list;
        {
            streams::Redirect toerr(2, fileno(err.file));
            list = loadheader(input.file.file);
        }
        EXPECT_EQ(list != nullptr, c.broken == 0 && c.name == std::string("whole header"));
        EXPECT_TRUE(streams::samebytes(err.contents(), c.message));
        EXPECT_EQ(brokenheader(input.file.file), c.broken);
        EXPECT_EQ(unreadheader(input.file.file), c.handedback ? 0 : -1);
        EXPECT_EQ(brokenheader(input.file.file), c.handedback ? 0 : c.broken);
        // The bytes after what the reader took, or every byte once handed
        // back: as bytes, and as whole samples from the first of them.
        std::string rest;
        unsigned char byte;
        while (nextbyte(&byte, input.file.file) > 0)
            rest += static_cast<char>(byte);
        const size_t from = c.handedback || list != nullptr ? 0 : static_cast<size_t>(c.broken);
        EXPECT_TRUE(streams::samebytes(rest, list != nullptr ? "ssss" : c.input.substr(from)));
        faults::reset();
        releasestream(input.file.file);
    }
    // Handed back, the bytes are read as samples from the input's first.
    Readback input(bytes("HEAD\0abc\0", 9) + "xyz");
    EXPECT_EQ(loadheader(input.file.file), nullptr);
    ASSERT_EQ(unreadheader(input.file.file), 0);
    float got[4];
    EXPECT_EQ(readsamples(got, 4, input.file.file), 3);
    EXPECT_TRUE(streams::samebytes(std::string(reinterpret_cast<const char *>(got), 12),
                                   bytes("HEAD\0abc\0xyz", 12)));
    // Nothing more to hand back; the end of the input changes nothing; a
    // sample delivered after the header reader keeps the bytes taken.
    EXPECT_EQ(unreadheader(input.file.file), -1);
    Readback ended(bytes("HEAD\0abc\0", 9) + "xy");
    EXPECT_EQ(loadheader(ended.file.file), nullptr);
    EXPECT_EQ(nextsample(got, ended.file.file), 0);
    EXPECT_EQ(unreadheader(ended.file.file), 0);
    Readback read(bytes("HEAD\0", 5) + std::string(MAX_SYMBOL + 1, 'v') + "abcd");
    {
        streams::MemFile err;
        streams::Redirect toerr(2, fileno(err.file));
        EXPECT_EQ(loadheader(read.file.file), nullptr);
    }
    EXPECT_EQ(nextsample(got, read.file.file), 4);
    EXPECT_EQ(unreadheader(read.file.file), -1);
    EXPECT_EQ(brokenheader(read.file.file), 5 + MAX_SYMBOL + 1);
}

// However the writer split it, a broken header of at most BUFFER_BYTES
// bytes comes back whole: the reads go after the bytes taken while they
// fit.  One byte more and it cannot (the next read had to replace bytes).
TEST_F(Header, BrokenHeadersComeBackHoweverSplit)
{
    std::string pairs = bytes("HEAD\0\0", 6);
    while (pairs.size() + 8 <= BUFFER_BYTES)
        pairs += bytes("NAME\0va\0", 8);
    const std::string full = pairs + std::string(BUFFER_BYTES - pairs.size(), 'v'); // a value, unended
    const struct {
        const char *name;
        std::string input;
        bool fits;
    } cases[] = {
        {"cut after a pair", bytes("HEAD\0abc\0rest", 13), true},
        {"cut inside a value", worked()[0].encoded.substr(0, 12), true},
        {"a symbol too long", bytes("HEAD\0", 5) + std::string(MAX_SYMBOL, 'v') + "rest", true},
        {"BUFFER_BYTES of pairs, no TAIL", full, true},
        {"a byte more", full + "v", false},
    };
    unsigned seed = 12345;
    for (const auto &c : cases) {
        for (const char *split : {"in one piece", "a byte at a time", "in random pieces"}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << split);
            std::deque<faults::Action> plan;
            for (size_t at = 0; at < c.input.size() + 1;) {
                const size_t n = split[3] == 'o'   ? c.input.size() + 1
                                 : split[2] == 'b' ? 1
                                                   : 1 + (seed = seed * 1103515245u + 12345u) % 300;
                plan.push_back(faults::limit(n));
                at += n;
            }
            streams::Pipe pipe;
            pipe.send(c.input);
            pipe.closeout();
            faults::watchonly(fileno(pipe.in));
            faults::planreads(plan);
            streams::MemFile err;
            {
                streams::Redirect toerr(2, fileno(err.file));
                EXPECT_EQ(loadheader(pipe.in), nullptr);
            }
            EXPECT_GT(brokenheader(pipe.in), 0);
            ASSERT_EQ(unreadheader(pipe.in), c.fits ? 0 : -1);
            std::string back;
            unsigned char byte;
            while (nextbyte(&byte, pipe.in) > 0)
                back += static_cast<char>(byte);
            const size_t from = c.fits ? 0 : static_cast<size_t>(brokenheader(pipe.in));
            EXPECT_TRUE(streams::samebytes(back, c.input.substr(from)));
            faults::reset();
            releasestream(pipe.in);
        }
    }
}

// A header stands only at the start: once a sample was read, loadheader
// returns null and the bytes that follow are samples, even when they
// spell a header.
TEST_F(Header, NoHeaderInTheMiddleOfAStream)
{
    streams::Pipe input;
    const std::string later = bytes("HEAD\0\0TAIL\0\0", 12);
    input.send(floatbytes({9.0f}) + later);
    input.closeout();
    float sample = 0;
    ASSERT_EQ(nextsample(&sample, input.in), 4);
    EXPECT_EQ(loadheader(input.in), nullptr);
    std::string rest;
    while (nextsample(&sample, input.in) == 4)
        rest.append(reinterpret_cast<const char *>(&sample), 4);
    EXPECT_TRUE(streams::samebytes(rest, later));
    EXPECT_EQ(streamtable[fileno(input.in)].properties, nullptr);
}

} // namespace
