// Both programs against failing and awkward outputs, and too little memory.
#include "runprogram.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

struct Program {
    const char *name;
    std::string path;
    std::vector<std::string> args; // a table of a few blocks
    std::vector<std::string> (*oflength)(const std::string &length);
    std::string nowrite;
    std::string noalloc;
};

const std::vector<Program> &programs()
{
    static const std::vector<Program> all = {
        {"hsum",
         HSUM_PATH,
         {"-L50000", "3", "0.5", "0.1"},
         [](const std::string &length) {
             return std::vector<std::string>{length, "3", "0.5", "0.1"};
         },
         "HSUM: Cannot write output\n",
         "HSUM: Cannot allocate table\n"},
        {"rtab",
         RTAB_PATH,
         {"-L50000"},
         [](const std::string &length) { return std::vector<std::string>{length}; },
         "RTAB: Cannot write output\n",
         "RTAB: Cannot allocate table\n"},
    };
    return all;
}

// The write that fails is the final drain's, a full block's, or one of
// many blocks'.
TEST(OutputFaults, FullDeviceIsReported)
{
    for (const Program &p : programs()) {
        for (const char *length : {"-L1", "-L1025", "-L50000"}) {
            SCOPED_TRACE(std::string(p.name) + " " + length);
            const run::Result r = run::program(p.path, p.oflength(length), {.output = run::Output::DevFull});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.err, p.nowrite);
            EXPECT_EQ(r.out, "");
        }
    }
}

// A table too large for the address space: the one message, nothing on
// standard output.  The limit is set on the process the runner starts,
// which under an emulator is the emulator: it needs more room of its own,
// and the tables here need more still.
TEST(MemoryFaults, TableThatCannotBeAllocated)
{
    if (run::sanitized())
        GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    for (const Program &p : programs()) {
        for (const char *length : {"-L500000000", "-L2147483647"}) {
            SCOPED_TRACE(std::string(p.name) + " " + length);
            const run::Result r = run::program(p.path, p.oflength(length), {.addresslimit = size_t{1} << 30});
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, p.noalloc);
            EXPECT_EQ(r.out, "");
        }
    }
}

// As for any filter, a reader that went away ends the program by SIGPIPE.
TEST(OutputFaults, ClosedPipeEndsBySigpipe)
{
    for (const Program &p : programs()) {
        SCOPED_TRACE(p.name);
        const run::Result r = run::program(p.path, p.args, run::Options{.output = run::Output::ClosedPipe});
        EXPECT_EQ(r.signal, SIGPIPE);
        EXPECT_EQ(r.err, "");
    }
}

// A stream socket with a small buffer, its writer stopped and continued
// while blocked: partial writes must be completed, nothing lost or doubled.
TEST(OutputFaults, InterruptedAndShortWritesLoseNothing)
{
    for (const Program &p : programs()) {
        SCOPED_TRACE(p.name);
        const run::Result plain = run::program(p.path, p.args);
        ASSERT_EQ(plain.out.size(), 200000u);
        for (const run::Output kind : {run::Output::Stream, run::Output::Pipe}) {
            const run::Result r =
                run::program(p.path, p.args, run::Options{.output = kind, .stopandgo = true});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(r.out == plain.out) << "output differs, " << r.out.size() << " bytes";
        }
    }
}

// A non-blocking output whose reader starts late is waited for, as a
// blocking one would be, instead of failing once the pipe is full.
TEST(OutputFaults, NonBlockingOutputWaitsForALateReader)
{
    for (const Program &p : programs()) {
        SCOPED_TRACE(p.name);
        const run::Result plain = run::program(p.path, p.args);
        const run::Result r =
            run::program(p.path, p.args, run::Options{.nonblocking = true, .readerdelayms = 200});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == plain.out) << r.out.size() << " bytes of " << plain.out.size();
    }
}

} // namespace
