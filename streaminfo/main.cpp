// streaminfo: what a sample stream holds, for people: its header, its
// samples and, for float samples, their level.
#include "describe.hpp"

#include <tablecli.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// A message naming the file; returns false.
bool complain(const char *what, const char *path)
{
    const std::string message = std::string("STREAMINFO: Cannot ") + what + streaminfo::escaped(path) + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return false;
}

// Describes the stream at path ("-": standard input), after a blank line
// when it is not the first shown.  Returns false, with a message naming
// it, when it cannot be opened or read.
bool show(const char *path, bool named, int &shown)
{
    const bool standard = std::strcmp(path, "-") == 0;
    FILE *stream = standard ? stdin : std::fopen(path, "rb");
    if (stream == nullptr)
        return complain("open ", path);
    std::string report;
    const streaminfo::Outcome outcome = streaminfo::describe(stream, report);
    if (!standard)
        std::fclose(stream);
    if (named)
        report = (standard ? std::string("(standard input)") : streaminfo::escaped(path)) + ":\n" + report;
    if (shown++ > 0)
        report = "\n" + report;
    std::fwrite(report.data(), 1, report.size(), stdout);
    return outcome == streaminfo::Outcome::Described || complain("read ", path);
}

} // namespace

int main(int argc, char *argv[])
{
    bool ok = true;
    int shown = 0;
    if (argc < 2)
        ok = show("-", false, shown);
    for (int i = 1; i < argc; ++i)
        ok = show(argv[i], argc > 2, shown) && ok;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        tablecli::fail("STREAMINFO: Cannot write output\n");
    std::exit(ok ? 0 : -1);
}
