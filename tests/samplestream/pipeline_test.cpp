// A filter built on the library, as its users write one (examples/gain.c),
// in real pipelines: hsum | hop | gain | reader, and a writer with a
// header | hop | gain | reader.  The hop passes the bytes on in chunks of
// a chosen size; gain's descriptors are blocking or non-blocking, and its
// reader starts late, so its writes find a full pipe.
#include "runprogram.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// False when the reader went away.
bool writeall(int fd, const char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t r = write(fd, bytes, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        bytes += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

std::string readall(int fd)
{
    std::string bytes;
    char block[65536];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(block, static_cast<size_t>(n));
    }
    return bytes;
}

struct Hop {
    size_t chunk;     // bytes per write into gain's standard input
    bool nonblocking; // gain's standard input and output
};

// Runs a filter with input passed on in chunks; returns what it wrote.
std::string throughfilter(const std::string &path, const std::vector<std::string> &args,
                          const std::string &input, const Hop &hop)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd = 3; fd < 64; ++fd)
            close(fd);
        if (hop.nonblocking) {
            fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
            fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        }
        run::execute(path, args);
    }
    close(in[0]);
    close(out[1]);
    // A filter that gives up early must fail the test, not end it.
    signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
        for (size_t at = 0; at < input.size(); at += hop.chunk) {
            if (!writeall(in[1], input.data() + at, std::min(hop.chunk, input.size() - at)))
                break;
            // Let gain find its input empty now and then.
            if (at / hop.chunk % 50 == 0)
                std::this_thread::yield();
        }
        close(in[1]);
    });
    // A late reader: gain's output fills the pipe and must wait, not fail.
    if (hop.nonblocking)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string output = readall(out[0]);
    close(out[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << "'s status " << status;
    return output;
}

std::string throughgain(const std::string &input, const Hop &hop)
{
    return throughfilter(GAIN_PATH, {}, input, hop);
}

const Hop hops[] = {{1, false},    {3, true},    {45, false},  {45, true},
                    {4097, false}, {4097, true}, {65536, true}};

TEST(Pipeline, HsumThroughAFilterArrivesBitForBit)
{
    const run::Result table = run::program(HSUM_PATH, {"-L200000", "1", "0.5", "0", "7", "0.25", "1"});
    ASSERT_EQ(table.status, 0);
    ASSERT_EQ(table.out.size(), 800000u);
    for (const Hop &hop : hops) {
        SCOPED_TRACE(std::to_string(hop.chunk) + (hop.nonblocking ? ", non-blocking" : ""));
        const std::string input = hop.chunk == 1 ? table.out.substr(0, 40000) : table.out;
        const std::string output = throughgain(input, hop);
        EXPECT_TRUE(output == input) << output.size() << " bytes of " << input.size();
    }
}

TEST(Pipeline, HeaderIsHandedOnAndSamplesFollowIt)
{
    static const char pairs[] = "HEAD\0filter test\0FORMAT\0FLOATSAM\0RATE\0"
                                "48000\0TAIL\0";
    std::string header(pairs, sizeof pairs); // the literal's own NUL ends TAIL's value
    header.append((4 - header.size() % 4) % 4, '\0');
    std::string samples;
    for (uint32_t i = 0; i < 150000; ++i) {
        const uint32_t bits = 0x3c000000u + i * 97u;
        samples.append(reinterpret_cast<const char *>(&bits), 4);
    }
    for (const Hop &hop : hops) {
        SCOPED_TRACE(std::to_string(hop.chunk) + (hop.nonblocking ? ", non-blocking" : ""));
        const std::string input = header + (hop.chunk == 1 ? samples.substr(0, 40000) : samples);
        const std::string output = throughgain(input, hop);
        EXPECT_TRUE(output == input) << output.size() << " bytes of " << input.size();
    }
}

// 16-bit samples through the filter: the header handed on, every value
// scaled by the documented rule (the product in single precision, halves
// rounded away from zero, clamped to 16 bits), whatever the pipes' chunks.
TEST(Pipeline, SixteenBitSamplesThroughAFilter)
{
    static const char pairs[] = "HEAD\0\0FORMAT\0S16\0TAIL\0";
    const std::string header = std::string(pairs, sizeof pairs) + '\0'; // 23 bytes and a pad
    std::vector<int16_t> values(65536);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u));
    const std::string samples(reinterpret_cast<const char *>(values.data()), 2 * values.size());
    for (const float factor : {0.5f, 3.0f, -1.0f}) {
        std::vector<int16_t> scaled(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const float y = std::round(static_cast<float>(values[i]) * factor);
            scaled[i] = static_cast<int16_t>(std::clamp(y, -32768.0f, 32767.0f));
        }
        const std::string want =
            header + std::string(reinterpret_cast<const char *>(scaled.data()), 2 * scaled.size());
        for (const Hop &hop : {Hop{1, false}, Hop{45, true}, Hop{4097, false}}) {
            SCOPED_TRACE(std::to_string(factor) + ", " + std::to_string(hop.chunk) +
                         (hop.nonblocking ? ", non-blocking" : ""));
            const size_t n = hop.chunk == 1 ? 20000 : samples.size();
            const std::string output =
                throughfilter(GAIN_PATH, {std::to_string(factor)}, header + samples.substr(0, n), hop);
            EXPECT_TRUE(output == want.substr(0, header.size() + n))
                << output.size() << " bytes of " << header.size() + n;
        }
    }
}

