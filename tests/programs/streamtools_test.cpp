// streaminfo and sethead run whole, on streams with and without headers.
#include "runprogram.hpp"

#include <format.hpp>
#include <samplestream.h>

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// Packs each value's 4 bytes in host order with no header, as a bare sample stream: {0.5f, -2.0f,
// 1.0f} gives 12 bytes.
std::string floats(std::initializer_list<float> values)
{
    std::string b;
    for (const float v : values)
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
    return b;
}

// A header's bytes: the pairs, then zero bytes up to a multiple of size.
std::string header(const harness::Pairs &pairs, size_t size = 4)
{
    // The padding unit is 4 for float streams and 2 for the 2-byte ones, as shortheader below
    // uses.
    return harness::encodeheader(pairs, size);
}

// RATE 4 makes 4 samples last 1 s; one sample after this header reports 0.25 s. Its pairs take 6 +
// 16 + 7 + 6 = 35 bytes, padded to 36.
const std::string floatheader = header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "4"}, {"TAIL", ""}});
// Padded to a multiple of 2, with FORMAT SHORT, which streaminfo reports as 2-byte samples.
const std::string shortheader = header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"TAIL", ""}}, 2);

run::Result streaminfo(const Args &args, const std::string &input)
{
    return run::program(STREAMINFO_PATH, args, {.input = input, .inputfile = true});
}

// Like floats, but 2 bytes per value in host order.
std::string shorts(std::initializer_list<int16_t> values)
{
    std::string b;
    for (const int16_t v : values)
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
    return b;
}

// Each sample's bytes in the other order: a stream from a host of the
// other byte order.
std::string reversedsamples(std::string bytes)
{
    // Swaps bytes 0 and 3, and bytes 1 and 2, of each whole 4-byte group. Up to 3 trailing bytes
    // fail at + 4 <= size and stay as they are.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        std::swap(bytes[at], bytes[at + 3]), std::swap(bytes[at + 1], bytes[at + 2]);
    return bytes;
}

run::Result sethead(const Args &args, const std::string &input, run::Output output = run::Output::Pipe)
{
    // Output defaults to a pipe; the cases that test a terminal or a full device pass their own.
    return run::program(SETHEAD_PATH, args, {.output = output, .input = input, .inputfile = true});
}

