// Writing headers: the padded bytes, blocks, failures, bytes by hand, only
// whole lists, and never a header after samples.
#include "headertests.hpp"

namespace
{

using namespace headertests;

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

// Once a stream has samples, held in its buffer or drained, no header
// follows them: every way to write one refuses, and the descriptor holds
// the samples alone.  Released, the descriptor starts a new stream.
TEST_F(Header, NoHeaderAfterSamples)
{
    const std::string late = bytes("HEAD\0\0LATE\0\x31\0TAIL\0\0\0\0", 20);
    const Pairs latepairs{{"HEAD", ""}, {"LATE", "1"}, {"TAIL", ""}};
    enum Way { Pending, Emitheader, Installheader, Copyheader };
    for (const bool drained : {true, false}) {
        for (const Way way : {Pending, Emitheader, Installheader, Copyheader}) {
            SCOPED_TRACE(::testing::Message() << (drained ? "drained, " : "held, ") << way);
            streams::MemFile out;
            const float one = 1.0f;
            const float two = 2.0f;
            ASSERT_EQ(emitsample(&one, out.file), 4);
            if (drained) {
                ASSERT_EQ(flushsamples(out.file), 4);
            }
            NodeList list(latepairs);
            streams::Pipe input;
            input.send(late);
            input.closeout();
            switch (way) {
            case Pending:
                EXPECT_EQ(setproperty(out.file, "LATE", "1"), 0); // the list may change
                if (drained) {
                    EXPECT_EQ(emitsample(&two, out.file), -1);
                    EXPECT_EQ(flushsamples(out.file), -1);
                }
                break;
            case Emitheader:
                appendall(out.file, latepairs);
                EXPECT_EQ(emitheader(out.file), -1);
                EXPECT_EQ(streamtable[fileno(out.file)].headerstate, HEADER_PENDING);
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
            if (!drained) {
                EXPECT_EQ(flushsamples(out.file), 4); // the samples held go out alone
            }
            EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f})));
            releasestream(out.file);
            ASSERT_EQ(installheader(list.nodes.front(), out.file), 0);
            ASSERT_EQ(emitsample(&two, out.file), 4);
            ASSERT_EQ(flushsamples(out.file), 4);
            EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({1.0f}) + late + floatbytes({2.0f})));
        }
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
