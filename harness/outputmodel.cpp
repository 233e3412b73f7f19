// The output model: sequences of output calls on a stream over a real
// descriptor, against a model of the bytes it must receive.
#include "callmodel.hpp"

#include "bytesource.hpp"
#include "faults.hpp"
#include "format.hpp"

#include <samplestream.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

namespace callmodel
{

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The bytes that choose the calls, their arguments and what each write
// does.
using Input = harness::ByteSource;

int16_t formatsize(const Pairs &list, int16_t otherwise)
{
    for (const auto &[name, value] : list)
        if (name == "FORMAT")
            return value == "FLOATSAM" ? 4 : 2;
    return otherwise;
}

// Whether a list can be written as a header: "HEAD" first, "TAIL" last
// and nowhere before, and nothing a reader could not hold.
bool writable(const Pairs &list)
{
    if (list.empty() || list.front().first != "HEAD" || list.back().first != "TAIL")
        return false;
    if (std::any_of(list.begin(), list.end() - 1, [](const auto &p) { return p.first == "TAIL"; }))
        return false;
    size_t bytes = 0;
    for (const auto &[name, value] : list)
        bytes += name.size() + value.size() + 2;
    return bytes <= MAX_HEADER;
}

// Whether a reader holds a symbol, its NUL included.
bool fits(const std::string &symbol)
{
    return symbol.size() < MAX_SYMBOL;
}

// What the stream has been given and must receive.  Only what a caller can
// see is modelled: results, and the bytes on the descriptor.
struct Model {
    int16_t defaultsize = 4;
    bool attached = false;
    int16_t size = 0;
    int8_t headerstate = HEADER_NONE;
    Pairs list;
    bool failed = false;
    bool output = false;   // an output call claimed the slot
    bool streamed = false; // samples went out: no header after them
    bool sampled = false;
    bool blocksent = false;     // a whole block went out since the attachment
    size_t sinceattach = 0;     // bytes accepted since the attachment
    size_t sentsinceattach = 0; // of them, the bytes that went out
    std::string pending;        // accepted and not yet out
    size_t pendingheader = 0;   // header bytes at the front of pending
    std::string delivered;      // every byte that went out

    void attach(int16_t withsize)
    {
        attached = true;
        size = withsize;
        sampled = false;
        blocksent = false;
        sinceattach = 0;
        sentsinceattach = 0;
    }
    void release()
    {
        attached = false;
        sampled = false;
        blocksent = false;
        sinceattach = 0;
        sentsinceattach = 0;
        pending.clear();
        pendingheader = 0;
    }
    void accept(const std::string &bytes, bool header)
    {
        pending += bytes;
        sinceattach += bytes.size();
        if (header)
            pendingheader += bytes.size();
    }
    void retract(size_t bytes)
    {
        pending.resize(pending.size() - bytes);
        sinceattach -= bytes;
    }
    // The pairs and the pad that emitheader stores.
    void acceptheader()
    {
        std::string bytes = harness::encodepairs(list);
        size = formatsize(list, size);
        bytes.append((size - (sinceattach + bytes.size()) % size) % size, '\0');
        accept(bytes, true);
    }
    // A first output on a fresh buffer: 4-byte samples, or the width of a
    // header written before a drain, and a pending header; a list that is
    // not writable, or pending after samples, fails the stream.  Returns
    // where the header ends.
    size_t prepare()
    {
        defaultsize = 4;
        attach(headerstate == HEADER_DONE ? size : 4);
        output = true;
        if (headerstate == HEADER_PENDING && (streamed || !writable(list))) {
            failed = true;
            return 0;
        }
        if (headerstate == HEADER_PENDING) {
            acceptheader();
            headerstate = HEADER_DONE;
        }
        return sinceattach;
    }
    void alignfirst()
    {
        if (!sampled)
            accept(std::string((size - sinceattach % size) % size, '\0'), true);
        sampled = true;
        streamed = true;
    }
};

// The first write of a call that failed for good.
struct Failure {
    bool happened = false;
    ssize_t result = 0;
    size_t blockend = 0; // where the bytes it offered end, from the attachment