TEST(Streaminfo, DescribesStreams)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked values: bare floats peak at |-2| at index 1, with rms sqrt((0.25 + 4 + 1) / 3) =
    // sqrt(1.75) = 1.32288. The 2-byte case peaks at 300 / 32768 = 0.00915527 of full scale, with
    // rms sqrt((10000 + 90000 + 40000) / 3) = 216.025, and its extra g counts as 1 trailing byte.
    // With NaN and infinities present, peak and rms come from 0.25 and -0.5 alone: sqrt((0.0625 +
    // 0.25) / 2) = 0.395285.
    const struct {
        const char *name;
        // The 16-bit samples -32768, 16384, 0 and 1 peak at 32768, exactly 1 of full scale, with
        // rms sqrt((2^30 + 2^28 + 0 + 1) / 4) = 18317.9. Six samples in 2 channels at RATE 2 make
        // 3 frames and 1.5 s. In 4 channels at RATE 1 they make 1 frame plus 2 samples cut short,
        // and the duration counts whole frames only: 1 s.
        std::string input;
        // A RATE of 0, 1e-320 or 8000Hz gets no duration line, and a CHANNELS of 0 or 2x gets no
        // frames line. Header bytes such as 0x01, newline, 0x7f and 0xff are shown as \x with two
        // lowercase hex digits, and a backslash is doubled.
        std::string text;
    } cases[] = {
        {"bare floats", floats({0.5f, -2.0f, 1.0f}),
         "header: none\nsample size: 4 bytes\nsamples: 3\npeak: 2 at index 1\nrms: 1.32288\nnot finite: 0\n"},
        {"a header with a rate", floatheader + floats({1, -1, 1, -1}),
         "header:\n  HEAD=\n  FORMAT=FLOATSAM\n  RATE=4\n  TAIL=\nsample size: 4 bytes\nsamples: 4\n"
         "peak: 1 at index 0\nrms: 1\nnot finite: 0\nduration: 1 s\n"},
        {"2-byte samples and a byte more", shortheader + shorts({100, -300, 200}) + "g",
         "header:\n  HEAD=\n  FORMAT=SHORT\n  TAIL=\nsample size: 2 bytes\nsamples: 3\ntrailing bytes: 1\n"
         "peak: 300 at index 1 (0.00915527 of full scale)\nrms: 216.025 (0.00659255 of full scale)\n"},
        {"empty", "",
         "header: none\nsample size: 4 bytes\nsamples: 0\npeak: none\nrms: none\nnot finite: 0\n"},
        {"ends inside a sample", floats({3.0f}) + "ab",
         "header: none\nsample size: 4 bytes\nsamples: 1\ntrailing bytes: 2\npeak: 3 at index 0\nrms: 3\n"
         "not finite: 0\n"},
        {"values that are not finite", floats({nan, -inf, 0.25f, -0.5f, inf}),
         "header: none\nsample size: 4 bytes\nsamples: 5\npeak: 0.5 at index 3\nrms: 0.395285\n"
         "not finite: 3\nnote: 3 of 5 values are not finite or outside 1e-20..1e6 in magnitude; with each "
         "sample's bytes reversed, 5 would be\n"},
        {"only values that are not finite", floats({nan, inf}),
         "header: none\nsample size: 4 bytes\nsamples: 2\npeak: none\nrms: none\nnot finite: 2\n"
         "note: 2 of 2 values are not finite or outside 1e-20..1e6 in magnitude; with each sample's bytes "
         "reversed, 2 would be\n"},
        {"control bytes and backslashes", header({{"HEAD", "a\x01\\"}, {"N\nX", "\x7f\xff"}, {"TAIL", ""}}),
         "header:\n  HEAD=a\\x01\\\\\n  N\\x0aX=\\x7f\\xff\n  TAIL=\nsample size: 4 bytes\nsamples: 0\n"
         "peak: none\nrms: none\nnot finite: 0\n"},
        {"16-bit samples", shortheader + shorts({-32768, 16384, 0, 1}),
         "header:\n  HEAD=\n  FORMAT=SHORT\n  TAIL=\nsample size: 2 bytes\nsamples: 4\n"
         "peak: 32768 at index 0 (1 of full scale)\nrms: 18317.9 (0.559017 of full scale)\n"},
        {"16-bit samples, none", shortheader,
         "header:\n  HEAD=\n  FORMAT=SHORT\n  TAIL=\nsample size: 2 bytes\nsamples: 0\npeak: none\nrms: "
         "none\n"},
        {"channels and frames",
         header({{"HEAD", ""}, {"RATE", "2"}, {"CHANNELS", "2"}, {"TAIL", ""}}) + floats({1, 1, 1, 1, 1, 1}),
         "header:\n  HEAD=\n  RATE=2\n  CHANNELS=2\n  TAIL=\nsample size: 4 bytes\nsamples: 6\nchannels: 2\n"
         "frames: 3\npeak: 1 at index 0\nrms: 1\nnot finite: 0\nduration: 1.5 s\n"},
        {"a frame cut short",
         header({{"HEAD", ""}, {"CHANNELS", "4"}, {"RATE", "1"}, {"TAIL", ""}}) + floats({1, 1, 1, 1, 1, 1}),
         "header:\n  HEAD=\n  CHANNELS=4\n  RATE=1\n  TAIL=\nsample size: 4 bytes\nsamples: 6\nchannels: 4\n"
         "frames: 1, and 2 samples of a frame cut short\npeak: 1 at index 0\nrms: 1\nnot finite: 0\n"
         "duration: 1 s\n"},
        {"one sample of a frame cut short",
         header({{"HEAD", ""}, {"CHANNELS", "2"}, {"TAIL", ""}}) + floats({1, 1, 1}),
         "header:\n  HEAD=\n  CHANNELS=2\n  TAIL=\nsample size: 4 bytes\nsamples: 3\nchannels: 2\n"
         "frames: 1, and 1 sample of a frame cut short\npeak: 1 at index 0\nrms: 1\nnot finite: 0\n"},
        {"channels that are no positive integer",
         header({{"HEAD", ""}, {"RATE", "1"}, {"CHANNELS", "2x"}, {"TAIL", ""}}) + floats({1}),
         "header:\n  HEAD=\n  RATE=1\n  CHANNELS=2x\n  TAIL=\nsample size: 4 bytes\nsamples: 1\n"
         "channels: not a positive integer: 2x\npeak: 1 at index 0\nrms: 1\nnot finite: 0\n"},
        {"no channels", header({{"HEAD", ""}, {"RATE", "1"}, {"CHANNELS", "0"}, {"TAIL", ""}}),
         "header:\n  HEAD=\n  RATE=1\n  CHANNELS=0\n  TAIL=\nsample size: 4 bytes\nsamples: 0\n"
         "channels: not a positive integer: 0\npeak: none\nrms: none\nnot finite: 0\n"},
        {"a rate with text after it", header({{"HEAD", ""}, {"RATE", "8000Hz"}, {"TAIL", ""}}) + floats({1}),
         "header:\n  HEAD=\n  RATE=8000Hz\n  TAIL=\nsample size: 4 bytes\nsamples: 1\npeak: 1 at index 0\n"
         "rms: 1\nnot finite: 0\n"},
        {"a rate so small the duration is past every number",
         header({{"HEAD", ""}, {"RATE", "1e-320"}, {"TAIL", ""}}) + floats({1, 1, 1}),
         "header:\n  HEAD=\n  RATE=1e-320\n  TAIL=\nsample size: 4 bytes\nsamples: 3\npeak: 1 at index 0\n"
         "rms: 1\nnot finite: 0\n"},
        {"a rate that is no positive number",
         header({{"HEAD", ""}, {"RATE", "0"}, {"TAIL", ""}}) + floats({1}),
         "header:\n  HEAD=\n  RATE=0\n  TAIL=\nsample size: 4 bytes\nsamples: 1\npeak: 1 at index 0\nrms: 1\n"
         "not finite: 0\n"},
    };
    // With no arguments the single input is reported without a name line, and the report must
    // match byte for byte with status 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = streaminfo({}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.text);
    }
}

