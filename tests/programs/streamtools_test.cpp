// streaminfo and sethead run whole, on streams with and without headers.
#include "runprogram.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

std::string floats(std::initializer_list<float> values)
{
    std::string b;
    for (const float v : values)
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
    return b;
}

// A header's bytes: the pairs, then zero bytes up to a multiple of size.
std::string header(const std::vector<std::pair<std::string, std::string>> &pairs, size_t size = 4)
{
    std::string b;
    for (const auto &[name, value] : pairs)
        b.append(name).append(1, '\0').append(value).append(1, '\0');
    b.append((size - b.size() % size) % size, '\0');
    return b;
}

const std::string floatheader = header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "4"}, {"TAIL", ""}});
const std::string shortheader = header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"TAIL", ""}}, 2);

run::Result streaminfo(const Args &args, const std::string &input)
{
    return run::program(STREAMINFO_PATH, args, {.input = input, .inputfile = true});
}

run::Result sethead(const Args &args, const std::string &input, run::Output output = run::Output::Pipe)
{
    return run::program(SETHEAD_PATH, args, {.output = output, .input = input, .inputfile = true});
}

TEST(Streaminfo, DescribesStreams)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *name;
        std::string input;
        std::string text;
    } cases[] = {
        {"bare floats", floats({0.5f, -2.0f, 1.0f}),
         "header: none\nsample size: 4 bytes\nsamples: 3\npeak: 2 at index 1\nrms: 1.32288\nnot finite: 0\n"},
        {"a header with a rate", floatheader + floats({1, -1, 1, -1}),
         "header:\n  HEAD=\n  FORMAT=FLOATSAM\n  RATE=4\n  TAIL=\nsample size: 4 bytes\nsamples: 4\n"
         "peak: 1 at index 0\nrms: 1\nnot finite: 0\nduration: 1 s\n"},
        {"2-byte samples and a byte more", shortheader + "abcdefg",
         "header:\n  HEAD=\n  FORMAT=SHORT\n  TAIL=\nsample size: 2 bytes\nsamples: 3\ntrailing bytes: 1\n"},
        {"empty", "", "header: none\nsample size: 4 bytes\nsamples: 0\npeak: none\nrms: 0\nnot finite: 0\n"},
        {"ends inside a sample", floats({3.0f}) + "ab",
         "header: none\nsample size: 4 bytes\nsamples: 1\ntrailing bytes: 2\npeak: 3 at index 0\nrms: 3\n"
         "not finite: 0\n"},
        {"values that are not finite", floats({nan, -inf, 0.25f, -0.5f, inf}),
         "header: none\nsample size: 4 bytes\nsamples: 5\npeak: 0.5 at index 3\nrms: 0.395285\n"
         "not finite: 3\n"},
        {"control bytes and backslashes", header({{"HEAD", "a\x01\\"}, {"N\nX", "\x7f\xff"}, {"TAIL", ""}}),
         "header:\n  HEAD=a\\x01\\\\\n  N\\x0aX=\\x7f\\xff\n  TAIL=\nsample size: 4 bytes\nsamples: 0\n"
         "peak: none\nrms: 0\nnot finite: 0\n"},
        {"a rate that is no positive number",
         header({{"HEAD", ""}, {"RATE", "0"}, {"TAIL", ""}}) + floats({1}),
         "header:\n  HEAD=\n  RATE=0\n  TAIL=\nsample size: 4 bytes\nsamples: 1\npeak: 1 at index 0\nrms: 1\n"
         "not finite: 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = streaminfo({}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.text);
    }
}

