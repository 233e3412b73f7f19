// sethead: hands a sample stream on with its header set, or without one.
#include <cli.hpp>
#include <samplestream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::string_view USAGE = "Usage: sethead [-r] [-d name ...] [name=value ...]\n";
constexpr std::string_view HELP =
    "sethead: hands a sample stream from standard input to standard output with its\n"
    "header set, changed or removed.\n"
    "\n"
    "Usage: sethead [-r] [-d name ...] [--] [name=value ...]\n"
    "       sethead -h | --help | --version\n"
    "\n"
    "  name=value   set the pair in place, or add it before TAIL (a new header when\n"
    "               the input has none)\n"
    "  -d name      remove every pair of that name (never HEAD, TAIL or FORMAT)\n"
    "  -r           drop the header: the samples alone go out\n"
    "  --           end of the options: a name that starts with - may follow\n"
    "  -h, --help   print this help\n"
    "  --version    print the version\n"
    "\n"
    "With no argument the stream passes unchanged.  Examples:\n"
    "  hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 > sine.f32\n"
    "  sethead -r < sine.f32 > bare.f32\n"
    "\n"
    "More in sethead(1); the stream format in samplestream(5).\n";
constexpr std::string_view NOREAD = "SETHEAD: Cannot read input\n";
constexpr std::string_view NOWRITE = "SETHEAD: Cannot write output\n";
constexpr std::string_view LONGSYMBOL = "SETHEAD: Name or value too long\n";
constexpr std::string_view LONGHEADER = "SETHEAD: Header too long\n";
constexpr std::string_view BROKEN = "SETHEAD: Header of the input not whole\n";
constexpr std::string_view TERMINAL = "SETHEAD: Will not write samples to a terminal\n";
constexpr std::string_view WAITING = "SETHEAD: Reading a sample stream from the terminal; Ctrl-D ends it\n";

struct Pair {
    std::string name;
    std::string value;
};

struct Request {
    bool raw = false;                 // -r: no header at all
    std::vector<std::string> removed; // -d: names whose pairs go
    std::vector<Pair> pairs;
};

// Refuses the command line: what was wrong with arg, then the usage.
[[noreturn]] void refuse(std::string_view arg, std::string_view why)
{
    constexpr size_t SHOWN = 60;
    const std::string shown =
        arg.size() > SHOWN ? std::string(arg.substr(0, SHOWN)) + "..." : std::string(arg);
    cli::fail("SETHEAD: " + shown + ": " + std::string(why) + "\n" + std::string(USAGE));
}

// A header without these is no header, or one of another width.
bool removable(std::string_view name)
{
    return name != "HEAD" && name != "TAIL" && name != "FORMAT";
}

// The options: -h or --help, --version, -r, -d name; "--" ends them.
int readoptions(int argc, char *argv[], Request &r)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view word = argv[i];
        if (word == "--")
            return i + 1;
        if (word == "--version")
            cli::showversion("sethead");
        if (word == "-h" || word == "--help")
            cli::showhelp(HELP);
        if (word == "-r")
            r.raw = true;
        else if (word != "-d")
            refuse(word, "no such option (a name that starts with - follows --)");
        else if (i + 1 == argc)
            refuse(word, "needs the name whose pairs go");
        else if (!removable(argv[i + 1]))
            refuse(std::string("-d ") + argv[i + 1], "HEAD, TAIL and FORMAT stay in every header");
        else
            r.removed.emplace_back(argv[++i]);
    }
    return i;
}

// The command line: -r alone, or -d names and name=value pairs (a name
// neither empty nor holding '='; a value may hold anything), or nothing.
// No name or value may be one that no reader holds.
Request readrequest(int argc, char *argv[])
{
    Request r;
    for (int i = readoptions(argc, argv, r); i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        if (equals == nullptr)
            refuse(argv[i], "neither an option nor name=value");
        if (equals == argv[i])
            refuse(argv[i], "a pair needs a name before the =");
        r.pairs.push_back(
            {std::string(argv[i], static_cast<size_t>(equals - argv[i])), std::string(equals + 1)});
    }
    // Without a header there is nothing to set a pair in or remove from.
    if (r.raw && (!r.pairs.empty() || !r.removed.empty()))
        refuse("-r", "drops the header: no pair can be set or removed with it");
    for (const Pair &p : r.pairs)
        if (p.name.size() >= MAX_SYMBOL || p.value.size() >= MAX_SYMBOL)
            cli::fail(LONGSYMBOL);
    return r;
}

// Standard output's header: standard input's pairs but the removed ones,
// with the given ones set; a new whole header when standard input has
// none and pairs are given.
void setheader(const Property *input, const Request &request)
{
    for (const Property *p = input; p != nullptr; p = p->next) {
        const bool removed =
            std::find(request.removed.begin(), request.removed.end(), p->name) != request.removed.end();
        if (!removed && appendproperty(stdout, p->name, p->value) != 0)
            cli::fail(NOWRITE);
    }
    for (const Pair &p : request.pairs)
        if (setproperty(stdout, p.name.c_str(), p.value.c_str()) != 0)
            cli::fail(NOWRITE);
    // A header longer than a reader takes is refused before a byte goes out.
    if (headersize(stdout) < 0)
        cli::fail(LONGHEADER);
}

// The bytes left on standard input, past any pad, as they are: samples of
// a width the output does not carry, and the bytes of a last sample that
// the input cut short.  Standard output's block is drained after them.
void passbytes()
{
    const int64_t r = copybytes(stdin, stdout);
    if (r == READ_FAILED)
        cli::fail(NOREAD);
    if (r < 0)
        cli::fail(NOWRITE);
}

// Samples pass through the library in blocks, read and written with the
// calls of their width; a sample cut short at the end of the input, or a
// read error, leaves the rest to pass as bytes.
template <typename Sample, typename Read, typename Emit> void passsamples(Read read, Emit emit)
{
    Sample block[BUFFER_BYTES / sizeof(Sample)];
    int64_t n;
    while ((n = read(block, std::size(block), stdin)) > 0)
        if (emit(block, static_cast<size_t>(n), stdout) != n)
            cli::fail(NOWRITE);
    if (n < 0)
        passbytes(); // a read error, or a sample cut short: its bytes follow
    else if (flushsamples(stdout) < 0)
        cli::fail(NOWRITE);
}

// The samples pass in the width both sides carry, or as bytes when a new
// FORMAT gave the output another.  The header goes out whole at the first
// output, which follows the first read: an input that cannot be read
// leaves standard output empty.
void pass()
{
    const int width = samplewidth(stdin);
    if (width != samplewidth(stdout))
        passbytes();
    else if (width == SAMPLE_STORED)
        passsamples<float>(readsamples, emitsamples);
    else if (width == 2)
        passsamples<int16_t>(readshorts, emitshorts);
    else
        passbytes();
}

} // namespace

int main(int argc, char *argv[])
{
    const Request request = readrequest(argc, argv);
    if (isatty(1))
        cli::fail(TERMINAL);
    if (isatty(0))
        std::fwrite(WAITING.data(), 1, WAITING.size(), stderr);
    const Property *input = loadheader(stdin);
    if (brokenheader(stdin) > 0)
        cli::fail(BROKEN);
    if (request.raw)
        togglepassthru(); // standard input's header is not handed on
    else if (!request.pairs.empty() || !request.removed.empty())
        setheader(input, request);
    // Without pairs, the library hands standard input's header on at the
    // first output.  The header goes out whole before any sample, or the
    // stream fails and nothing follows it.
    pass();
    std::exit(0);
}
