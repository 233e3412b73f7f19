// A slot's direction, claimed by its first call and kept until it is
// released, and the hand-off, which takes only a header read from
// standard input.
#include "faults.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using streams::floatbytes;

using Direction = streams::FreshLibrary;

const std::string header("HEAD\0\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0", 28);

bool samerecord(const StreamSlot &a, const StreamSlot &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A socket's two ends: the library's, and the peer that sees what it sent.
struct Socket {
    FILE *own = nullptr;
    int peer = -1;
    Socket()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        own = fdopen(fds[0], "r+");
        peer = fds[1];
    }
    ~Socket()
    {
        releasestream(own);
        fclose(own);
        close(peer);
    }
    // What reached the peer, without waiting for more.
    std::string received() const
    {
        std::string bytes;
        char block[65536];
        ssize_t n;
        while ((n = recv(peer, block, sizeof block, MSG_DONTWAIT)) > 0)
            bytes.append(block, static_cast<size_t>(n));
        return bytes;
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
};

// A file written through the library, drained and rewound, is still an
// output slot: every input call is refused and changes nothing, so the
// header's own bytes are never read back as samples.  Released, the slot
// reads the file afresh: its header, then its first sample.
TEST_F(Direction, SlotThatWroteRefusesInputUntilReleased)
{
    streams::MemFile file;
    const int fd = fileno(file.file);
    ASSERT_EQ(appendproperty(file.file, "HEAD", ""), 0);
    ASSERT_EQ(appendproperty(file.file, "NAME", "file"), 0);
    ASSERT_EQ(appendproperty(file.file, "TAIL", ""), 0);
    const float values[] = {1.5f, -2.0f};
    ASSERT_EQ(emitsamples(values, 2, file.file), 2);
    ASSERT_EQ(flushsamples(file.file), 4);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

    const StreamSlot before = streamtable[fd];
    float sample = 0;
    unsigned char byte = 0;
    EXPECT_EQ(loadheader(file.file), nullptr);
    EXPECT_EQ(nextsample(&sample, file.file), -1);
    EXPECT_EQ(readsamples(&sample, 1, file.file), -1);
    EXPECT_EQ(nextbyte(&byte, file.file), -1);
    EXPECT_EQ(loadproperties(file.file), -1);
    EXPECT_EQ(loadproperty(file.file), -1);
    EXPECT_TRUE(samerecord(before, streamtable[fd]));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "an input call read the file";

    ASSERT_EQ(releasestream(file.file), 0);
    const Property *list = loadheader(file.file);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(propertyvalue(file.file, "NAME"), "file");
    EXPECT_EQ(nextsample(&sample, file.file), 4);
    EXPECT_EQ(sample, 1.5f);
}

// A slot whose header was read refuses every output call: nothing is
// written to its descriptor, nothing appended to its list, whatever its
// header state.  appendproperty alone serves either direction.
TEST_F(Direction, SlotThatReadRefusesOutput)
{
    Socket socket;
    const std::string sent = header + floatbytes({0.25f, 0.5f});
    ASSERT_EQ(write(socket.peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_NE(loadheader(socket.own), nullptr);
    const int fd = fileno(socket.own);
    ASSERT_EQ(streamtable[fd].headerstate, HEADER_DONE);

    streams::MemFile other;
    ASSERT_EQ(appendproperty(other.file, "HEAD", ""), 0);
    ASSERT_EQ(appendproperty(other.file, "TAIL", ""), 0);
    const Property pair{const_cast<char *>("NAME"), const_cast<char *>("x"), nullptr, nullptr};
    const float value = 1.0f;
    const StreamSlot before = streamtable[fd];
    EXPECT_EQ(emitsample(&value, socket.own), -1);
    EXPECT_EQ(emitsamples(&value, 1, socket.own), -1);
    EXPECT_EQ(emitbyte('x', socket.own), -1);
    EXPECT_EQ(emitproperty(&pair, socket.own), -1);
    EXPECT_EQ(emitheader(socket.own), -1);
    EXPECT_EQ(installheader(streamtable[fileno(other.file)].properties, socket.own), -1);
    EXPECT_EQ(copyheader(other.file, socket.own), -1);
    EXPECT_EQ(drainstream(socket.own), -1);
    EXPECT_TRUE(samerecord(before, streamtable[fd]));
    EXPECT_EQ(socket.received(), "");

    EXPECT_EQ(appendproperty(socket.own, "NAME", "x"), 0);
    float sample = 0;
    EXPECT_EQ(nextsample(&sample, socket.own), 4) << "the input goes on";
    EXPECT_EQ(sample, 0.25f);
}

// A header written on descriptor 0 (standard input closed at start, a file
// opened for output in its place) is no header read from standard input:
// standard output's samples go out bare.
TEST_F(Direction, HeaderWrittenOnDescriptorZeroIsNotHandedOn)
{
    streams::MemFile file;
    streams::MemFile out;
    {
        streams::Redirect zero(0, fileno(file.file));
        streams::Redirect one(1, fileno(out.file));
        ASSERT_EQ(fileno(stdin), 0);
        ASSERT_EQ(appendproperty(stdin, "HEAD", ""), 0);
        ASSERT_EQ(appendproperty(stdin, "NAME", "file-only"), 0);
        ASSERT_EQ(appendproperty(stdin, "TAIL", ""), 0);
        const float first = 3.0f;
        ASSERT_EQ(emitsample(&first, stdin), 4);
        ASSERT_EQ(flushsamples(stdin), 4);
        ASSERT_EQ(streamtable[0].headerstate, HEADER_DONE);

        const float value = 7.0f;
        EXPECT_EQ(emitsample(&value, stdout), 4);
        EXPECT_EQ(flushsamples(stdout), 4);
        releasestream(stdin);
        releasestream(stdout);
    }
    EXPECT_TRUE(streams::samebytes(out.contents(), floatbytes({7.0f})));
}

// What standard output receives from body, run with standard input a pipe
// holding the header and one sample, the header already read.
std::string fromstdio(const std::function<void()> &body)
{
    streams::Pipe input;
    input.send(header + floatbytes({1.0f}));
    input.closeout();
    streams::MemFile out;
    {
        streams::Redirect zero(0, fileno(input.in));
        streams::Redirect one(1, fileno(out.file));
        EXPECT_NE(loadheader(stdin), nullptr);
        body();
        releasestream(stdin);
        releasestream(stdout);
    }
    return out.contents();
}

// A released standard output starts a new stream: its next output is a
// first output, and standard input's header goes out in front of it again.
TEST_F(Direction, ReleasedStdoutStartsANewStream)
{
    const std::string out = fromstdio([] {
        const float first = 2.0f;
        const float second = 3.0f;
        ASSERT_EQ(emitsample(&first, stdout), 4);
        ASSERT_EQ(flushsamples(stdout), 4);
        ASSERT_EQ(releasestream(stdout), 0);
        ASSERT_EQ(emitsample(&second, stdout), 4);
        ASSERT_EQ(flushsamples(stdout), 4);
    });
    EXPECT_TRUE(streams::samebytes(out, header + floatbytes({2.0f}) + header + floatbytes({3.0f})));
}

// The hand-off starts a stream, and only a stream: standard output that
// has written samples (the hand-off off at its first output, then on
// again) takes no header after them, and its samples go on.
TEST_F(Direction, NoHandOffAfterSamples)
{
    const std::string out = fromstdio([] {
        ASSERT_EQ(togglepassthru(), 1);
        const float first = 2.0f;
        const float second = 3.0f;
        ASSERT_EQ(emitsample(&first, stdout), 4);
        ASSERT_EQ(flushsamples(stdout), 4);
        ASSERT_EQ(togglepassthru(), 0);
        EXPECT_EQ(samplewidth(stdout), 4);
        EXPECT_EQ(emitsample(&second, stdout), 4);
        EXPECT_EQ(flushsamples(stdout), 4);
    });
    EXPECT_TRUE(streams::samebytes(out, floatbytes({2.0f, 3.0f})));
}

} // namespace
