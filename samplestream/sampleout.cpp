// Buffered sample output.
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

#include <algorithm>
#include <cstring>

using samplestream::Direction;
using samplestream::FLOAT_BYTES;
using samplestream::SHORT_BYTES;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::slotstate;

namespace
{

// Sets a stream up at its first output (of this buffer).  Every output
// slot starts with 4-byte samples, whatever the default was; a stream
// whose header went out keeps the width that header set across drains.
int firstoutput(Slot s, FILE *stream)
{
    if (s.state.prepared)
        return 0;
    if (!s.data.ready) {
        setdefaultsize(FLOAT_BYTES);
        if (s.data.headerstate == HEADER_DONE && samplestream::validsamplesize(s.data.samplesize) &&
            samplestream::attach(s, s.data.samplesize) != 0)
            return -1;
    }
    return prepareoutput(stream);
}

// Takes a slot for samples of width bytes: sets it up at its first
// output, and refuses an input slot and a failed stream (-1), and a
// stream whose samples are of another width (SAMPLE_OTHERWIDTH): cells of
// the wrong width would leave holes or overlap.
int takeforsamples(Slot s, FILE *stream, int width)
{
    if (s.state.failed || !samplestream::claim(s, Direction::Output) || firstoutput(s, stream) != 0)
        return -1;
    if (s.data.samplesize != width)
        return SAMPLE_OTHERWIDTH;
    // The first sample follows the header on a sample boundary: a header
    // stored byte by byte without its pad gets it now, so no sample lands
    // on a header byte.
    if (!s.state.sampled) {
        samplestream::padheld(s);
        s.state.sampled = true;
        s.state.streamed = true;
        samplestream::refreshfast(s);
    }
    return 0;
}

bool blockfull(const Slot &s)
{
    return static_cast<uint16_t>(s.data.samplepos) >= s.data.capacity;
}

// Writes the full block.  Returns 1, or the failed write's result: the
// part that went out is remembered, the rest stays for the next attempt.
int sendblock(Slot s)
{
    const ssize_t r = samplestream::sendheld(s, BUFFER_BYTES);
    if (r <= 0)
        return static_cast<int>(r);
    s.data.fill = static_cast<int16_t>(BUFFER_BYTES / s.data.samplesize);
    return 1;
}

// Everything but the plain store: setting up and writing a full block.
// Kept out of line so the per-sample path stays a few instructions.
[[gnu::noinline]] int emitslow(const float *sample, FILE *stream, int fd)
{
    const Slot s = slotat(fd);
    if (const int r = takeforsamples(s, stream, FLOAT_BYTES); r != 0)
        return r;
    if (blockfull(s)) {
        const int r = sendblock(s);
        if (r <= 0)
            return r;
    }
    std::memcpy(s.data.buffer + size_t{FLOAT_BYTES} * static_cast<uint16_t>(s.data.samplepos), sample,
                FLOAT_BYTES);
    ++s.data.samplepos;
    return FLOAT_BYTES;
}

} // namespace

int emitsample(const float *sample, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0 || sample == nullptr)
        return -1;
    StreamSlot &slot = streamtable[fd];
    // Positions are never negative; read unsigned, the cell scales straight
    // into an index of the buffer.  fastcells is 0 unless the cell is one
    // of a sound output buffer's.
    const auto cell = static_cast<uint16_t>(slot.samplepos);
    if (cell < slotstate[fd].fastcells) [[likely]] {
        std::memcpy(slot.buffer + size_t{FLOAT_BYTES} * cell, sample, FLOAT_BYTES);
        ++slot.samplepos;
        return FLOAT_BYTES;
    }
    return emitslow(sample, stream, fd);
}

namespace
{

// count samples of width bytes from from, as count single calls would
// store them: the work of emitsamples and emitshorts.
int64_t emitcells(const unsigned char *from, size_t count, int width, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0 || (from == nullptr && count > 0))
        return -1;
    const Slot s = slotat(fd);
    // A count of 0 sets nothing up, but a slot that takes no output says
    // so, as for any other count.
    if (s.state.failed || samplestream::claimedotherwise(s, Direction::Output))
        return -1;
    if (count == 0)
        return 0;
    if (const int r = takeforsamples(s, stream, width); r != 0)
        return r;
    const auto capacity = static_cast<size_t>(s.data.capacity);
    const auto cellbytes = static_cast<size_t>(width);
    size_t taken = 0;
    while (taken < count) {
        // As with emitsample, a full block goes out only when the next
        // sample needs its room.
        if (blockfull(s) && sendblock(s) <= 0)
            return static_cast<int64_t>(taken);
        // Nothing held, and a whole block with a sample after it: the block
        // goes out from the caller's samples, the same write without the
        // copy.  A block that fails waits in the buffer, taken.
        if (s.data.samplepos == 0 && s.data.bytepos == 0 && count - taken > capacity) {
            const ssize_t r = samplestream::sendfull(s, from + cellbytes * taken);
            taken += capacity;
            if (r <= 0)
                return static_cast<int64_t>(taken);
            s.data.fill = static_cast<int16_t>(capacity);
            continue;
        }
        const auto cell = static_cast<uint16_t>(s.data.samplepos);
        const size_t n = std::min<size_t>(capacity - cell, count - taken);
        std::memcpy(s.data.buffer + cellbytes * cell, from + cellbytes * taken, n * cellbytes);
        s.data.samplepos = static_cast<int16_t>(cell + n);
        taken += n;
    }
    return static_cast<int64_t>(taken);
}

} // namespace