// A filter that changes the header it hands on (examples/relabel.c):
// standard input's pairs, RATE set in place and NAME added before TAIL,
// then the pad and the samples bit for bit.
TEST(Pipeline, FilterChangesTheHeaderItHandsOn)
{
    static const char in[] = "HEAD\0\0FORMAT\0FLOATSAM\0RATE\0"
                             "44100\0TAIL\0";
    static const char out[] = "HEAD\0\0FORMAT\0FLOATSAM\0RATE\0"
                              "48000\0NAME\0x\0TAIL\0";
    std::string inheader(in, sizeof in);
    inheader.append((4 - inheader.size() % 4) % 4, '\0');
    std::string outheader(out, sizeof out);
    outheader.append((4 - outheader.size() % 4) % 4, '\0');
    std::string samples;
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t bits = 0x3e000000u + i * 131u;
        samples.append(reinterpret_cast<const char *>(&bits), 4);
    }
    for (const Hop &hop : {Hop{45, false}, Hop{4097, true}}) {
        SCOPED_TRACE(std::to_string(hop.chunk) + (hop.nonblocking ? ", non-blocking" : ""));
        const std::string output =
            throughfilter(RELABEL_PATH, {"RATE", "48000", "NAME", "x"}, inheader + samples, hop);
        EXPECT_TRUE(output == outheader + samples)
            << output.size() << " bytes of " << outheader.size() + samples.size();
    }
}

// sethead in re-chunked pipes: a float stream and a 2-byte one, whose
// samples pass as bytes.
TEST(Pipeline, SetheadInPipes)
{
    static const char floatpairs[] = "HEAD\0\0TAIL\0";
    static const char floatout[] = "HEAD\0\0NAME\0x\0TAIL\0";
    static const char shortpairs[] = "HEAD\0\0FORMAT\0S\0TAIL\0";
    static const char shortout[] = "HEAD\0\0FORMAT\0S\0NAME\0x\0TAIL\0";
    const auto padded = [](const char *pairs, size_t n, size_t size) {
        std::string h(pairs, n);
        h.append((size - h.size() % size) % size, '\0');
        return h;
    };
    std::string samples;
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t bits = 0x3d000000u + i * 977u;
        samples.append(reinterpret_cast<const char *>(&bits), 4);
    }
    const struct {
        std::string in, out;
    } streams[] = {
        {padded(floatpairs, sizeof floatpairs, 4) + samples, padded(floatout, sizeof floatout, 4) + samples},
        {padded(shortpairs, sizeof shortpairs, 2) + samples.substr(1),
         padded(shortout, sizeof shortout, 2) + samples.substr(1)},
    };
    for (const auto &stream : streams) {
        for (const Hop &hop : {Hop{1, false}, Hop{45, true}, Hop{4097, false}}) {
            SCOPED_TRACE(std::to_string(hop.chunk) + (hop.nonblocking ? ", non-blocking" : ""));
            const std::string in = hop.chunk == 1 ? stream.in.substr(0, 20000) : stream.in;
            const std::string want = hop.chunk == 1
                                         ? stream.out.substr(0, stream.out.size() - stream.in.size() + 20000)
                                         : stream.out;
            const std::string output = throughfilter(SETHEAD_PATH, {"NAME=x"}, in, hop);
            EXPECT_TRUE(output == want) << output.size() << " bytes of " << want.size();
        }
    }
}

} // namespace
