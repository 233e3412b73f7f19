// Stream headers: byte format, reading, writing, copying and hand-off.
#include "faults.hpp"
#include "format.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using streams::floatbytes;
using Pairs = std::vector<std::pair<std::string, std::string>>;

using Header = streams::FreshLibrary;

std::string bytes(const char *s, size_t n)
{
    return {s, n};
}

Pairs listof(const Property *node)
{
    Pairs pairs;
    for (; node != nullptr; node = node->next)
        pairs.emplace_back(node->name, node->value);
    return pairs;
}

void appendall(FILE *stream, const Pairs &pairs)
{
    for (const auto &[name, value] : pairs)
        ASSERT_EQ(appendproperty(stream, name.c_str(), value.c_str()), 0);
}

// The worked headers: pairs, their bytes with padding, the sample size
// and the sample cursor after the header, and the pairs before "TAIL".
struct Worked {
    const char *name;
    Pairs pairs;
    std::string encoded;
    int16_t samplesize;
    int16_t samplepos;
    int count;
};

const std::vector<Worked> &worked()
{
    static const std::vector<Worked> cases = {
        {"floats",
         {{"HEAD", "x"}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}},
         bytes("HEAD\0x\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0\0", 32),
         4,
         8,
         2},
        {"no format", {{"HEAD", ""}, {"TAIL", ""}}, bytes("HEAD\0\0TAIL\0\0", 12), 4, 3, 1},
        {"other format",
         {{"HEAD", ""}, {"FORMAT", "y"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0y\0TAIL\0\0\0", 22),
         2,
         11,
         2},
        {"case matters",
         {{"HEAD", ""}, {"FORMAT", "floatsam"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0floatsam\0TAIL\0\0", 28),
         2,
         14,
         2},
        {"first format decides",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"FORMAT", "x"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0FLOATSAM\0FORMAT\0x\0TAIL\0\0\0\0\0", 40),
         4,
         10,
         3},
        {"0xFF in a value",
         {{"HEAD", "\xff\xff"}, {"TAIL", "\xff"}},
         bytes("HEAD\0\xff\xff\0TAIL\0\xff\0", 15) + '\0',
         4,
         4,
         1},
    };
    return cases;
}

TEST_F(Header, WritingGivesThePaddedBytes)
{
    for (const Worked &c : worked()) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        const int fd = fileno(out.file);
        appendall(out.file, c.pairs);
        EXPECT_EQ(streamtable[fd].headerstate, HEADER_PENDING);
        EXPECT_EQ(emitheader(out.file), 0);
        EXPECT_EQ(streamtable[fd].headerstate, HEADER_DONE);
        EXPECT_EQ(streamtable[fd].samplepos, c.samplepos);
        EXPECT_EQ(streamtable[fd].samplesize, c.samplesize);
        drainstream(out.file);
        EXPECT_TRUE(streams::samebytes(out.contents(), c.encoded));
    }
}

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

// Symbols of 1023 bytes are read; one of 1024 bytes is reported with
// exactly the bytes held, and the input is taken as headerless.
TEST_F(Header, SymbolLengthLimit)
{
    const std::string fits(1023, 'n');
    const std::string toolong(1024, 'v');
    const struct {
        const char *name;
        Pairs pairs;
        bool found;
        std::string message;
    } cases[] = {
        {"1023-byte name", {{"HEAD", ""}, {fits, "v"}, {"TAIL", ""}}, true, ""},
        {"1023-byte value", {{"HEAD", fits}, {"TAIL", ""}}, true, ""},
        {"1024-byte value", {{"HEAD", toolong}, {"TAIL", ""}}, false, "symbol too long: " + toolong + "\n"},
        {"1024-byte name",
         {{"HEAD", ""}, {toolong, ""}, {"TAIL", ""}},
         false,
         "symbol too long: " + toolong + "\n"},
        // The input is anyone's: no byte of it may reach a terminal raw.
        // Its 1025 bytes are cut at 1024, as for any other symbol.
        {"bytes that drive a terminal",
         {{"HEAD", "\x1b[2J\\\x01\xff~" + std::string(1017, 'v')}, {"TAIL", ""}},
         false,
         "symbol too long: \\x1b[2J\\\\\\x01\\xff~" + std::string(1016, 'v') + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        input.send(harness::encodepairs(c.pairs));
        input.closeout();
        streams::MemFile err;
        const Property *list;
        {
            streams::Redirect toerr(2, fileno(err.file));
            list = loadheader(input.in);
        }
        EXPECT_EQ(list != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(listof(list), c.pairs);
        }
        EXPECT_TRUE(streams::samebytes(err.contents(), c.message));
    }
}

// A header longer than a block: written as one full block and the rest,
// read back across the block boundary.
TEST_F(Header, HeaderSpanningBlocks)
{
    Pairs pairs{{"HEAD", std::string(1000, 'h')}};
    for (int i = 0; i < 4; ++i)
        pairs.emplace_back("NAME" + std::to_string(i), std::string(1000, static_cast<char>('a' + i)));
    pairs.emplace_back("TAIL", "");
    const std::string encoded = harness::encodepairs(pairs);
    ASSERT_GT(encoded.size(), 4096u);

    streams::MemFile out;
    faults::watch(fileno(out.file));
    appendall(out.file, pairs);
    const float x = 0.5f;
    EXPECT_EQ(emitsample(&x, out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 4);
    const size_t padded = (encoded.size() + 3) / 4 * 4;
    EXPECT_EQ(faults::writesizes(), (std::vector<size_t>{4096, padded - 4096 + 4}));
    const std::string written = out.contents();
    EXPECT_EQ(written, encoded + std::string(padded - encoded.size(), '\0') + floatbytes({0.5f}));

    streams::Pipe input;
    input.send(written);
    input.closeout();
    const Property *list = loadheader(input.in);
    EXPECT_EQ(listof(list), pairs);
    const StreamSlot &slot = streamtable[fileno(input.in)];
    EXPECT_EQ(slot.samplepos * 4, static_cast<int>(padded - 4096));
}

// The pad that fills a block to its last byte makes it full: it goes out.
TEST_F(Header, PadAtTheLastByteOfABlockWritesTheBlock)
{
    streams::MemFile out;
    faults::watch(fileno(out.file));
    for (int i = 0; i < BUFFER_BYTES - 1; ++i)
        ASSERT_EQ(emitbyte('h', out.file), 1);
    EXPECT_TRUE(faults::writes().empty());
    EXPECT_EQ(emitbyte(PAD_BYTE, out.file), 1);
    EXPECT_EQ(faults::writesizes(), std::vector<size_t>{4096});
    EXPECT_TRUE(streams::samebytes(out.contents(), std::string(4095, 'h') + '\0'));
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_EQ(faults::writesizes(), std::vector<size_t>{4096});
}

TEST_F(Header, EmitbyteStoresBytesAndTakesOnlyTheLowBitsAsPad)
{
    streams::MemFile out;
    EXPECT_EQ(emitbyte('a', out.file), 1);
    EXPECT_EQ(emitbyte(0x162, out.file), 1); // low bits 'b'
    EXPECT_EQ(emitbyte(0x1FF, out.file), 1); // a pad request
    EXPECT_EQ(streamtable[fileno(out.file)].bytepos, 4);
    EXPECT_EQ(streamtable[fileno(out.file)].samplepos, 1);
    drainstream(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), bytes("ab\0\0", 4)));
}

TEST_F(Header, FailedBlockWriteFailsTheHeader)
{
    streams::MemFile out;
    const int fd = fileno(out.file);
    faults::watch(fd);
    faults::planwrites({faults::failwith(EIO)});
    const std::string v(1000, 'h');
    appendall(out.file, {{"HEAD", v}, {"A", v}, {"B", v}, {"C", v}, {"D", v}, {"TAIL", ""}});
    EXPECT_EQ(emitheader(out.file), -1);
    EXPECT_EQ(streamtable[fd].headerstate, HEADER_PENDING);
    EXPECT_EQ(streamtable[fd].fill, -1);
    // The block is dropped; the stream stays failed.
    EXPECT_EQ(streamtable[fd].bytepos, 0);
    EXPECT_EQ(streamtable[fd].samplepos, 0);
    const float value = 1.0f;
    EXPECT_EQ(emitsample(&value, out.file), -1);
    EXPECT_EQ(out.contents(), "");
}

TEST_F(Header, SecondEmitheaderWritesNothing)
{
    streams::MemFile out;
    appendall(out.file, worked()[1].pairs);
    EXPECT_EQ(emitheader(out.file), 0);
    EXPECT_EQ(appendproperty(out.file, "LATE", "x"), 0);
    EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_DONE);
    EXPECT_EQ(emitheader(out.file), 0);
    drainstream(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), worked()[1].encoded));
}

