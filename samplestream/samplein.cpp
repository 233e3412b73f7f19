// Sample input: the samples after a header, or of a bare stream.
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

#include <algorithm>
#include <cstring>

using samplestream::Direction;
using samplestream::FLOAT_BYTES;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;

namespace
{

// Takes a slot for sample input.  A stream that loadheader never saw
// carries bare 4-byte samples from its first byte, whatever the default.
int takeforsamples(Slot s)
{
    const bool first = s.state.direction == Direction::None;
    if (!samplestream::claim(s, Direction::Input))
        return -1;
    if (!s.data.ready) {
        if (samplestream::attach(s, FLOAT_BYTES) != 0)
            return -1;
    } else if (first) {
        // Attached by attachbuffer alone: the default size is no header's.
        samplestream::setsamplesize(s, FLOAT_BYTES);
    }
    return s.data.samplesize == FLOAT_BYTES ? 0 : -1;
}

// Copies up to count whole samples from the bytes held, the reads' split
// notwithstanding.  Returns the number copied, or a read's result (0 at
// the end, negative on error) when none could be.
int64_t takesamples(Slot s, unsigned char *into, size_t count)
{
    size_t taken = 0;
    while (taken < count) {
        if (const int r = samplestream::passpad(s); r <= 0)
            return taken > 0 ? static_cast<int64_t>(taken) : (r == 0 ? 0 : -1);
        const uint16_t at = std::min<uint16_t>(static_cast<uint16_t>(s.data.bytepos), s.state.held);
        const size_t whole = (s.state.held - at) / FLOAT_BYTES;
        if (whole > 0) {
            const size_t n = std::min(whole, count - taken);
            std::memcpy(into + FLOAT_BYTES * taken, s.data.buffer + at, n * FLOAT_BYTES);
            s.data.bytepos = static_cast<int16_t>(at + n * FLOAT_BYTES);
            s.state.taken += n * FLOAT_BYTES;
            taken += n;
            continue;
        }
        const bool partial = s.state.held > at;
        const ssize_t r = samplestream::refill(s);
        if (r > 0)
            continue;
        if (taken > 0)
            break;
        // The input ended inside a sample: the bytes held are no sample.
        return r == 0 && !partial ? 0 : -1;
    }
    return static_cast<int64_t>(taken);
}

} // namespace

int64_t readsamples(float *samples, size_t count, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0 || (samples == nullptr && count > 0))
        return -1;
    const Slot s = slotat(fd);
    if (takeforsamples(s) != 0)
        return -1;
    if (count == 0)
        return 0;
    const int64_t r = takesamples(s, reinterpret_cast<unsigned char *>(samples), count);
    samplestream::showinput(s);
    s.data.fill = static_cast<int16_t>(s.state.held / FLOAT_BYTES);
    return r;
}

int nextsample(float *sample, FILE *stream)
{
    const int64_t r = readsamples(sample, 1, stream);
    return r == 1 ? FLOAT_BYTES : static_cast<int>(r);
}
