// Headers handed on: copyheader, installheader, standard input's header
// onto standard output, and a filter that rewrites it.
#include "headertests.hpp"

namespace
{

using namespace headertests;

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

} // namespace