TEST_F(Header, EmitheaderNeedsAPendingList)
{
    streams::MemFile out;
    EXPECT_EQ(emitheader(out.file), -1);
    EXPECT_EQ(installheader(nullptr, out.file), -1);
    drainstream(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), ""));
}

// Samples already buffered sit where a late header would be written.
TEST_F(Header, LateHeaderNeverOverwritesSamples)
{
    streams::MemFile out;
    const float a = 1.0f, b = 2.0f;
    emitsample(&a, out.file);
    emitsample(&b, out.file);
    appendall(out.file, worked()[1].pairs);
    EXPECT_EQ(emitheader(out.file), -1);
    EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f, 2.0f})));
}

TEST_F(Header, EmitpropertyWritesEveryByteLiterally)
{
    streams::MemFile out;
    char name[] = "N\xff";
    char value[] = "\xff\xfe";
    const Property prop{name, value, nullptr, nullptr};
    EXPECT_EQ(emitproperty(&prop, out.file), 0);
    const Property noname{nullptr, value, nullptr, nullptr};
    const Property novalue{name, nullptr, nullptr, nullptr};
    EXPECT_EQ(emitproperty(&noname, out.file), -1);
    EXPECT_EQ(emitproperty(&novalue, out.file), -1);
    EXPECT_EQ(emitproperty(nullptr, out.file), -1);
    EXPECT_EQ(emitbyte(PAD_BYTE, out.file), 1); // the stream leaves in whole samples
    drainstream(out.file);
    EXPECT_TRUE(streams::samebytes(out.contents(), bytes("N\xff\0\xff\xfe\0\0\0", 8)));
}

