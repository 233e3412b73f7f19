// --version on streaminfo and sethead: one line, status 0, nothing else
// read.  hsum and rtab take it as any other argument list: too short, or
// no -L first, so the usage.
#include "runprogram.hpp"

#include <samplestream.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

TEST(Programs, VersionLine)
{
    const std::string version = SAMPLESTREAM_VERSION;
    const struct {
        const char *path;
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {HSUM_PATH, {"--version"}, 255, ""},
        {HSUM_PATH, {"--version", "-L4", "1", "1", "0"}, 255, ""},
        {RTAB_PATH, {"--version"}, 255, ""},
        {RTAB_PATH, {"--version", "-L4"}, 255, ""},
        {STREAMINFO_PATH, {"--version", "/nonexistent"}, 0, "streaminfo (samplestream) " + version + "\n"},
        {SETHEAD_PATH, {"--version", "NAME=x"}, 0, "sethead (samplestream) " + version + "\n"},
        {SETHEAD_PATH, {"-r", "--version"}, 0, "sethead (samplestream) " + version + "\n"},
        // Not the option: read as before.
        {RTAB_PATH, {"--versio"}, 255, ""},
        {HSUM_PATH, {"--version=1", "-L4", "1", "1"}, 255, ""},
        {STREAMINFO_PATH, {"--", "--version"}, 255, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " " << ::testing::PrintToString(c.args));
        const run::Result r = run::program(c.path, c.args, {.input = "not a header"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else if (c.path == std::string(HSUM_PATH)) {
            EXPECT_EQ(r.err, "Usage: hsum -Llength h1 a1 p2 ... hN aN pN\n");
        } else if (c.path == std::string(RTAB_PATH)) {
            EXPECT_EQ(r.err, "Usage: rtab -Llength\n");
        }
    }
    // hsum's second argument is no option it knows: skipped, as before.
    const run::Result table = run::program(HSUM_PATH, {"-L4", "--version", "1", "1", "0"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out.size(), 16u);
    // A version line that cannot be written is a failure.
    for (const char *path : {STREAMINFO_PATH, SETHEAD_PATH}) {
        const run::Result full = run::program(path, {"--version"}, {.output = run::Output::DevFull});
        EXPECT_EQ(full.status, 255) << path;
    }
}

// The library a program runs with says its version, the one its header
// was made with.
TEST(Library, VersionCall)
{
    EXPECT_STREQ(samplestreamversion(), SAMPLESTREAM_VERSION);
    EXPECT_EQ(std::to_string(SAMPLESTREAM_VERSION_MAJOR) + "." + std::to_string(SAMPLESTREAM_VERSION_MINOR) +
                  "." + std::to_string(SAMPLESTREAM_VERSION_PATCH),
              SAMPLESTREAM_VERSION);
}

} // namespace