// An input that begins a header and does not finish it is no stream to
// measure: what was found is said, the library's own message, if any, on
// standard error, and the status is 255.
TEST(Streaminfo, BrokenHeadersAreReportedNotMeasured)
{
    // The first 12 bytes hold the 6-byte HEAD pair and half of FORMAT, hence 12 bytes taken and 1
    // pair read.
    const std::string whole = floatheader + floats({0.5f, 0.25f});
    // HEAD with its empty value, then 11-byte pairs until the input passes 1048592 bytes, longer
    // than the reader will take.
    std::string manypairs("HEAD\0\0", 6);
    while (manypairs.size() <= 1048576 + 16)
        manypairs.append("NAME\0value\0", 11);
    manypairs.append("TAIL\0\0", 6);
    const std::string broken = "STREAMINFO: Header not whole in -\n";
    // The reader takes 1048577 bytes before it refuses. HEAD and 95324 NAME pairs end at 6 + 95324
    // * 11 = 1048570 bytes, so 95325 pairs are read and 7 bytes of the next are taken. The
    // 1024-byte symbol case takes HEAD, its NUL, the 1024 bytes and the NUL after them: 5 + 1025 =
    // 1030 bytes. Its whole header is 1036 bytes, and with one float after it, 10 bytes remain.
    const struct {
        const char *name;
        std::string input;
        std::string text;
        std::string message;
    } cases[] = {
        {"cut short", whole.substr(0, 12),
         "header: not whole: 12 bytes taken, 1 pair read\nbytes after it: 0\n", broken},
        {"no TAIL", std::string("HEAD\0abc\0rest", 13),
         "header: not whole: 13 bytes taken, 1 pair read\nbytes after it: 0\n", broken},
        {"a symbol of 1024 bytes", header({{"HEAD", std::string(1024, 'v')}, {"TAIL", ""}}) + floats({1}),
         "header: not whole: 1030 bytes taken, 0 pairs read\nbytes after it: 10\n",
         "symbol too long: " + std::string(1024, 'v') + "\n" + broken},
        {"more pairs than a header may hold", manypairs,
         "header: not whole: 1048577 bytes taken, 95325 pairs read\nbytes after it: " +
             std::to_string(manypairs.size() - 1048577) + "\n",
         "header too long\n" + broken},
    };
    // Each broken header ends with status 255. What was found goes to standard output, and the
    // library's message, where there is one, comes before the program's own on standard error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = streaminfo({}, c.input);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err, c.message);
    }
}

