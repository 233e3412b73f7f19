// sethead: hands a sample stream on with its header set, or without one.
#include <samplestream.h>
#include <tablecli.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::string_view USAGE = "Usage: sethead [-r] [name=value ...]\n";
constexpr std::string_view NOREAD = "SETHEAD: Cannot read input\n";
constexpr std::string_view NOWRITE = "SETHEAD: Cannot write output\n";

struct Pair {
    std::string name;
    std::string value;
};

struct Request {
    bool raw = false; // -r: no header at all
    std::vector<Pair> pairs;
};

// The command line: -r alone, or name=value pairs (a name neither empty
// nor holding '='; a value may hold anything), or nothing.
Request readrequest(int argc, char *argv[])
{
    Request r;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-r") == 0) {
        r.raw = true;
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        if (equals == nullptr || equals == argv[i])
            tablecli::fail(USAGE);
        r.pairs.push_back(
            {std::string(argv[i], static_cast<size_t>(equals - argv[i])), std::string(equals + 1)});
    }
    // Without a header there is nothing to set a pair in.
    if (r.raw && !r.pairs.empty())
        tablecli::fail(USAGE);
    return r;
}

// Standard output's header: standard input's pairs with the given ones
// set, a new whole header when standard input has none.
void setheader(const Property *input, const std::vector<Pair> &pairs)
{
    for (const Property *p = input; p != nullptr; p = p->next)
        if (appendproperty(stdout, p->name, p->value) != 0)
            tablecli::fail(NOWRITE);
    for (const Pair &p : pairs)
        if (setproperty(stdout, p.name.c_str(), p.value.c_str()) != 0)
            tablecli::fail(NOWRITE);
}

// Writes bytes to standard output whole: the library has drained its own
// block before, so the two never interleave.
void writeraw(const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        const ssize_t r = write(1, bytes, count);
        if (r > 0) {
            bytes += r;
            count -= static_cast<size_t>(r);
        } else if (r < 0 && errno == EAGAIN) {
            pollfd p{1, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (!(r < 0 && errno == EINTR)) {
            tablecli::fail(NOWRITE);
        }
    }
}

// The bytes left on standard input, one by one through the library (past
// any pad), out in blocks: samples of a width the output does not carry,
// and the bytes of a last sample that the input cut short.
void passbytes()
{
    if (flushsamples(stdout) < 0)
        tablecli::fail(NOWRITE);
    unsigned char block[BUFFER_BYTES];
    size_t held = 0;
    int r;
    while ((r = nextbyte(&block[held], stdin)) > 0) {
        if (++held == sizeof block) {
            writeraw(block, held);
            held = 0;
        }
    }
    writeraw(block, held);
    if (r < 0)
        tablecli::fail(NOREAD);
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
            tablecli::fail(NOWRITE);
    if (n < 0)
        passbytes(); // a read error, or a sample cut short: its bytes follow
    else if (flushsamples(stdout) < 0)
        tablecli::fail(NOWRITE);
}

// The header goes out first, whole; the samples follow in the width both
// sides carry, or as bytes when a new FORMAT gave the output another.
void pass()
{
    if (flushsamples(stdout) < 0)
        tablecli::fail(NOWRITE);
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
    const Property *input = loadheader(stdin);
    if (request.raw)
        togglepassthru(); // standard input's header is not handed on
    else if (!request.pairs.empty())
        setheader(input, request.pairs);
    // Without pairs, the library hands standard input's header on at the
    // first output.  The header goes out whole before any sample, or the
    // stream fails and nothing follows it.
    pass();
    std::exit(0);
}