TEST_F(Header, CopyHandsTheHeaderOnByteForByte)
{
    for (const Worked &c : worked()) {
        SCOPED_TRACE(c.name);
        streams::Pipe input;
        streams::MemFile out;
        input.send(c.encoded);
        input.closeout();
        EXPECT_EQ(copyheader(input.in, out.file), 0);
        EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_DONE);
        EXPECT_EQ(listof(streamtable[fileno(out.file)].properties), c.pairs);
        drainstream(out.file);
        EXPECT_TRUE(streams::samebytes(out.contents(), c.encoded));
    }
}

TEST_F(Header, CopyWithoutAHeaderLeavesOutUntouched)
{
    streams::Pipe input;
    streams::MemFile out;
    input.send("plain samples");
    input.closeout();
    EXPECT_EQ(copyheader(input.in, out.file), 0);
    const StreamSlot &slot = streamtable[fileno(out.file)];
    EXPECT_EQ(slot.ready, 0);
    EXPECT_EQ(slot.headerstate, HEADER_NONE);
    EXPECT_EQ(slot.properties, nullptr);
    EXPECT_EQ(copyheader(nullptr, out.file), -1);
    EXPECT_EQ(copyheader(input.in, nullptr), -1);
}

// On one descriptor the copy would walk the list it appends to.
TEST_F(Header, CopyOntoTheSameDescriptorIsRefused)
{
    streams::Pipe input;
    input.send(worked()[0].encoded);
    input.closeout();
    FILE *again = fdopen(fileno(input.in), "r");
    ASSERT_NE(loadheader(input.in), nullptr);
    const StreamSlot before = streamtable[fileno(input.in)];
    EXPECT_EQ(copyheader(input.in, input.in), -1);
    EXPECT_EQ(copyheader(input.in, again), -1);
    const StreamSlot &after = streamtable[fileno(input.in)];
    EXPECT_EQ(listof(after.properties), worked()[0].pairs);
    EXPECT_EQ(after.bytepos, before.bytepos);
    EXPECT_EQ(after.headerstate, HEADER_DONE);
    // Leave the descriptor to input's own handle.
    fclose(again);
    input.in = nullptr;
}

// Installing a stream's own list ends (the walk stops at the list's end as
// it was), and the list it makes has a TAIL before its last pair: no header
// is written from it.
TEST_F(Header, InstallingAStreamsOwnListEnds)
{
    streams::MemFile out;
    appendall(out.file, {{"HEAD", ""}, {"TAIL", ""}});
    EXPECT_EQ(installheader(streamtable[fileno(out.file)].properties, out.file), -1);
    EXPECT_EQ(listof(streamtable[fileno(out.file)].properties),
              (Pairs{{"HEAD", ""}, {"TAIL", ""}, {"HEAD", ""}, {"TAIL", ""}}));
    EXPECT_EQ(drainstream(out.file), -1);
    EXPECT_EQ(out.contents(), "");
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

TEST_F(Header, ListLookupsTakeTheFirstMatch)
{
    streams::MemFile out;
    appendall(out.file, {{"HEAD", ""}, {"RATE", "48000"}, {"RATE", "44100"}, {"rate", "x"}});
    EXPECT_STREQ(propertyvalue(out.file, "RATE"), "48000");
    EXPECT_STREQ(propertyvalue(out.file, "rate"), "x");
    EXPECT_EQ(propertyvalue(out.file, "NONE"), nullptr);
    EXPECT_EQ(findproperty(out.file, nullptr), nullptr);
    const Property *rate = findproperty(out.file, "RATE");
    ASSERT_NE(rate, nullptr);
    EXPECT_STREQ(rate->prev->name, "HEAD");
    EXPECT_STREQ(rate->next->value, "44100");
    EXPECT_EQ(appendproperty(out.file, nullptr, "v"), -1);
    EXPECT_EQ(appendproperty(out.file, "n", nullptr), -1);
}

TEST_F(Header, MakepropertyOwnsCopiesAndFailsCleanly)
{
    char name[] = "NAME";
    Property *node = makeproperty(name, "value");
    ASSERT_NE(node, nullptr);
    name[0] = 'X';
    EXPECT_STREQ(node->name, "NAME");
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->prev, nullptr);
    free(node->name);
    free(node->value);
    free(node);
    EXPECT_EQ(makeproperty(nullptr, "v"), nullptr);
    streams::MemFile out;
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        faults::failmalloc(failing);
        EXPECT_EQ(makeproperty("n", "v"), nullptr);
        faults::failmalloc(failing);
        EXPECT_EQ(appendproperty(out.file, "n", "v"), -1);
        faults::failmalloc(0);
    }
    EXPECT_EQ(streamtable[fileno(out.file)].properties, nullptr);
    EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_NONE);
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