// Each file by name, standard input as "-"; a file that cannot be opened
// is named on standard error, the others are shown, and the status says so.
TEST(Streaminfo, SeveralFiles)
{
    // mkstemp replaces the six X's, then creates and opens the file for the stream below.
    char path[] = "/tmp/streaminfoXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string stream = floatheader + floats({0.5f});
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(fd);
    const std::string one = "header:\n  HEAD=\n  FORMAT=FLOATSAM\n  RATE=4\n  TAIL=\nsample size: 4 bytes\n"
                            "samples: 1\npeak: 0.5 at index 0\nrms: 0.5\nnot finite: 0\nduration: 0.25 s\n";
    // Four inputs in order: the file, a path that does not exist, a directory, and standard input,
    // which gets one float.
    const run::Result r = streaminfo({path, "/nonexistent/stream", "/", "-"}, floats({1.0f}));
    // One input that fails makes the status 255, even though the other inputs are still reported.
    EXPECT_EQ(r.status, 255);
    // What cannot be opened or read is named, not described.
    EXPECT_EQ(r.err, "STREAMINFO: Cannot open /nonexistent/stream\nSTREAMINFO: Cannot read /\n");
    // Each report that is shown starts with its name and a colon, and a blank line separates the
    // reports; standard input is named (standard input).
    EXPECT_EQ(r.out, std::string(path) + ":\n" + one +
                         "\n(standard input):\nheader: none\nsample size: 4 bytes\n" +
                         "samples: 1\npeak: 1 at index 0\nrms: 1\nnot finite: 0\n");
    // No standard input at all: named, not described.
    const run::Result closed = run::program(STREAMINFO_PATH, {}, {.closedinput = true});
    EXPECT_EQ(closed.status, 255);
    EXPECT_EQ(closed.out, "");
    EXPECT_EQ(closed.err, "STREAMINFO: Cannot read -\n");
    // One file is shown without its name.
    const run::Result alone = streaminfo({path}, "");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, one);
    unlink(path);
}

