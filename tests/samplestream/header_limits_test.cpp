// The reader's limits, MAX_SYMBOL and MAX_HEADER, on both sides: what the
// writer writes its reader takes back, and one byte more is refused.
#include "headertests.hpp"

namespace
{

using namespace headertests;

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

} // namespace
