// Passing streams on: the size of the header a stream will write, and the
// bytes left on an input passed to an output, through real descriptors.
#include "headertests.hpp"

#include <cstdio>

namespace
{

using namespace headertests;
using Passing = streams::FreshLibrary;

// headersize says what emitheader writes, byte for byte, for lists of
// either width and at the reader's limit, and refuses what it refuses.
TEST_F(Passing, HeaderSizeIsWhatIsWritten)
{
    const struct {
        const char *name;
        Pairs pairs;
        int64_t size; // -1: refused
        int width;
    } cases[] = {
        {"a rate", {{"HEAD", ""}, {"RATE", "48000"}, {"TAIL", ""}}, 24, 4},
        {"16-bit samples, padded by 1", {{"HEAD", ""}, {"FORMAT", "S16"}, {"TAIL", ""}}, 24, 2},
        {"16-bit samples, none to pad", {{"HEAD", ""}, {"FORMAT", "S16"}, {"A", ""}, {"TAIL", ""}}, 26, 2},
        {"floats, padded by 3", {{"HEAD", "x"}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}}, 32, 4},
        {"at the reader's limit", listofsize(MAX_HEADER), MAX_HEADER, 4},
        {"a byte past it", listofsize(MAX_HEADER + 1), -1, 4},
        {"no TAIL", {{"HEAD", ""}, {"RATE", "1"}}, -1, 4},
        {"a TAIL inside", {{"HEAD", ""}, {"TAIL", ""}, {"RATE", "1"}, {"TAIL", ""}}, -1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        streams::MemFile out;
        for (const auto &[name, value] : c.pairs)
            ASSERT_EQ(appendproperty(out.file, name.c_str(), value.c_str()), 0);
        EXPECT_EQ(headersize(out.file), c.size);
        EXPECT_EQ(emitheader(out.file), c.size < 0 ? -1 : 0);
        if (c.size >= 0) {
            EXPECT_EQ(flushsamples(out.file), c.width);
            EXPECT_EQ(out.contents().size(), static_cast<size_t>(c.size));
            EXPECT_EQ(headersize(out.file), 0); // written: none is due
        }
        releasestream(out.file);
    }
    streams::MemFile none;
    EXPECT_EQ(headersize(none.file), 0);
    EXPECT_EQ(headersize(nullptr), -1);
}

// On standard output, the header standard input hands on, while the
// hand-off is on.
TEST_F(Passing, HeaderSizeOfTheHandOff)
{
    streams::Pipe input;
    input.send(bytes("HEAD\0\0NAME\0abc\0TAIL\0\0", 21));
    input.closeout();
    streams::MemFile output;
    streams::Redirect in(0, fileno(input.in));
    streams::Redirect out(1, fileno(output.file));
    ASSERT_NE(loadheader(stdin), nullptr);
    EXPECT_EQ(headersize(stdout), 24);
    togglepassthru();
    EXPECT_EQ(headersize(stdout), 0);
    togglepassthru();
    EXPECT_EQ(flushsamples(stdout), 4);
    releasestream(stdout);
    releasestream(stdin);
    EXPECT_EQ(output.contents().size(), 24u);
}

// The bytes after a header, of any count, go out as they are, after the
// output's own header, in whole blocks and a last part.
TEST_F(Passing, CopyBytesPassesTheRestUnchanged)
{
    const std::string head = bytes("HEAD\0\0FORMAT\0S16\0TAIL\0\0", 23); // padded to 24 by 1
    // Reads as they come, the pad in a read of its own, a byte at a time.
    for (const auto &[n, cap] : std::vector<std::pair<size_t, size_t>>{
             {0, 0}, {1, 0}, {3, 0}, {4095, 0}, {4096, 0}, {3 * 4096 + 5, 0}, {100, 23}, {5000, 1}}) {
        SCOPED_TRACE(::testing::Message() << n << " bytes, reads of " << cap);
        std::string rest;
        for (size_t i = 0; i < n; ++i)
            rest += static_cast<char>(i * 7);
        streams::Pipe input;
        input.send(head + "\x01" + rest);
        input.closeout();
        faults::watchonly(fileno(input.in));
        faults::capreads(cap);
        ASSERT_NE(loadheader(input.in), nullptr);
        streams::Pipe output;
        faults::watchonly(fileno(output.out));
        ASSERT_EQ(appendproperty(output.out, "HEAD", ""), 0);
        ASSERT_EQ(appendproperty(output.out, "NAME", "x"), 0);
        ASSERT_EQ(appendproperty(output.out, "TAIL", ""), 0);
        EXPECT_EQ(copybytes(input.in, output.out), static_cast<int64_t>(n));
        const std::string outhead = bytes("HEAD\0\0NAME\0x\0TAIL\0\0\0\0", 20);
        output.closeout();
        std::string got;
        char buf[4096];
        ssize_t r;
        while ((r = read(fileno(output.in), buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(r));
        EXPECT_TRUE(streams::samebytes(got, outhead + rest));
        for (size_t i = 0; i + 1 < faults::writesizes().size(); ++i)
            EXPECT_EQ(faults::writesizes()[i], BUFFER_BYTES) << "write " << i;
        faults::reset();
        releasestream(input.in);
    }
}

// A filter that passes whatever comes: a broken header handed back by
// unreadheader goes out whole with the rest of the input, however the
// reads split it.
TEST_F(Passing, CopyBytesAfterABrokenHeaderHandedBack)
{
    // A value that runs past MAX_SYMBOL bytes: the header breaks inside it.
    const std::string input = bytes("HEAD\0\0NAME\0", 11) + std::string(5000, 'r');
    for (const size_t cap : {0u, 1u, 3u, 4095u}) {
        SCOPED_TRACE(cap);
        streams::Pipe in;
        in.send(input);
        in.closeout();
        faults::watchonly(fileno(in.in));
        faults::capreads(cap);
        streams::MemFile err;
        {
            streams::Redirect toerr(2, fileno(err.file));
            ASSERT_EQ(loadheader(in.in), nullptr);
        }
        ASSERT_GT(brokenheader(in.in), 0);
        ASSERT_EQ(unreadheader(in.in), 0);
        streams::MemFile out;
        EXPECT_EQ(copybytes(in.in, out.file), static_cast<int64_t>(input.size()));
        EXPECT_TRUE(streams::samebytes(out.contents(), input));
        faults::reset();
        releasestream(in.in);
    }
}

// Failures: a read that fails before any byte leaves the output empty; a
// write that fails says so; calls on the wrong streams are refused.
TEST_F(Passing, CopyBytesFailures)
{
    {
        streams::Pipe input;
        input.send(std::string(100, 'a'));
        faults::watchonly(fileno(input.in));
        faults::planreads({faults::failwith(EIO), faults::failwith(EIO)});
        ASSERT_EQ(loadheader(input.in), nullptr);
        streams::MemFile output;
        ASSERT_EQ(appendproperty(output.file, "HEAD", ""), 0);
        ASSERT_EQ(appendproperty(output.file, "TAIL", ""), 0);
        EXPECT_EQ(copybytes(input.in, output.file), READ_FAILED);
        EXPECT_EQ(output.contents(), "") << "written before the input was read";
        faults::reset();
        releasestream(input.in);
    }
    {
        streams::Pipe input;
        input.send(std::string(10000, 'b'));
        input.closeout();
        ASSERT_EQ(loadheader(input.in), nullptr);
        FILE *full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(copybytes(input.in, full), WRITE_FAILED);
        releasestream(full);
        std::fclose(full);
        releasestream(input.in);
    }
    {
        // A block that fails and a last part that goes out: still a failure.
        streams::Pipe input;
        input.send(std::string(5000, 'c'));
        input.closeout();
        ASSERT_EQ(loadheader(input.in), nullptr);
        streams::Pipe output;
        faults::watchonly(fileno(output.out), {faults::failwith(EIO)});
        EXPECT_EQ(copybytes(input.in, output.out), WRITE_FAILED);
        faults::reset();
        releasestream(input.in);
    }
    streams::Pipe unread;
    unread.closeout();
    streams::MemFile output;
    EXPECT_EQ(copybytes(unread.in, output.file), -1) << "an input not yet read";
    ASSERT_EQ(loadheader(unread.in) == nullptr, true);
    EXPECT_EQ(copybytes(unread.in, unread.in), -1);
    EXPECT_EQ(copybytes(output.file, unread.in), -1) << "the directions swapped";
    EXPECT_EQ(copybytes(nullptr, output.file), -1);
}

} // namespace