// Headers the library does not take are reported by it, and the stream is
// shown as it takes it: headerless.
TEST(Streaminfo, HostileHeadersAreReported)
{
    const std::string longsymbol = header({{"HEAD", std::string(1024, 'v')}, {"TAIL", ""}});
    std::string manypairs = "HEAD";
    manypairs += '\0';
    manypairs += '\0';
    while (manypairs.size() <= 1048576 + 16)
        manypairs.append("NAME\0value\0", 11);
    manypairs.append("TAIL\0\0", 6);
    const struct {
        const char *name;
        std::string input;
        std::string message;
    } cases[] = {
        {"a symbol of 1024 bytes", longsymbol, "symbol too long: " + std::string(1024, 'v') + "\n"},
        {"more pairs than a header may hold", manypairs, "header too long\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = streaminfo({}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out.substr(0, 13), "header: none\n");
    }
}

// Each file by name, standard input as "-"; a file that cannot be opened
// is named on standard error, the others are shown, and the status says so.
TEST(Streaminfo, SeveralFiles)
{
    char path[] = "/tmp/streaminfoXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string stream = floatheader + floats({0.5f});
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(fd);
    const std::string one = "header:\n  HEAD=\n  FORMAT=FLOATSAM\n  RATE=4\n  TAIL=\nsample size: 4 bytes\n"
                            "samples: 1\npeak: 0.5 at index 0\nrms: 0.5\nnot finite: 0\nduration: 0.25 s\n";
    const run::Result r = streaminfo({path, "/nonexistent/stream", "-"}, floats({1.0f}));
    unlink(path);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "STREAMINFO: Cannot open /nonexistent/stream\n");
    EXPECT_EQ(r.out, std::string(path) + ":\n" + one +
                         "\n(standard input):\nheader: none\nsample size: 4 bytes\n" +
                         "samples: 1\npeak: 1 at index 0\nrms: 1\nnot finite: 0\n");
}

TEST(Sethead, SetsStripsOrKeepsTheHeader)
{
    const std::string samples = floats({0.5f, -0.25f, 2.0f});
    const struct {
        const char *name;
        Args args;
        std::string input;
        std::string output;
    } cases[] = {
        {"unchanged", {}, floatheader + samples, floatheader + samples},
        {"unchanged, no header", {}, samples, samples},
        {"a pair set in place and one added",
         {"RATE=48000", "NAME=x"},
         floatheader + samples,
         header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "48000"}, {"NAME", "x"}, {"TAIL", ""}}) +
             samples},
        {"a new header",
         {"NAME=sine"},
         samples,
         header({{"HEAD", ""}, {"NAME", "sine"}, {"TAIL", ""}}) + samples},
        {"an empty value, and one with =",
         {"A=", "B=c=d"},
         samples,
         header({{"HEAD", ""}, {"A", ""}, {"B", "c=d"}, {"TAIL", ""}}) + samples},
        {"stripped", {"-r"}, floatheader + samples, samples},
        {"stripped, no header", {"-r"}, samples, samples},
        {"2-byte samples pass as bytes",
         {"NAME=n"},
         shortheader + "abcdefg",
         header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"NAME", "n"}, {"TAIL", ""}}, 2) + "abcdefg"},
        {"2-byte samples stripped", {"-r"}, shortheader + "abcde", "abcde"},
        {"a last sample cut short",
         {"NAME=n"},
         samples + "xy",
         header({{"HEAD", ""}, {"NAME", "n"}, {"TAIL", ""}}) + samples + "xy"},
        {"float samples named 2-byte",
         {"FORMAT=SHORT"},
         samples,
         header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"TAIL", ""}}, 2) + samples},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = sethead(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.output) << ::testing::PrintToString(r.out);
    }
}

TEST(Sethead, LongStreamsPassBitForBit)
{
    std::string samples;
    for (uint32_t i = 0; i < 300000; ++i) {
        const uint32_t bits = 0x7f800001u + i * 7u; // NaN payloads, then other values
        samples.append(reinterpret_cast<const char *>(&bits), 4);
    }
    const run::Result r = sethead({"RATE=8000"}, floatheader + samples);
    EXPECT_EQ(r.status, 0);
    const std::string want =
        header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "8000"}, {"TAIL", ""}}) + samples;
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes of " << want.size();
}

TEST(Sethead, FailuresGetOneMessage)
{
    const std::string usage = "Usage: sethead [-r] [name=value ...]\n";
    const struct {
        Args args;
        run::Output output;
        std::string message;
    } cases[] = {
        {{"=x"}, run::Output::Pipe, usage},
        {{"NAME"}, run::Output::Pipe, usage},
        {{"-r", "A=b"}, run::Output::Pipe, usage},
        {{"-x"}, run::Output::Pipe, usage},
        {{"NAME=x"}, run::Output::DevFull, "SETHEAD: Cannot write output\n"},
        {{"-r"}, run::Output::DevFull, "SETHEAD: Cannot write output\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run::Result r = sethead(c.args, floatheader + floats({1, 2}), c.output);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
