// The input model: a stream of a header whole, cut short or none, read by
// a sequence of input calls, against a model of the format.
#include "callmodel.hpp"

#include "bytesource.hpp"
#include "faults.hpp"
#include "format.hpp"

#include <samplestream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace callmodel
{

namespace
{

using harness::Pairs;

// An input stream the bytes choose: a header or none (whole, cut short,
// or not a header at all), then any bytes.
std::string makestream(harness::ByteSource &in)
{
    std::string s;
    const uint8_t kind = in.byte() % 4;
    if (kind > 0) {
        Pairs pairs{{"HEAD", in.symbol(8)}};
        for (int n = in.byte() % 4; n > 0; --n)
            pairs.emplace_back(in.byte() % 2 ? "FORMAT" : in.symbol(6),
                               in.byte() % 2 ? "FLOATSAM" : in.symbol(3));
        if (kind > 1)
            pairs.emplace_back("TAIL", in.symbol(5));
        s += harness::encodepairs(pairs);
        if (kind == 3)
            s.append(in.byte() % 4, '\0'); // pad, or not enough of it
    }
    for (int n = in.word() % 600; n > 0; --n)
        s += static_cast<char>(in.byte());
    return s;
}

class InputRunner
{
  public:
    InputRunner(const uint8_t *data, size_t size) : in{data, size} {}
    std::string run();

  private:
    harness::ByteSource in;
    std::string stream;
    streams::MemFile file;
    harness::Disagreement seen;
    bool attached = false; // a call attached the slot
    bool decided = false;  // loadheader read the stream, or bytes were taken
    bool looked = false;   // loadheader read the stream
    harness::Parsed header;
    size_t pos = 0; // the next byte a sample reader takes
    int samplesize = 4;
    size_t cap = 0;          // the most bytes one read brings
    size_t broken = 0;       // what brokenheader must say
    bool returnable = false; // a broken header's bytes are all still held
    bool readsince = false;  // an input call since loadheader

    void check(bool ok, const std::string &what)
    {
        seen.check(ok, what);
    }
    void expect(long long got, long long want, const char *call)
    {
        seen.expect(got, want, call);
    }
    size_t left() const
    {
        return stream.size() - std::min(stream.size(), pos);
    }
    void load();
    void samples(size_t count, int width);
    void byte();
    void unread();
};

// The first input call that reads decides: loadheader reads the header
// (or finds none); any other call that takes bytes takes the stream as
// bare 4-byte samples.
void InputRunner::load()
{
    const Property *list = loadheader(file.file);
    if (!decided) {
        attached = decided = looked = true;
        header = harness::parseheader(stream);
        pos = header.start;
        samplesize = header.header ? header.size : 4;
        broken = header.broken;
        // The header reader keeps what it takes at the front of the buffer
        // while it fits, however the reads split it: a broken header of at
        // most BUFFER_BYTES is all still held.
        returnable = broken > 0 && broken <= BUFFER_BYTES;
        readsince = false;
    }
    check((list != nullptr) == (looked && header.header), "loadheader found or missed a header");
    expect(brokenheader(file.file), static_cast<long long>(broken), "brokenheader");
    expect(samplewidth(file.file), samplesize, "samplewidth");
    if (list != nullptr) {
        Pairs got;
        for (const Property *p = list; p != nullptr; p = p->next)
            got.emplace_back(p->name, p->value);
        check(got == header.pairs, "loadheader's pairs differ from the stream's");
    }
}

// nextsample (count 0), readsamples (width 4) or readshorts (width 2).
void InputRunner::samples(size_t count, int width)
{
    attached = true;
    readsince = true;
    std::vector<float> into(std::max<size_t>(count, 1));
    const bool one = count == 0;
    long long got;
    if (one)
        got = nextsample(into.data(), file.file);
    else if (width == 4)
        got = readsamples(into.data(), count, file.file);
    else
        got = readshorts(reinterpret_cast<int16_t *>(into.data()), count, file.file);
    const char *call = one ? "nextsample" : width == 4 ? "readsamples" : "readshorts";
    if (samplesize != width) {
        expect(got, SAMPLE_OTHERWIDTH, call);
        return;
    }
    const size_t whole = left() / width;
    const size_t want = std::min(one ? size_t{1} : count, whole);
    if (want == 0) {
        expect(got, left() == 0 ? 0 : -1, call);
        return;
    }
    expect(got, one ? 4 : static_cast<long long>(want), call);
    check(std::memcmp(into.data(), stream.data() + pos, width * want) == 0,
          std::string(call) + " gave other bytes");
    pos += width * want;
    decided = true;
}

// unreadheader: a broken header's bytes back, while all are still held
// and nothing was read since.
void InputRunner::unread()
{
    const int got = unreadheader(file.file);
    const bool untouched = pos == header.start;
    if (!readsince || got != 0)
        expect(got, broken > 0 && returnable && !readsince ? 0 : -1, "unreadheader");
    check(got != 0 || untouched, "unreadheader after bytes were read");
    if (got == 0) {
        pos = 0;
        broken = 0;
        returnable = false;
        expect(brokenheader(file.file), 0, "brokenheader after unreadheader");
    }
}

void InputRunner::byte()
{
    unsigned char b = 0;
    const int got = nextbyte(&b, file.file);
    if (!attached) {
        expect(got, -1, "nextbyte on a slot never attached");
        return;
    }
    readsince = true;
    if (left() == 0) {
        expect(got, 0, "nextbyte at the end");
        return;
    }
    expect(got, samplesize, "nextbyte");
    check(b == static_cast<unsigned char>(stream[pos]), "nextbyte gave another byte");
    ++pos;
    decided = true;
}

std::string InputRunner::run()
{
    streams::resetlibrary();
    faults::reset();
    stream = makestream(in);
    if (fwrite(stream.data(), 1, stream.size(), file.file) != stream.size() || fflush(file.file) != 0 ||
        fseek(file.file, 0, SEEK_SET) != 0)
        return "the stream could not be written";
    faults::watch(fileno(file.file));
    cap = in.byte() % 40 + 1;
    faults::capreads(cap);
    for (int calls = 0; in.size > 0 && calls < 200 && seen.problem.empty(); ++calls) {
        switch (in.byte() % 7) {
        case 0:
            load();
            break;
        case 1:
            samples(0, 4);
            break;
        case 2:
            samples(in.byte() % 70 + 1, 4);
            break;
        case 3:
            samples(in.byte() % 70 + 1, 2);
            break;
        case 4:
            unread();
            break;
        default:
            byte();
            break;
        }
    }
    faults::reset();
    streams::resetlibrary();
    return seen.problem;
}

} // namespace

std::string runinput(const uint8_t *data, size_t size)
{
    return InputRunner(data, size).run();
}

} // namespace callmodel