// Samples without a zero byte, so that none reads as a NUL.
std::string floatrun(int n)
{
    std::string bytes;
    for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
        const uint32_t bits = 0x3f000000u | (i % 200 + 1) << 16 | (i % 250 + 1) << 8 | (i % 251 + 1);
        bytes.append(reinterpret_cast<const char *>(&bits), 4);
    }
    return bytes;
}

std::string readall(FILE *in)
{
    std::string bytes;
    float block[300];
    int64_t n;
    while ((n = readsamples(block, 300, in)) > 0)
        bytes.append(reinterpret_cast<const char *>(block), static_cast<size_t>(n) * 4);
    EXPECT_EQ(n, 0);
    return bytes;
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

std::string inputof(const std::string &bytes, streams::MemFile &file)
{
    const int fd = fileno(file.file);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// A header of exactly MAX_HEADER bytes of pairs is read; one byte more is
// reported and the input taken as headerless, the bytes read consumed.
TEST_F(Header, HeaderLengthLimit)
{
    const std::string pair("a\0b\0", 4);
    std::string pairs;
    for (int i = 0; i < (MAX_HEADER - 12) / 4; ++i)
        pairs += pair;
    const std::string head("HEAD\0\0", 6);
    const std::string tail("TAIL\0\0", 6);
    const std::string samples = floatrun(10);
    const struct {
        const char *name;
        std::string header;
        bool found;
    } cases[] = {
        {"MAX_HEADER bytes", head + pairs + tail, true},
        {"one byte more", head + pairs + tail.substr(0, 5) + "x" + std::string(1, '\0') + "\0\0\0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile in;
        inputof(c.header + samples, in);
        streams::MemFile err;
        const Property *list;
        {
            streams::Redirect toerr(2, fileno(err.file));
            list = loadheader(in.file);
        }
        EXPECT_EQ(list != nullptr, c.found);
        size_t count = 0;
        for (const Property *node = streamtable[fileno(in.file)].properties; node != nullptr;
             node = node->next)
            ++count;
        if (c.found) {
            EXPECT_TRUE(streams::samebytes(err.contents(), ""));
            EXPECT_EQ(count, (MAX_HEADER - 12) / 4 + 2u);
            EXPECT_TRUE(streams::samebytes(readall(in.file), samples));
        } else {
            EXPECT_TRUE(streams::samebytes(err.contents(), "header too long\n"));
            EXPECT_EQ(count, (MAX_HEADER - 12) / 4 + 1u);
            EXPECT_TRUE(streams::samebytes(readall(in.file), c.header.substr(MAX_HEADER + 1) + samples));
        }
    }
}

// "HEAD" and endless empty pairs: the reader stops after MAX_HEADER + 1
// bytes instead of growing the list without end.
TEST_F(Header, EndlessPairsStopAtTheLimit)
{
    streams::MemFile in;
    const std::string input = "HEAD" + std::string(MAX_HEADER + 41, '\0');
    inputof(input, in);
    streams::MemFile err;
    {
        streams::Redirect toerr(2, fileno(err.file));
        EXPECT_EQ(loadheader(in.file), nullptr);
    }
    EXPECT_TRUE(streams::samebytes(err.contents(), "header too long\n"));
    EXPECT_TRUE(streams::samebytes(readall(in.file), std::string(input.size() - MAX_HEADER - 1, '\0')));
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

// A filter that writes a header of its own, made from the one it read
// with a pair added, and moves samples one at a time and in blocks by
// turns, through reads of 45 bytes and short writes; a second drain
// writes nothing.
TEST_F(Header, FilterRewritingTheHeader)
{
    const Pairs in{{"HEAD", "outside"}, {"FORMAT", "FLOATSAM"}, {"RATE", "48000"}, {"TAIL", ""}};
    const Pairs rewritten{
        {"HEAD", "outside"}, {"FORMAT", "FLOATSAM"}, {"RATE", "48000"}, {"FILTERED", "yes"}, {"TAIL", ""}};
    std::string header = harness::encodepairs(in);
    header.append((4 - header.size() % 4) % 4, '\0');
    std::string want = harness::encodepairs(rewritten);
    want.append((4 - want.size() % 4) % 4, '\0');
    const std::string samples = floatrun(5000);

    streams::Pipe input;
    input.send(header + samples);
    input.closeout();
    streams::MemFile out;
    faults::watch(fileno(input.in));
    faults::capreads(45);
    for (const Property *p = loadheader(input.in); p != nullptr; p = p->next) {
        if (std::string(p->name) == "TAIL") {
            ASSERT_EQ(appendproperty(out.file, "FILTERED", "yes"), 0);
        }
        ASSERT_EQ(appendproperty(out.file, p->name, p->value), 0);
    }
    float one;
    float block[333];
    for (long turn = 0;; ++turn) {
        if (turn % 2) {
            const int r = nextsample(&one, input.in);
            if (r == 0)
                break;
            ASSERT_EQ(r, 4);
            ASSERT_EQ(emitsample(&one, out.file), 4);
        } else {
            const int64_t n = readsamples(block, 333, input.in);
            if (n == 0)
                break;
            ASSERT_GT(n, 0);
            faults::watch(fileno(out.file));
            faults::planwrites({faults::limit(1000), faults::limit(7)});
            ASSERT_EQ(emitsamples(block, static_cast<size_t>(n), out.file), n);
            faults::watch(fileno(input.in));
        }
    }
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_EQ(flushsamples(out.file), 0);
    EXPECT_TRUE(streams::samebytes(out.contents(), want + samples));
    EXPECT_EQ(releasestream(out.file), 0);
    EXPECT_EQ(releasestream(input.in), 0);
}

// The hand-off: standard input's header goes on to stdout itself, only
// while stdout has no header of its own and passthru is on.
TEST_F(Header, StandardInputHeaderIsHandedOnToStdout)
{
    const Worked &head = worked()[0];
    const struct {
        const char *name;
        bool toggle;
        bool ownheader;
        bool otherhandle;
        std::string expected;
    } cases[] = {
        {"handed on", false, false, false, head.encoded},
        {"passthru off", true, false, false, ""},
        {"own header", false, true, false, worked()[1].encoded},
        {"another handle on descriptor 1", false, false, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::resetlibrary();
        streams::Pipe input;
        input.send(head.encoded + floatbytes({9.0f}));
        input.closeout();
        streams::MemFile out;
        {
            streams::Redirect in0(0, fileno(input.in));
            streams::Redirect out1(1, fileno(out.file));
            ASSERT_NE(loadheader(stdin), nullptr);
            if (c.toggle)
                togglepassthru();
            if (c.ownheader)
                appendall(stdout, worked()[1].pairs);
            // A second handle on descriptor 1 is not the stdout object.
            FILE *stream = c.otherhandle ? fdopen(1, "w") : stdout;
            ASSERT_NE(stream, nullptr);
            const float x = 1.5f;
            EXPECT_EQ(emitsample(&x, stream), 4);
            EXPECT_EQ(flushsamples(stream), 4);
            if (c.otherhandle)
                fclose(stream);
        }
        EXPECT_TRUE(streams::samebytes(out.contents(), c.expected + floatbytes({1.5f})));
    }
    streams::resetlibrary();
}

// A list that does not run from HEAD to TAIL is never written: emitheader
// and installheader refuse it, and a stream set up with it pending refuses
// its samples, its descriptor receiving no byte.
TEST_F(Header, OnlyWholeListsAreWritten)
{
    const struct {
        const char *name;
        Pairs pairs;
    } cases[] = {
        {"no HEAD", {{"FORMAT", "FLOATSAM"}, {"TAIL", ""}}},
        {"no TAIL", {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}}},
        {"a pair after TAIL", {{"HEAD", ""}, {"TAIL", ""}, {"NAME", "late"}}},
        {"HEAD alone", {{"HEAD", ""}}},
        {"a TAIL before the last pair", {{"HEAD", ""}, {"TAIL", ""}, {"HEAD", ""}, {"TAIL", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            streams::MemFile out;
            appendall(out.file, c.pairs);
            EXPECT_EQ(emitheader(out.file), -1);
            EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
            const float value = 1.0f;
            EXPECT_EQ(emitsample(&value, out.file), -1);
            EXPECT_EQ(emitsamples(&value, 1, out.file), -1);
            EXPECT_EQ(flushsamples(out.file), -1);
            EXPECT_EQ(out.contents(), "");
        }
        {
            streams::MemFile from;
            streams::MemFile out;
            appendall(from.file, c.pairs);
            EXPECT_EQ(installheader(streamtable[fileno(from.file)].properties, out.file), -1);
            EXPECT_EQ(streamtable[fileno(out.file)].properties, nullptr) << "pairs were appended";
            EXPECT_EQ(out.contents(), "");
        }
    }
}

// setproperty: in place, before TAIL, or a whole header of its own; never
// after the header was written or read.
TEST_F(Header, SetpropertyKeepsTheListWhole)
{
    const struct {
        const char *name;
        Pairs before;
        const char *key;
        const char *value;
        Pairs after;
    } cases[] = {
        {"empty", {}, "RATE", "48000", {{"HEAD", ""}, {"RATE", "48000"}, {"TAIL", ""}}},
        {"empty, HEAD", {}, "HEAD", "h", {{"HEAD", "h"}, {"TAIL", ""}}},
        {"empty, TAIL", {}, "TAIL", "t", {{"HEAD", ""}, {"TAIL", "t"}}},
        {"new name",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}},
         "NAME",
         "x",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"NAME", "x"}, {"TAIL", ""}}},
        {"first of two",
         {{"HEAD", ""}, {"RATE", "1"}, {"RATE", "2"}, {"TAIL", ""}},
         "RATE",
         "3",
         {{"HEAD", ""}, {"RATE", "3"}, {"RATE", "2"}, {"TAIL", ""}}},
        {"no TAIL", {{"HEAD", ""}}, "NAME", "x", {{"HEAD", ""}, {"NAME", "x"}}},
        {"empty value",
         {{"HEAD", ""}, {"NAME", "x"}, {"TAIL", ""}},
         "NAME",
         "",
         {{"HEAD", ""}, {"NAME", ""}, {"TAIL", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        appendall(out.file, c.before);
        ASSERT_EQ(setproperty(out.file, c.key, c.value), 0);
        EXPECT_EQ(listof(streamtable[fileno(out.file)].properties), c.after);
        EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
        // Written, the list is what a reader finds.
        if (c.after.front().first == "HEAD" && c.after.back().first == "TAIL") {
            EXPECT_EQ(emitheader(out.file), 0);
            drainstream(out.file);
            std::string padded = harness::encodepairs(c.after);
            padded.append((4 - padded.size() % 4) % 4, '\0');
            EXPECT_TRUE(streams::samebytes(out.contents(), padded));
            EXPECT_EQ(setproperty(out.file, c.key, "later"), -1) << "after the header was written";
        }
    }
}

TEST_F(Header, SetpropertyRefusalsChangeNothing)
{
    streams::MemFile out;
    appendall(out.file, {{"HEAD", ""}, {"NAME", "old"}, {"TAIL", ""}});
    const char *old = propertyvalue(out.file, "NAME");
    EXPECT_EQ(setproperty(nullptr, "NAME", "x"), -1);
    EXPECT_EQ(setproperty(out.file, nullptr, "x"), -1);
    EXPECT_EQ(setproperty(out.file, "NAME", nullptr), -1);
    faults::failmalloc(1);
    EXPECT_EQ(setproperty(out.file, "NAME", "new"), -1);
    EXPECT_EQ(setproperty(out.file, "RATE", "1"), -1);
    faults::failmalloc(0);
    EXPECT_EQ(listof(streamtable[fileno(out.file)].properties),
              (Pairs{{"HEAD", ""}, {"NAME", "old"}, {"TAIL", ""}}));
    // A value handed out before a change stays readable until the release.
    ASSERT_EQ(setproperty(out.file, "NAME", "new"), 0);
    EXPECT_STREQ(old, "old");
    EXPECT_STREQ(propertyvalue(out.file, "NAME"), "new");

    streams::Pipe input;
    input.send(bytes("HEAD\0\0TAIL\0\0", 12));
    input.closeout();
    ASSERT_NE(loadheader(input.in), nullptr);
    EXPECT_EQ(setproperty(input.in, "NAME", "x"), -1) << "after the header was read";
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

// ---- What the writer writes, its reader takes back -------------------

// Pairs of one-letter names and values of up to 1023 bytes, HEAD to TAIL,
// holding exactly bytes bytes of pairs.
Pairs listofsize(size_t bytes)
{
    const size_t most = 2 + MAX_SYMBOL - 1 + 1; // "N", NUL, the longest value, NUL
    const size_t left = bytes - 12;             // HEAD and TAIL, empty
    const size_t count = (left + most - 1) / most;
    Pairs pairs{{"HEAD", ""}};
    for (size_t i = 0; i < count; ++i)
        pairs.emplace_back("N", std::string(left / count + (i < left % count ? 1 : 0) - 3, 'v'));
    pairs.emplace_back("TAIL", "");
    return pairs;
}

// A list of nodes the caller owns, as a program builds one to install.
struct NodeList {
    std::vector<Property *> nodes;
    explicit NodeList(const Pairs &pairs)
    {
        for (const auto &[name, value] : pairs) {
            nodes.push_back(makeproperty(name.c_str(), value.c_str()));
            if (nodes.size() > 1) {
                nodes[nodes.size() - 2]->next = nodes.back();
                nodes.back()->prev = nodes[nodes.size() - 2];
            }
        }
    }
    ~NodeList()
    {
        for (Property *node : nodes) {
            free(node->name);
            free(node->value);
            free(node);
        }
    }
    NodeList(const NodeList &) = delete;
    NodeList &operator=(const NodeList &) = delete;
};

// A stream's bytes on a file read through the library from its start.
struct Readback {
    streams::MemFile file;
    explicit Readback(const std::string &bytes)
    {
        if (fwrite(bytes.data(), 1, bytes.size(), file.file) != bytes.size() || fflush(file.file) != 0 ||
            fseek(file.file, 0, SEEK_SET) != 0)
            throw std::runtime_error("readback");
    }
};

// The largest lists a reader takes, written and read back whole; one byte
// more, in a symbol or in all, and the writer refuses before a byte goes
// out, by each way a list is written.
TEST_F(Header, TheWriterWritesOnlyWhatItsReaderTakes)
{
    const std::string longest(MAX_SYMBOL - 1, 's');
    const std::string toolong(MAX_SYMBOL, 's');
    const struct {
        const char *name;
        Pairs pairs;
        bool writable;
    } cases[] = {
        {"1023-byte name and value", {{"HEAD", longest}, {longest, longest}, {"TAIL", longest}}, true},
        {"1024-byte value", {{"HEAD", ""}, {"N", toolong}, {"TAIL", ""}}, false},
        {"1024-byte name", {{"HEAD", ""}, {toolong, "v"}, {"TAIL", ""}}, false},
        {"MAX_HEADER bytes of pairs", listofsize(MAX_HEADER), true},
        {"one byte more", listofsize(MAX_HEADER + 1), false},
    };
    ASSERT_EQ(harness::encodepairs(listofsize(MAX_HEADER)).size(), static_cast<size_t>(MAX_HEADER));
    ASSERT_EQ(harness::encodepairs(listofsize(MAX_HEADER + 1)).size(), static_cast<size_t>(MAX_HEADER) + 1);
    const float sample = 0.5f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = harness::encodepairs(c.pairs) +
                                   std::string((4 - harness::encodepairs(c.pairs).size() % 4) % 4, '\0');
        NodeList list(c.pairs);

        // installheader, and so copyheader: all or nothing.
        streams::MemFile installed;
        EXPECT_EQ(installheader(list.nodes.front(), installed.file), c.writable ? 0 : -1);
        EXPECT_EQ(listof(streamtable[fileno(installed.file)].properties).size(),
                  c.writable ? c.pairs.size() : 0u);
        EXPECT_EQ(emitsample(&sample, installed.file), 4);
        EXPECT_EQ(flushsamples(installed.file), 4);
        EXPECT_TRUE(
            streams::samebytes(installed.contents(), (c.writable ? header : "") + floatbytes({0.5f})));

        // A pending list: emitheader, and the first sample, which fails the
        // stream when the list is refused.
        streams::MemFile pending;
        bool appended = true;
        for (const auto &[name, value] : c.pairs)
            appended = appendproperty(pending.file, name.c_str(), value.c_str()) == 0 && appended;
        if (appended) {
            EXPECT_EQ(emitheader(pending.file), c.writable ? 0 : -1);
            EXPECT_EQ(emitsample(&sample, pending.file), c.writable ? 4 : -1);
            EXPECT_EQ(flushsamples(pending.file), c.writable ? 4 : -1);
            EXPECT_TRUE(
                streams::samebytes(pending.contents(), c.writable ? header + floatbytes({0.5f}) : ""));
        } else {
            // A symbol no reader holds is refused where it is given.
            EXPECT_FALSE(c.writable);
            EXPECT_EQ(listof(streamtable[fileno(pending.file)].properties).size(), c.pairs.size() - 1);
        }

        // What was written reads back whole, the sample after it.
        if (c.writable) {
            Readback back(installed.contents());
            EXPECT_EQ(listof(loadheader(back.file.file)), c.pairs);
            float got = 0;
            EXPECT_EQ(nextsample(&got, back.file.file), 4);
            EXPECT_EQ(got, 0.5f);
        }
    }
}

// A symbol no reader could hold is refused by each call that is given
// one, and nothing changes.
TEST_F(Header, CallsRefuseSymbolsNoReaderHolds)
{
    const std::string toolong(MAX_SYMBOL, 's');
    streams::MemFile out;
    ASSERT_EQ(setproperty(out.file, "NAME", "x"), 0);
    EXPECT_EQ(setproperty(out.file, "NAME", toolong.c_str()), -1);
    EXPECT_EQ(setproperty(out.file, toolong.c_str(), "x"), -1);
    EXPECT_EQ(appendproperty(out.file, "NAME", toolong.c_str()), -1);
    EXPECT_EQ(appendproperty(out.file, toolong.c_str(), ""), -1);
    const Property pair{const_cast<char *>("N"), const_cast<char *>(toolong.c_str()), nullptr, nullptr};
    EXPECT_EQ(emitproperty(&pair, out.file), -1);
    EXPECT_EQ(listof(streamtable[fileno(out.file)].properties),
              (Pairs{{"HEAD", ""}, {"NAME", "x"}, {"TAIL", ""}}));
    EXPECT_EQ(streamtable[fileno(out.file)].ready, 0);
    EXPECT_EQ(flushsamples(out.file), 4);
    EXPECT_TRUE(streams::samebytes(out.contents(), bytes("HEAD\0\0NAME\0x\0TAIL\0\0\0\0", 20)));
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

// Once a stream has samples out, no header follows them, drained or not:
// every way to write one refuses, and the descriptor holds the samples
// alone.  Released, the descriptor starts a new stream.
TEST_F(Header, NoHeaderAfterSamples)
{
    const std::string late = bytes("HEAD\0\0LATE\0\x31\0TAIL\0\0\0\0", 20);
    const Pairs latepairs{{"HEAD", ""}, {"LATE", "1"}, {"TAIL", ""}};
    enum Way { Pending, Emitheader, Installheader, Copyheader };
    for (const Way way : {Pending, Emitheader, Installheader, Copyheader}) {
        SCOPED_TRACE(way);
        streams::MemFile out;
        const float one = 1.0f;
        const float two = 2.0f;
        ASSERT_EQ(emitsample(&one, out.file), 4);
        ASSERT_EQ(flushsamples(out.file), 4);
        NodeList list(latepairs);
        streams::Pipe input;
        input.send(late);
        input.closeout();
        switch (way) {
        case Pending:
            EXPECT_EQ(setproperty(out.file, "LATE", "1"), 0); // the list may change
            EXPECT_EQ(emitsample(&two, out.file), -1);
            EXPECT_EQ(flushsamples(out.file), -1);
            break;
        case Emitheader:
            EXPECT_EQ(setproperty(out.file, "LATE", "1"), 0);
            EXPECT_EQ(emitheader(out.file), -1);
            break;
        case Installheader:
            EXPECT_EQ(installheader(list.nodes.front(), out.file), -1);
            EXPECT_EQ(streamtable[fileno(out.file)].properties, nullptr);
            break;
        case Copyheader:
            EXPECT_EQ(copyheader(input.in, out.file), -1);
            EXPECT_EQ(streamtable[fileno(input.in)].ready, 0); // in is untouched
            break;
        }
        EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f})));
        releasestream(out.file);
        ASSERT_EQ(installheader(list.nodes.front(), out.file), 0);
        ASSERT_EQ(emitsample(&two, out.file), 4);
        ASSERT_EQ(flushsamples(out.file), 4);
        EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f}) + late + floatbytes({2.0f})));
    }
}

