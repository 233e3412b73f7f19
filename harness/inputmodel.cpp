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
        for (const auto &[name, value] : pairs)
            s.append(name).append(1, '\0').append(value).append(1, '\0');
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
    bool looked = false;   // loadheader read the stream
    harness::Parsed header;
    size_t pos = 0; // the next byte a sample reader takes
    int samplesize = 4;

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
    void samples(size_t count);
    void byte();
};

// The first input call decides: loadheader reads the header (or finds
// none); any other call takes the stream as bare 4-byte samples.
void InputRunner::load()
{
    const Property *list = loadheader(file.file);
    if (!attached) {
        attached = looked = true;
        header = harness::parseheader(stream);
        pos = header.start;
        samplesize = header.header ? header.size : 4;
    }
    check((list != nullptr) == (looked && header.header), "loadheader found or missed a header");
    if (list != nullptr) {
        Pairs got;
        for (const Property *p = list; p != nullptr; p = p->next)
            got.emplace_back(p->name, p->value);
        check(got == header.pairs, "loadheader's pairs differ from the stream's");
    }
}

void InputRunner::samples(size_t count)
{
    attached = true;
    std::vector<float> into(std::max<size_t>(count, 1));
    const bool one = count == 0;
    const long long got =
        one ? nextsample(into.data(), file.file) : readsamples(into.data(), count, file.file);
    const char *call = one ? "nextsample" : "readsamples";
    if (samplesize != 4) {
        expect(got, -1, call);
        return;
    }
    const size_t whole = left() / 4;
    const size_t want = std::min(one ? size_t{1} : count, whole);
    if (want == 0) {
        expect(got, left() == 0 ? 0 : -1, call);
        return;
    }
    expect(got, one ? 4 : static_cast<long long>(want), call);
    check(std::memcmp(into.data(), stream.data() + pos, 4 * want) == 0,
          std::string(call) + " gave other bytes");
    pos += 4 * want;
}

void InputRunner::byte()
{
    unsigned char b = 0;
    const int got = nextbyte(&b, file.file);
    if (!attached) {
        expect(got, -1, "nextbyte on a slot never attached");
        return;
    }
    if (left() == 0) {
        expect(got, 0, "nextbyte at the end");
        return;
    }
    expect(got, samplesize, "nextbyte");
    check(b == static_cast<unsigned char>(stream[pos]), "nextbyte gave another byte");
    ++pos;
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
    faults::capreads(in.byte() % 40 + 1);
    for (int calls = 0; in.size > 0 && calls < 200 && seen.problem.empty(); ++calls) {
        switch (in.byte() % 5) {
        case 0:
            load();
            break;
        case 1:
            samples(0);
            break;
        case 2:
            samples(in.byte() % 70 + 1);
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
