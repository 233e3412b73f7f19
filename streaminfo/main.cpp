// streaminfo: what a sample stream holds, for people: its header, its
// samples and their level.
#include "describe.hpp"

#include <cli.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace
{

constexpr std::string_view USAGE = "Usage: streaminfo [file ...]\n";
constexpr std::string_view HELP =
    "streaminfo: shows what sample streams hold: the header, the sample size, the\n"
    "number of samples, their peak and RMS level, channels and duration.\n"
    "\n"
    "Usage: streaminfo [--] [file ...]\n"
    "       streaminfo -h | --help | --version\n"
    "\n"
    "  file         a stream to describe; none or - is standard input (never a\n"
    "               terminal); several are shown one after another, by name\n"
    "  --           end of the options: a file whose name starts with - may follow\n"
    "  -h, --help   print this help\n"
    "  --version    print the version\n"
    "\n"
    "The status is 255 when a file cannot be read or begins a header it does not\n"
    "finish.  Examples:\n"
    "  hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 | streaminfo\n"
    "  rtab -L48000 > noise.f32 && streaminfo noise.f32\n"
    "\n"
    "More in streaminfo(1); the stream format in samplestream(5).\n";

// A message naming the file; returns false.
bool complain(const char *what, const char *path)
{
    const std::string message = std::string("STREAMINFO: ") + what + cli::escaped(path) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return false;
}

// Describes the stream at path ("-": standard input), after a blank line
// when it is not the first shown.  Returns false, with a message naming
// it, when it cannot be opened or read (and nothing is shown of it), or
// began a header that was not whole.
bool show(const char *path, bool named, int &shown)
{
    const bool standard = std::strcmp(path, "-") == 0;
    FILE *stream = standard ? stdin : std::fopen(path, "rb");
    if (stream == nullptr)
        return complain("Cannot open ", path);
    std::string report;
    const streaminfo::Outcome outcome = streaminfo::describe(stream, report);
    if (!standard)
        std::fclose(stream);
    if (outcome == streaminfo::Outcome::Unreadable)
        return complain("Cannot read ", path);
    if (named)
        report = (standard ? std::string("(standard input)") : cli::escaped(path)) + ":\n" + report;
    if (shown++ > 0)
        report = "\n" + report;
    std::fwrite(report.data(), 1, report.size(), stdout);
    return outcome == streaminfo::Outcome::Described || complain("Header not whole in ", path);
}

// The files named, after the options: -h or --help prints the help,
// --version the version; "--"
// ends the options, so a file named like one stays reachable; any other
// word that starts with '-' (but "-" itself, standard input) is none.
int firstfile(int argc, char *argv[])
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return i + 1;
        if (cli::isversion(argv[i]))
            cli::showversion("streaminfo");
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            cli::showhelp(HELP);
        cli::fail(USAGE);
    }
    return i;
}

} // namespace

int main(int argc, char *argv[])
{
    const int first = firstfile(argc, argv);
    // A terminal holds no stream: waiting for one there would look hung.
    if (first == argc && isatty(0))
        cli::fail(USAGE);
    bool ok = true;
    int shown = 0;
    if (first == argc)
        ok = show("-", false, shown);
    for (int i = first; i < argc; ++i)
        ok = show(argv[i], argc - first > 1, shown) && ok;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        cli::fail("STREAMINFO: Cannot write output\n");
    std::exit(ok ? 0 : -1);
}