// Help, options and a terminal: the usage, where it belongs; a file named
// like an option stays reachable after "--".
TEST(Streaminfo, CommandLines)
{
    const std::string usage = "Usage: streaminfo [file ...]\n";
    const struct {
        Args args;
        bool terminal; // standard input a terminal
        int status;
        std::string out, err;
    } cases[] = {
        {{"-x"}, false, 255, "", usage},
        {{"--", "-x"}, false, 255, "", "STREAMINFO: Cannot open -x\n"},
        {{}, true, 255, "", usage},
        {{"-"},
         false,
         0,
         "header: none\nsample size: 4 bytes\nsamples: 0\npeak: none\nrms: none\nnot finite: 0\n",
         ""},
    };
    // -x alone is an unknown option and gets the usage. After --, the same word is a file name
    // that cannot be opened. No arguments with a terminal as standard input also gets the usage,
    // and - with no input describes an empty stream.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run::Result r = run::program(STREAMINFO_PATH, c.args, {.terminalinput = c.terminal});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A stream whose values no sample stream holds gets one line that says
// so; the numbers and the status stay.  0.5 with its bytes reversed is
// 8.8e-44, 1e30 is -7.9e6.
TEST(Streaminfo, ImplausibleValuesGetANote)
{
    // 100 copies of 0.5f are plausible as floats; with their bytes reversed, each becomes about
    // 8.8e-44, below 1e-20.
    std::string halves;
    for (int i = 0; i < 100; ++i)
        halves += floats({0.5f});
    // A sine of 16-bit samples, 200 of them: 100 floats' worth of bytes.
    std::string sixteen;
    // 200 two-byte values make 400 bytes, which read without a header as 100 floats.
    for (int i = 0; i < 200; ++i)
        sixteen += shorts({static_cast<int16_t>(std::lround(16000 * std::sin(i * 0.0576)))});
    // One value of 1e30 among 100 gets the note and one among 101 does not, which puts the note's
    // threshold between those two shares.
    const struct {
        const char *name;
        std::string input;
        std::string note; // "" when none
    } cases[] = {
        {"a stream", halves, ""},
        {"the stream from a host of the other byte order", reversedsamples(halves),
         "note: 100 of 100 values are not finite or outside 1e-20..1e6 in magnitude; with each sample's "
         "bytes reversed, 0 would be\n"},
        {"one value in a hundred", floats({1e30f}) + halves.substr(4),
         "note: 1 of 100 values are not finite or outside 1e-20..1e6 in magnitude; with each sample's bytes "
         "reversed, 100 would be\n"},
        {"fewer", floats({1e30f}) + halves, ""},
        // (How many floats the pairs make that are out of range depends on
        // the byte order: the note's end alone is compared.)
        {"16-bit samples without a header", sixteen,
         " would be; read as 16-bit samples, none would be (sethead FORMAT=S16 labels them so)\n"},
        {"floats labelled 2-byte", header({{"HEAD", ""}, {"FORMAT", "S16"}, {"TAIL", ""}}, 2) + halves,
         "note: read as 4-byte floats, 100 of 100 values would lie in 1e-20..1e6 in magnitude (sethead "
         "FORMAT=FLOATSAM labels them so)\n"},
        {"16-bit silence",
         header({{"HEAD", ""}, {"FORMAT", "S16"}, {"TAIL", ""}}, 2) + std::string(200, '\0'), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run::Result r = streaminfo({}, c.input);
        EXPECT_EQ(r.status, 0);
        // The note, if any, is the rest of the report from its first "note: " on.
        const size_t at = r.out.find("note: ");
        const std::string note = at == std::string::npos ? "" : r.out.substr(at);
        // An expected note that starts with "note: ", or an empty one, must match whole. Any other
        // is only the note's ending, used for the 16-bit case whose count depends on byte order.
        if (c.note.rfind("note: ", 0) == 0 || c.note.empty()) {
            EXPECT_EQ(note, c.note);
        } else {
            EXPECT_TRUE(note.size() > c.note.size() && note.substr(note.size() - c.note.size()) == c.note)
                << note;
        }
    }
    // A text file read as floats: its report ends in the note.
    const run::Result text = streaminfo({}, "0.5\n0.25\n-0.125\n0.375\n");
    // The 22 bytes of text make 5 floats and 2 trailing bytes; the test checks only that some note
    // appears.
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("note: "), std::string::npos);
}

// From the cases below: a name already present gets its value in place, and a new name goes just
// before TAIL. An input without a header gets HEAD, the new pairs and TAIL. A pair splits at its
// first =, so B=c=d sets B to c=d.
TEST(Sethead, SetsStripsOrKeepsTheHeader)
{
    const std::string samples = floats({0.5f, -0.25f, 2.0f});
    const struct {
        const char *name;
        Args args;
        // -d removes every pair of a name wherever it stands and keeps HEAD's and TAIL's values. A
        // name that is removed and then set is added anew before TAIL, not in its old place.
        std::string input;
        // The header is padded to 2 after FORMAT SHORT and otherwise to 4, even when floats
        // follow. The sample bytes pass unchanged, including a trailing xy or an odd byte count.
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
        {"every pair of a name removed",
         {"-d", "N", "-d", "M"},
         header({{"HEAD", "h"}, {"N", "1"}, {"FORMAT", "FLOATSAM"}, {"N", "2"}, {"M", ""}, {"TAIL", "t"}}) +
             samples,
         header({{"HEAD", "h"}, {"FORMAT", "FLOATSAM"}, {"TAIL", "t"}}) + samples},
        {"removed, then set",
         {"-d", "RATE", "RATE=8000", "NAME=x"},
         floatheader + samples,
         header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "8000"}, {"NAME", "x"}, {"TAIL", ""}}) +
             samples},
        {"nothing to remove from", {"-d", "RATE"}, samples, samples},
        {"a name that is no option after --",
         {"--", "-r=1"},
         samples,
         header({{"HEAD", ""}, {"-r", "1"}, {"TAIL", ""}}) + samples},
        {"16-bit samples with a pair removed",
         {"-d", "N"},
         header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"N", "x"}, {"TAIL", ""}}, 2) + "abcdefg",
         header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"TAIL", ""}}, 2) + "abcdefg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Output goes to a pipe; the result is compared whole and printed escaped when it differs.
        const run::Result r = sethead(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == c.output) << ::testing::PrintToString(r.out);
    }
}

TEST(Sethead, LongStreamsPassBitForBit)
{
    std::string samples;
    // 300000 raw 32-bit patterns, 1200000 bytes in all, are appended as bits rather than as float
    // values, so any change to a pattern on its way through shows in the comparison.
    for (uint32_t i = 0; i < 300000; ++i) {
        const uint32_t bits = 0x7f800001u + i * 7u; // NaN payloads, then other values
        samples.append(reinterpret_cast<const char *>(&bits), 4);
    }
    // The 36-byte input header comes back with RATE 8000 in place of RATE 4.
    const run::Result r = sethead({"RATE=8000"}, floatheader + samples);
    EXPECT_EQ(r.status, 0);
    const std::string want =
        header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"RATE", "8000"}, {"TAIL", ""}}) + samples;
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes of " << want.size();
}