    // Whether it was a block of the header that setting the stream up
    // stores: those fail the set-up, and the call returns -1.
    bool inheader(size_t headerend) const
    {
        return happened && blockend % BUFFER_BYTES == 0 && blockend <= headerend;
    }
};

class Runner
{
  public:
    Runner(const uint8_t *data, size_t size) : in{data, size} {}
    std::string run();

  private:
    Input in;
    Model m;
    streams::MemFile out;
    harness::Disagreement seen;
    bool writing = false;
    bool draining = false;
    bool nonblocking = false; // the descriptor's mode: EAGAIN is waited for
    Failure failure;
    uint32_t nextvalue = 0x40000000u;
    std::vector<float> samples;

    void check(bool ok, const std::string &what)
    {
        seen.check(ok, what);
    }
    void expect(long long got, long long want, const char *call)
    {
        seen.expect(got, want, call);
    }
    faults::Action choose();
    void observe(const unsigned char *bytes, size_t count, ssize_t result, int error);
    void invariants();
    template <typename Call> long long during(Call call, bool drain = false);
    float nextsample();

    void step();
    void setdefault();
    void append();
    void header();
    void set();
    void input();
    size_t bytesfirst(bool &refused);
    void byte();
    void property();
    void sample();
    void manysamples(size_t count, int width);
    void drain();
    void release();
};

faults::Action Runner::choose()
{
    switch (in.byte() % 16) {
    case 9:
    case 10:
        return faults::limit(1 + in.word() % BUFFER_BYTES);
    case 11:
        return faults::failwith(EIO);
    case 12:
        return faults::failwith(EINTR);
    case 13:
        return faults::failwith(EAGAIN);
    case 14:
        return faults::limit(0);
    case 15:
        return faults::failwith(ENOSPC);
    default:
        return {faults::Action::Pass};
    }
}

void Runner::observe(const unsigned char *bytes, size_t count, ssize_t result, int error)
{
    check(writing, "a write outside the calls that write");
    check(!m.failed, "a write on a failed stream");
    const bool next =
        count > 0 && count <= m.pending.size() && std::memcmp(bytes, m.pending.data(), count) == 0;
    check(next, "a write offers bytes other than the next ones accepted and not sent");
    if (!next)
        return;
    const bool endsblock = (m.sentsinceattach + count) % BUFFER_BYTES == 0;
    check(endsblock || (draining && count == m.pending.size()),
          "a write that neither ends a block nor drains all that is held");
    if (result > 0) {
        const auto moved = static_cast<size_t>(result);
        m.delivered.append(m.pending, 0, moved);
        m.pending.erase(0, moved);
        m.pendingheader -= std::min(m.pendingheader, moved);
        m.sentsinceattach += moved;
        if (m.sentsinceattach % BUFFER_BYTES == 0)
            m.blocksent = true;
        return;
    }
    // Retried: a signal, or a non-blocking descriptor not ready.  EAGAIN on
    // a blocking one is a timeout, a failure like any other.
    if (result < 0 && (error == EINTR || (error == EAGAIN && nonblocking)))
        return;
    check(!failure.happened, "a write after a failed one in the same call");
    failure = {true, result, m.sentsinceattach + count};
    // Samples must not go out without the header before them.
    if (m.pendingheader > 0) {
        m.failed = true;
        m.pending.clear();
        m.pendingheader = 0;
    }
}

void Runner::invariants()
{
    const StreamSlot &slot = streamtable[fileno(out.file)];
    if (!slot.ready)
        return;
    check(slot.samplesize > 0 && slot.capacity * slot.samplesize == BUFFER_BYTES,
          "capacity does not fit the buffer");
    check(slot.samplepos >= 0 && slot.samplepos <= slot.capacity, "sample cursor outside the buffer");
    check(slot.bytepos >= 0 && slot.bytepos <= BUFFER_BYTES, "byte cursor outside the buffer");
}

template <typename Call> long long Runner::during(Call call, bool drain)
{
    failure = {};
    writing = true;
    draining = drain;
    const long long r = call();
    writing = false;
    draining = false;
    invariants();
    return r;
}

float Runner::nextsample()
{
    float f;
    const uint32_t bits = nextvalue++;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string Runner::run()
{
    streams::resetlibrary();
    faults::reset();
    nonblocking = in.byte() % 2 == 0;
    if (nonblocking)
        fcntl(fileno(out.file), F_SETFL, fcntl(fileno(out.file), F_GETFL) | O_NONBLOCK);
    faults::watch(fileno(out.file));
    faults::choosewrites([this](size_t) { return choose(); });
    faults::observewrites([this](const unsigned char *bytes, size_t count, ssize_t result, int error) {
        observe(bytes, count, result, error);
    });
    for (int calls = 0; in.size > 0 && calls < 400 && seen.problem.empty(); ++calls)
        step();
    if (!m.failed && seen.problem.empty())
        drain();
    check(out.contents() == m.delivered, "the descriptor holds other bytes than the model delivered");
    faults::reset();
    streams::resetlibrary();
    return seen.problem;
}

void Runner::step()
{
    switch (in.byte() % 16) {
    case 12:
        return set();
    case 13:
        return input();
    case 14:
        return manysamples(in.word() % 5000, 2);
    case 15:
        return manysamples(in.byte() % 4 + 2045, 2);
    case 0:
        return setdefault();
    case 1:
    case 2:
        return append();
    case 3:
        return header();
    case 4:
        return byte();
    case 5:
        return property();
    case 6:
    case 7:
        return sample();
    case 8:
        return manysamples(in.word() % 5000, 4);
    case 9:
        return manysamples(in.byte() % 4 + 1021, 4);
    case 10:
        return drain();
    default:
        return release();
    }
}

void Runner::setdefault()
{
    static const int16_t sizes[] = {1, 2, 4, 8, 4096, 3, 0, -4, 6};
    const int16_t size = sizes[in.byte() % std::size(sizes)];
    const bool valid = size > 0 && BUFFER_BYTES % size == 0;
    expect(during([&] { return setdefaultsize(size); }), valid ? size : -1, "setdefaultsize");
    if (valid)
        m.defaultsize = size;
}

void Runner::append()
{
    static const char *const names[] = {"HEAD", "TAIL", "FORMAT", "RATE"};
    static const char *const values[] = {"FLOATSAM", "SHORT", ""};
    const uint8_t n = in.byte();
    const uint8_t v = in.byte();
    const std::string name = n % 5 < 4 ? names[n % 5] : in.symbol(40);
    const std::string value = v % 4 < 3 ? values[v % 4] : in.symbol(1100);
    const bool takes = fits(name) && fits(value);
    expect(during([&] { return appendproperty(out.file, name.c_str(), value.c_str()); }), takes ? 0 : -1,
           "appendproperty");
    if (!takes)
        return;
    m.list.emplace_back(name, value);
    if (m.headerstate != HEADER_DONE)
        m.headerstate = HEADER_PENDING;
}

void Runner::header()
{
    int want = 0;
    const bool pending = m.headerstate == HEADER_PENDING;
    const bool writes = !m.failed && pending && writable(m.list) && !m.streamed;
    if (m.failed || m.headerstate == HEADER_NONE || (pending && (m.streamed || !writable(m.list))))
        want = -1;
    if (writes) {
        if (!m.attached)
            m.attach(m.defaultsize);
        m.output = true;
        m.acceptheader();
    }
    const long long r = during([&] { return emitheader(out.file); });
    if (writes && failure.happened)
        want = -1;
    else if (writes)
        m.headerstate = HEADER_DONE;
    expect(r, want, "emitheader");
}

// setproperty: in place, before "TAIL", or a whole header of its own.
void Runner::set()
{
    static const char *const names[] = {"HEAD", "TAIL", "FORMAT", "RATE", "NAME"};
    const std::string name = names[in.byte() % std::size(names)];
    const std::string value = in.symbol(in.byte() % 8 == 0 ? 1100 : 20);
    const long long r = during([&] { return setproperty(out.file, name.c_str(), value.c_str()); });
    if (m.headerstate == HEADER_DONE || !fits(value)) {
        expect(r, -1, "setproperty");
        return;
    }
    expect(r, 0, "setproperty");
    auto same = std::find_if(m.list.begin(), m.list.end(), [&](const auto &p) { return p.first == name; });
    if (same != m.list.end())
        same->second = value;
    else if (m.list.empty() && name == "HEAD")
        m.list = {{"HEAD", value}, {"TAIL", ""}};
    else if (m.list.empty() && name == "TAIL")
        m.list = {{"HEAD", ""}, {"TAIL", value}};
    else if (m.list.empty())
        m.list = {{"HEAD", ""}, {name, value}, {"TAIL", ""}};
    else if (m.list.back().first == "TAIL")
        m.list.insert(m.list.end() - 1, {name, value});
    else
        m.list.emplace_back(name, value);
    m.headerstate = HEADER_PENDING;
    const char *now = propertyvalue(out.file, name.c_str());
    check(now != nullptr && now == value, "setproperty left another value");
}

// An input call on a slot that wrote: refused, and nothing changes.
void Runner::input()
{
    if (!m.output)
        return;
    const int fd = fileno(out.file);
    const StreamSlot before = streamtable[fd];
    float sample = 0;
    unsigned char byte = 0;
    switch (in.byte() % 6) {
    case 0:
        check(loadheader(out.file) == nullptr, "loadheader read an output slot");
        break;
    case 1:
        expect(::nextsample(&sample, out.file), -1, "nextsample on an output slot");
        break;
    case 2:
        expect(readsamples(&sample, 1, out.file), -1, "readsamples on an output slot");
        break;
    case 3:
        expect(nextbyte(&byte, out.file), -1, "nextbyte on an output slot");
        break;
    case 4:
        expect(loadproperties(out.file), -1, "loadproperties on an output slot");
        break;
    default:
        expect(loadproperty(out.file), -1, "loadproperty on an output slot");
        break;
    }
    check(std::memcmp(&before, &streamtable[fd], sizeof before) == 0, "an input call changed an output slot");
}

// Bytes written by hand: refused after samples; at a buffer's first
// output a pending list goes out first, or refuses them when it cannot.
// Returns where that list ends (0: none written now).
size_t Runner::bytesfirst(bool &refused)
{
    refused = m.failed || m.streamed;
    if (refused)
        return 0;
    if (!m.attached && m.headerstate == HEADER_PENDING) {
        refused = !writable(m.list);
        if (refused)
            return 0;
        m.attach(m.defaultsize);
        m.output = true;
        m.acceptheader();
        m.headerstate = HEADER_DONE;
        return m.sinceattach;
    }
    if (!m.attached)
        m.attach(m.defaultsize);
    m.output = true;
    return 0;
}

void Runner::byte()
{
    const uint8_t b = in.byte();
    const int c = b % 4 == 0 ? PAD_BYTE : b | (in.byte() & 1) << 8;
    bool refused = false;
    const size_t headerend = bytesfirst(refused);
    if (refused) {
        expect(during([&] { return emitbyte(c, out.file); }), -1, "emitbyte");
        return;
    }
    if ((c & 0xFF) == PAD_BYTE) {
        m.size = formatsize(m.list, m.size);
        m.accept(std::string((m.size - m.sinceattach % m.size) % m.size, '\0'), true);
    } else {
        m.accept(std::string(1, static_cast<char>(c & 0xFF)), true);
    }
    const long long r = during([&] { return emitbyte(c, out.file); });
    if (failure.inheader(headerend))
        expect(r, -1, "emitbyte (a failed pending header)");
    else
        expect(r, failure.happened ? failure.result : 1, "emitbyte");
}

void Runner::property()
{
    const std::string name = in.symbol(30);
    const std::string value = in.symbol(1100);
    const Property prop{const_cast<char *>(name.c_str()), const_cast<char *>(value.c_str()), nullptr,
                        nullptr};
    // A header block that fails inside the call fails it, whoever's bytes
    // the block held: no end of the pending list is needed here.
    bool refused = !fits(value);
    if (!refused)
        bytesfirst(refused);
    if (refused) {
        expect(during([&] { return emitproperty(&prop, out.file); }), -1, "emitproperty");
        return;
    }
    m.accept(harness::encodepairs({{name, value}}), true);
    const long long r = during([&] { return emitproperty(&prop, out.file); });
    expect(r, failure.happened ? -1 : 0, "emitproperty");
}

void Runner::sample()
{
    const float value = nextsample();
    if (m.failed) {
        expect(during([&] { return emitsample(&value, out.file); }), -1, "emitsample");
        return;
    }
    const bool preparing = !m.attached;
    const size_t headerend = preparing ? m.prepare() : 0;
    if (m.failed) {
        expect(during([&] { return emitsample(&value, out.file); }), -1, "emitsample (a list not whole)");
        return;
    }
    const bool floats = m.size == 4;
    if (floats) {
        m.alignfirst();
        m.accept(std::string(reinterpret_cast<const char *>(&value), 4), false);
    }
    const long long r = during([&] { return emitsample(&value, out.file); });
    if (preparing && failure.inheader(headerend)) {
        expect(r, -1, "emitsample (a failed header)");
    } else if (failure.happened) {
        expect(r, failure.result, "emitsample");
        if (!m.failed)
            m.retract(4);
    } else {
        expect(r, floats ? SAMPLE_STORED : static_cast<int>(SAMPLE_OTHERWIDTH), "emitsample");
    }
}

// emitsamples (width 4) or emitshorts (width 2) of count samples.
void Runner::manysamples(size_t count, int width)
{
    samples.resize(count);
    for (float &s : samples)
        s = nextsample();
    // The 2-byte call takes the first 2 * count bytes of the same values.
    const auto *bytes = reinterpret_cast<const char *>(samples.data());
    const char *call = width == 4 ? "emitsamples" : "emitshorts";
    const auto emit = [&] {
        return width == 4 ? emitsamples(samples.data(), count, out.file)
                          : emitshorts(reinterpret_cast<const int16_t *>(samples.data()), count, out.file);
    };
    if (m.failed || count == 0) {
        expect(during(emit), m.failed ? -1 : 0, call);
        return;
    }
    const bool preparing = !m.attached;
    const size_t headerend = preparing ? m.prepare() : 0;
    if (m.failed) {
        expect(during(emit), -1, call);
        return;
    }
    const bool fitting = m.size == width;
    size_t start = 0;
    if (fitting) {
        m.alignfirst();
        start = m.sinceattach;
        m.accept(std::string(bytes, width * count), false);
    }
    const long long r = during(emit);
    if (preparing && failure.inheader(headerend)) {
        expect(r, -1, call);
    } else if (failure.happened) {
        const size_t stored =
            failure.blockend > start ? std::min(count, (failure.blockend - start) / width) : 0;
        expect(r, static_cast<long long>(stored), call);
        if (!m.failed)
            m.retract(width * (count - stored));
    } else {
        expect(r, fitting ? static_cast<long long>(count) : static_cast<long long>(SAMPLE_OTHERWIDTH), call);
    }
}

void Runner::drain()
{
    if (m.failed) {
        expect(during([&] { return drainstream(out.file); }, true), -1, "drainstream");
        m.release();
        return;
    }
    const bool preparing = !m.attached;
    const size_t headerend = preparing ? m.prepare() : 0;
    if (m.failed) {
        // The list was refused: the stream failed, nothing went out.
        expect(during([&] { return drainstream(out.file); }, true), -1, "drainstream (a list not whole)");
        return;
    }
    const size_t before = m.delivered.size();
    const long long r = during([&] { return drainstream(out.file); }, true);
    if (preparing && failure.inheader(headerend)) {
        // The header could not go out: the stream failed, its buffer stays.
        expect(r, -1, "drainstream (a failed header)");
        return;
    }
    if (failure.happened)
        expect(r, failure.result, "drainstream");
    else
        expect(r, m.blocksent || m.delivered.size() > before ? m.size : 0, "drainstream");
    m.release();
    check(out.contents() == m.delivered, "after a drain the descriptor holds other bytes than the model");
}

void Runner::release()
{
    expect(during([&] { return releasestream(out.file); }), 0, "releasestream");
    Model fresh;
    fresh.defaultsize = m.defaultsize;
    fresh.delivered = std::move(m.delivered);
    m = std::move(fresh);
}

} // namespace

std::string run(const uint8_t *data, size_t size)
{
    return Runner(data, size).run();
}

} // namespace callmodel
