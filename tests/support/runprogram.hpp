// Runs a built program with its standard output on a chosen kind of
// descriptor and collects what it wrote.
#ifndef TESTS_RUNPROGRAM_HPP
#define TESTS_RUNPROGRAM_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace run
{

enum class Output {
    Pipe,     // a pipe: raw samples
    Packets,  // a SOCK_SEQPACKET socket: each write(2) arrives as one record
    Terminal, // a pseudo-terminal in raw mode: text
    DevFull,  // /dev/full: every write fails
    DevNull,
    ClosedPipe, // a pipe whose reader is gone before the program starts
    Stream,     // a SOCK_STREAM socket with a small send buffer: short writes
};

struct Options {
    Output output = Output::Pipe;
    size_t addresslimit = 0;                   // RLIMIT_AS for the child; 0: none
    std::string input = {};                    // bytes on standard input: a pipe, written at once
    bool inputfile = false;                    // instead a file holding them, for inputs of any size
    bool terminalinput = false;                // instead a terminal where input is typed (Ctrl-D: \x04)
    bool closedinput = false;                  // instead no standard input at all (descriptor 0 closed)
    std::string inputpath = {};                // instead the file or folder at this path, opened to read
    bool stopandgo = false;                    // stop and continue the program between reads
    bool nonblocking = false;                  // the program's standard output is O_NONBLOCK
    int readerdelayms = 0;                     // the reader starts this late
    int processors = 0;                        // runs on the first n processors it may use; 0: all
    size_t keeptail = 0;                       // keep only the last n bytes of standard output; 0: all
    std::vector<std::string> launcher = {};    // a host program and its words that start it
    std::vector<std::string> environment = {}; // NAME=value settings added to its environment
};

struct Result {
    int status = -1;                // exit status, or -1 when not exited
    int signal = 0;                 // the signal that ended it, if any
    std::string out;                // standard output (its tail, with keeptail)
    uint64_t outbytes = 0;          // the bytes standard output received
    std::string err;                // standard error
    std::vector<size_t> writesizes; // Packets: the size of every write
};

Result program(const std::string &path, const std::vector<std::string> &args, const Options &options = {});

// Replaces this process (a child of the caller's) with the program, under
// the build's emulator when there is one (and emulate is true; a program
// of the host's, looked up in PATH, runs without).  Exits with 127 when it
// cannot.
[[noreturn]] void execute(const std::string &path, const std::vector<std::string> &args, bool emulate = true);

// The raw samples of a program's output.
std::vector<float> floats(const std::string &bytes);

// How many processors this process may run on.
int processors();

// Whether the programs run under an emulator (a cross build's tests).
bool emulated();

// Whether this test binary runs under a sanitizer whose shadow memory
// cannot live under an address-space limit (address, thread).
bool sanitized();

} // namespace run

#endif