TEST(Sethead, FailuresGetOneMessage)
{
    const std::string usage = "Usage: sethead [-r] [-d name ...] [name=value ...]\n";
    const std::string stream = floatheader + floats({1, 2});
    // Pairs of all but a few hundred of the bytes a reader holds.
    std::vector<std::pair<std::string, std::string>> fullpairs{{"HEAD", ""}};
    // HEAD, 1045 pairs of N with 1000 bytes each (1003 bytes per pair), and TAIL: 6 + 1045 * 1003
    // + 6 = 1048147 bytes, padded to 1048148.
    while (fullpairs.size() < 1046)
        fullpairs.emplace_back("N", std::string(1000, 'v'));
    fullpairs.emplace_back("TAIL", "");
    const std::string fullheader = header(fullpairs);
    // NAME with a 1023-byte value takes 5 + 1023 + 1 = 1029 bytes, and 1048147 + 1029 = 1049176 is
    // past 1048576, so sethead refuses it.
    ASSERT_GT(fullheader.size(), 1048576u - 1029); // less room than NAME and 1023 bytes
    // Command-line errors quote the argument, cut to 60 bytes and followed by ... when it is
    // longer, and end with the usage. Too-long values, broken input headers, terminals and write
    // failures each get a single line without the usage.
    const struct {
        Args args;
        run::Output output;
        std::string input;
        std::string message;
    } cases[] = {
        // A malformed command line: what was wrong with which argument,
        // then the usage.
        {{"=x"}, run::Output::Pipe, stream, "SETHEAD: =x: a pair needs a name before the =\n" + usage},
        {{"NAME"}, run::Output::Pipe, stream, "SETHEAD: NAME: neither an option nor name=value\n" + usage},
        {{"-r", "A=b"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -r: drops the header: no pair can be set or removed with it\n" + usage},
        {{"-r", "-d", "A"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -r: drops the header: no pair can be set or removed with it\n" + usage},
        {{"-x"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -x: no such option (a name that starts with - follows --)\n" + usage},
        {{"--rate=48000"},
         run::Output::Pipe,
         stream,
         "SETHEAD: --rate=48000: no such option (a name that starts with - follows --)\n" + usage},
        {{"-d"}, run::Output::Pipe, stream, "SETHEAD: -d: needs the name whose pairs go\n" + usage},
        {{"-d", "HEAD"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -d HEAD: HEAD, TAIL and FORMAT stay in every header\n" + usage},
        {{"-d", "TAIL"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -d TAIL: HEAD, TAIL and FORMAT stay in every header\n" + usage},
        {{"-d", "FORMAT"},
         run::Output::Pipe,
         stream,
         "SETHEAD: -d FORMAT: HEAD, TAIL and FORMAT stay in every header\n" + usage},
        {{std::string(100, 'n')},
         run::Output::Pipe,
         stream,
         "SETHEAD: " + std::string(60, 'n') + "...: neither an option nor name=value\n" + usage},
        {{"NAME=" + std::string(1024, 'v')}, run::Output::Pipe, stream, "SETHEAD: Name or value too long\n"},
        {{std::string(1024, 'n') + "=v"}, run::Output::Pipe, stream, "SETHEAD: Name or value too long\n"},
        {{"NAME=" + std::string(1023, 'v')}, run::Output::Pipe, fullheader, "SETHEAD: Header too long\n"},
        {{}, run::Output::Pipe, stream.substr(0, 12), "SETHEAD: Header of the input not whole\n"},
        {{"NAME=x"},
         run::Output::Pipe,
         std::string("HEAD\0abc\0rest", 13),
         "SETHEAD: Header of the input not whole\n"},
        {{"-r"}, run::Output::Pipe, stream.substr(0, 12), "SETHEAD: Header of the input not whole\n"},
        {{}, run::Output::Terminal, stream, "SETHEAD: Will not write samples to a terminal\n"},
        {{"NAME=x"}, run::Output::DevFull, stream, "SETHEAD: Cannot write output\n"},
        {{"-r"}, run::Output::DevFull, stream, "SETHEAD: Cannot write output\n"},
    };
    // Every failure ends with status 255, exactly the one message, and nothing on standard output,
    // not even a header.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
        const run::Result r = sethead(c.args, c.input, c.output);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    // The header that fills the reader's limit but for the pair above goes
    // out whole with a shorter one.
    fullpairs.insert(fullpairs.end() - 1, {"NAME", std::string(10, 'v')});
    // A 10-byte value adds 4 + 1 + 10 + 1 = 16 bytes, giving 1048163 in all, inside 1048576. The
    // expected header has NAME just before TAIL.
    const run::Result fits = sethead({"NAME=" + std::string(10, 'v')}, fullheader);
    EXPECT_EQ(fits.status, 0);
    EXPECT_TRUE(fits.out == header(fullpairs)) << fits.out.size() << " bytes";
    // And streaminfo takes it back whole.
    const run::Result shown = streaminfo({}, fits.out);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    // The search covers the last pairs and shows that no samples followed the header.
    EXPECT_NE(shown.out.find("\n  NAME=vvvvvvvvvv\n  TAIL=\nsample size: 4 bytes\nsamples: 0\n"),
              std::string::npos);
}

// Help that cannot be written is a failure, as any other output is.
TEST(StreamTools, HelpIntoAFullDevice)
{
    for (const char *path : {STREAMINFO_PATH, SETHEAD_PATH}) {
        SCOPED_TRACE(path);
        const run::Result r = run::program(path, {"-h"}, {.output = run::Output::DevFull});
        EXPECT_EQ(r.status, 255);
    }
}

// A header of exactly MAX_HEADER bytes of pairs is one a reader takes:
// sethead writes it and streaminfo reads it back; a byte more is refused.
TEST(Sethead, HeaderAtTheReadersLimit)
{
    // HEAD, pairs "N"=1000 bytes (1003 each), a last pair of a chosen size
    // (its value up to 1023 bytes), TAIL.
    std::vector<std::pair<std::string, std::string>> pairs{{"HEAD", ""}};
    size_t bytes = 6 + 6; // HEAD and TAIL with their NULs
    // Another 1003-byte N pair is added only while there is still room for it plus a NAME pair of
    // at least 6 bytes (NAME, its NUL and an empty value's NUL). The loop therefore ends with 6 <=
    // left < 1009.
    while (MAX_HEADER - bytes >= 1003 + 6) {
        pairs.emplace_back("N", std::string(1000, 'v'));
        bytes += 1003;
    }
    const size_t left = MAX_HEADER - bytes; // for NAME=value: 4 + 2 + value
    ASSERT_GE(left, 6u);
    // Keeping left - 6 below 1024 holds the value within the 1023 bytes allowed, so the only
    // refusal tested is the header's length.
    ASSERT_LT(left - 6, 1024u);
    std::vector<std::pair<std::string, std::string>> input = pairs;
    input.emplace_back("TAIL", "");
    const std::string samples = floats({0.5f, -1.0f});
    // NAME=value takes 4 + 1 + value + 1 bytes, so left - 6 fills the pairs to exactly MAX_HEADER
    // and left - 5 goes one byte over.
    for (const size_t value : {left - 6, left - 5}) {
        SCOPED_TRACE(::testing::Message() << bytes + 6 + value << " bytes of pairs");
        const run::Result r = sethead({"NAME=" + std::string(value, 'x')}, header(input) + samples);
        if (value == left - 6) {
            std::vector<std::pair<std::string, std::string>> want = pairs;
            want.emplace_back("NAME", std::string(value, 'x'));
            want.emplace_back("TAIL", "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == header(want) + samples) << r.out.size() << " bytes";
            // The header at the limit must read back through streaminfo, with both samples after
            // it.
            const run::Result shown = streaminfo({}, r.out);
            EXPECT_EQ(shown.status, 0);
            EXPECT_EQ(shown.err, "");
            EXPECT_NE(shown.out.find("\n  TAIL=\nsample size: 4 bytes\nsamples: 2\n"), std::string::npos);
        } else {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "SETHEAD: Header too long\n");
            EXPECT_EQ(r.out, "");
        }
    }
}

// A stream whose FORMAT sethead changes passes as bytes; onto a
// non-blocking pipe read late and slowly, every byte still arrives.
TEST(Sethead, BytesOntoASlowNonBlockingPipe)
{
    std::string samples;
    // 400000 counter values, 1600000 bytes, so the writer runs well ahead of a reader that starts
    // 300 ms late.
    for (uint32_t i = 0; i < 400000; ++i)
        samples.append(reinterpret_cast<const char *>(&i), 4);
    // Each FORMAT is set on an input of the other width: SHORT onto floatheader, and FLOATSAM onto
    // shortheader.
    for (const auto &[format, width] : {std::pair{"SHORT", size_t{2}}, std::pair{"FLOATSAM", size_t{4}}}) {
        SCOPED_TRACE(format);
        const std::string input = (width == 2 ? floatheader : shortheader) + samples;
        const run::Result r =
            run::program(SETHEAD_PATH, {std::string("FORMAT=") + format},
                         {.input = input, .inputfile = true, .nonblocking = true, .readerdelayms = 300});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Changing FORMAT re-pads the header to the new width and keeps floatheader's RATE 4;
        // shortheader has no RATE to keep. The samples themselves pass as bytes.
        const std::string head =
            width == 2 ? header({{"HEAD", ""}, {"FORMAT", "SHORT"}, {"RATE", "4"}, {"TAIL", ""}}, 2)
                       : header({{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}});
        EXPECT_TRUE(r.out == head + samples) << r.out.size() << " bytes of " << head.size() + samples.size();
    }
}

// An input that cannot be read fails sethead before a byte goes out, a
// header it was given among them.
TEST(Sethead, UnreadableInputWritesNothing)
{
    // The input is the directory /, which cannot be read. Every form of call, even -r or no
    // arguments, fails with nothing written.
    for (const Args &args : {Args{"NAME=x"}, Args{}, Args{"-r"}, Args{"-d", "N"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run::Result r = run::program(SETHEAD_PATH, args, {.inputpath = "/"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "SETHEAD: Cannot read input\n");
        EXPECT_EQ(r.out, "");
    }
}

// Help: on standard output with status 0, one screen (24 lines of 80
// columns at most) that says what the program does, its synopsis, every
// option, two examples (make examples runs them) and the page to read.
TEST(StreamTools, HelpFitsOneScreenAndNamesEveryOption)
{
    const struct {
        const char *path;
        const char *name;
        std::vector<std::string> options;
    } programs[] = {
        {STREAMINFO_PATH, "streaminfo", {"--", "-h, --help", "--version"}},
        {SETHEAD_PATH, "sethead", {"name=value", "-d name", "-r", "--", "-h, --help", "--version"}},
    };
    for (const auto &p : programs) {
        // -h followed by other arguments still gives only the help, with status 0.
        for (const Args &args : {Args{"-h"}, Args{"--help"}, Args{"-h", "NAME=x", "/nonexistent"}}) {
            SCOPED_TRACE(::testing::Message() << p.name << " " << ::testing::PrintToString(args));
            const run::Result r = run::program(p.path, args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // The help's first line must start with the program's name and a colon.
            EXPECT_EQ(r.out.rfind(std::string(p.name) + ": ", 0), 0u) << "no sentence of what it does first";
            EXPECT_NE(r.out.find("\nUsage: " + std::string(p.name) + " "), std::string::npos);
            for (const std::string &option : p.options)
                EXPECT_NE(r.out.find("\n  " + option + " "), std::string::npos) << option;
            EXPECT_NE(r.out.find("Examples:\n  "), std::string::npos);
            EXPECT_NE(r.out.find("More in " + std::string(p.name) + "(1)"), std::string::npos);
            size_t lines = 0;
            // Counts each newline-ended line and checks that it is at most 80 bytes without its
            // newline. The last byte must be a newline, so no unterminated line escapes the count.
            for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines)
                EXPECT_LE(end - at, 80u) << r.out.substr(at, end - at);
            EXPECT_LE(lines, 24u);
            EXPECT_EQ(r.out.back(), '\n');
        }
    }
}

// At a terminal, what sethead waits for.
TEST(Sethead, Terminals)
{
    // Typed: one sample, Ctrl-D to end its line and Ctrl-D to end the input.
    const run::Result typed =
        run::program(SETHEAD_PATH, {"NAME=x"}, {.input = "abcd\x04\x04", .terminalinput = true});
    // At a terminal, the first Ctrl-D passes abcd on without a newline, and the second, on an
    // empty line, ends the input. The four bytes become one sample after the new header.
    EXPECT_EQ(typed.status, 0);
    // The hint goes to standard error, so standard output carries only the stream.
    EXPECT_EQ(typed.err, "SETHEAD: Reading a sample stream from the terminal; Ctrl-D ends it\n");
    EXPECT_TRUE(typed.out == header({{"HEAD", ""}, {"NAME", "x"}, {"TAIL", ""}}) + "abcd")
        << ::testing::PrintToString(typed.out);
}

} // namespace