int64_t emitsamples(const float *samples, size_t count, FILE *stream)
{
    return emitcells(reinterpret_cast<const unsigned char *>(samples), count, FLOAT_BYTES, stream);
}

int64_t emitshorts(const int16_t *samples, size_t count, FILE *stream)
{
    return emitcells(reinterpret_cast<const unsigned char *>(samples), count, SHORT_BYTES, stream);
}

int flushsamples(FILE *stream)
{
    return drainstream(stream);
}

int endsamples(FILE *stream)
{
    return drainstream(stream);
}

int drainstream(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    if (!samplestream::claim(s, Direction::Output))
        return -1;
    if (s.state.failed) {
        samplestream::releasebuffer(s);
        return -1;
    }
    // A stream that never had output is set up like one that did, so a
    // header due on it goes out alone.
    if (firstoutput(s, stream) != 0)
        return -1;
    const size_t end = samplestream::heldend(s);
    if (end > s.state.sent)
        s.data.fill = static_cast<int16_t>(samplestream::sendheld(s, end));
    const int result = s.data.fill > 0 ? s.data.samplesize : s.data.fill;
    samplestream::releasebuffer(s);
    return result;
}

int prepareoutput(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    if (s.state.failed || !samplestream::claim(s, Direction::Output))
        return -1;
    // Set up once per buffer: a header stored on it already, or samples,
    // must not be followed by another header.
    if (s.state.prepared)
        return 0;
    if (samplestream::attachdefault(s) != 0)
        return -1;
    s.state.prepared = true;
    const bool handoff = samplestream::handoffdue(s, stream);
    // A header that could not be stored whole leaves no stream to write
    // samples on.
    if ((handoff && copyheader(stdin, stream) != 0) ||
        (s.data.headerstate == HEADER_PENDING && emitheader(stream) != 0)) {
        samplestream::markfailed(s);
        return -1;
    }
    return 0;
}

namespace
{

// copybytes' output: out's header at the first bytes, then bytes after it
// and its pad.  Returns the position of the next byte in out's buffer, or
// -1.
int startbytes(Slot s, FILE *stream)
{
    if (firstoutput(s, stream) != 0)
        return -1;
    s.state.streamed = true; // no header may follow these bytes
    return static_cast<int>(samplestream::heldend(s));
}

} // namespace

int64_t copybytes(FILE *in, FILE *out)
{
    const int from = slotindex(in);
    const int to = slotindex(out);
    if (from < 0 || to < 0 || from == to)
        return -1;
    const Slot src = slotat(from);
    const Slot dst = slotat(to);
    if (!src.data.ready || !samplestream::claim(src, Direction::Input) || dst.state.failed ||
        !samplestream::claim(dst, Direction::Output))
        return -1;
    int64_t passed = 0;
    int at = -1; // out's next byte, once it is set up
    for (;;) {
        if (samplestream::passpad(src) < 0 ||
            (static_cast<uint16_t>(src.data.bytepos) >= src.state.held && samplestream::refill(src) < 0)) {
            samplestream::showinput(src);
            return READ_FAILED;
        }
        const size_t held = src.state.held - static_cast<uint16_t>(src.data.bytepos);
        if (held == 0)
            break; // the end of the input
        if (at < 0 && (at = startbytes(dst, out)) < 0)
            return -1;
        const size_t n = std::min<size_t>(held, BUFFER_BYTES - static_cast<size_t>(at));
        std::memcpy(dst.data.buffer + at, src.data.buffer + src.data.bytepos, n);
        src.data.bytepos = static_cast<int16_t>(src.data.bytepos + n);
        src.state.taken += n;
        passed += static_cast<int64_t>(n);
        at += static_cast<int>(n);
        dst.data.bytepos = static_cast<int16_t>(at);
        if (at == BUFFER_BYTES) {
            if (samplestream::sendheld(dst, BUFFER_BYTES) <= 0)
                return WRITE_FAILED;
            at = 0;
        }
    }
    samplestream::showinput(src);
    // The rest, or out's header alone when no byte came.
    if (at < 0 && startbytes(dst, out) < 0)
        return -1;
    const bool due = samplestream::heldend(dst) > dst.state.sent;
    const int r = drainstream(out);
    return r < 0 || (due && r == 0) ? int64_t{WRITE_FAILED} : passed;
}