// A list pending when bytes are written by hand goes out first: the bytes
// follow the header instead of taking its place.  A list that cannot be
// written refuses them.
TEST_F(Header, BytesByHandFollowAPendingList)
{
    const std::string header = bytes("HEAD\0\0FORMAT\0SHORT\0TAIL\0\0\0", 26);
    for (const bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "emitproperty" : "emitbyte");
        streams::MemFile out;
        appendall(out.file, {{"HEAD", ""}, {"FORMAT", "SHORT"}, {"TAIL", ""}});
        const Property prop{const_cast<char *>("a"), const_cast<char *>("b"), nullptr, nullptr};
        if (pair) {
            EXPECT_EQ(emitproperty(&prop, out.file), 0);
        } else {
            EXPECT_EQ(emitbyte('a', out.file), 1);
            EXPECT_EQ(emitbyte('b', out.file), 1);
        }
        EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_DONE);
        EXPECT_EQ(flushsamples(out.file), 2);
        EXPECT_TRUE(streams::samebytes(out.contents(), header + (pair ? bytes("a\0b\0", 4) : "ab")));

        streams::MemFile refused;
        appendall(refused.file, {{"HEAD", ""}}); // no TAIL: not a header
        EXPECT_EQ(pair ? emitproperty(&prop, refused.file) : emitbyte('a', refused.file), -1);
        EXPECT_EQ(streamtable[fileno(refused.file)].ready, 0);
        EXPECT_EQ(flushsamples(refused.file), -1);
        EXPECT_EQ(refused.contents(), "");
    }
}

} // namespace
