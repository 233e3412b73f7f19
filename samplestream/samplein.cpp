// Sample input: the samples after a header, or of a bare stream.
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

namespace
{

// Takes a slot for input of samples of width bytes: -1 for an output
// slot or no memory, SAMPLE_OTHERWIDTH when the stream's samples are of
// another width.  A stream that loadheader never saw carries bare 4-byte
// samples from its first byte, whatever the default.
int takeforsamples(Slot s, int width)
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
    return s.data.samplesize == width ? 0 : SAMPLE_OTHERWIDTH;
}

// Copies up to count whole samples of width bytes from the bytes held,
// the reads' split notwithstanding.  Returns the number copied, or a
// read's result (0 at the end, negative on error) when none could be.
int64_t takesamples(Slot s, unsigned char *into, size_t count, size_t width)
{
    size_t taken = 0;
    while (taken < count) {
        if (const int r = samplestream::passpad(s); r <= 0)
            return taken > 0 ? static_cast<int64_t>(taken) : (r == 0 ? 0 : -1);
        const uint16_t at = std::min<uint16_t>(static_cast<uint16_t>(s.data.bytepos), s.state.held);
        const size_t whole = (s.state.held - at) / width;
        if (whole > 0) {
            const size_t n = std::min(whole, count - taken);
            std::memcpy(into + width * taken, s.data.buffer + at, n * width);
            s.data.bytepos = static_cast<int16_t>(at + n * width);
            s.state.taken += n * width;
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

// Up to count samples of width bytes into into: the work of readsamples
// and readshorts.
int64_t readcells(unsigned char *into, size_t count, int width, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0 || (into == nullptr && count > 0))
        return -1;
    const Slot s = slotat(fd);
    if (const int r = takeforsamples(s, width); r != 0)
        return r;
    if (count == 0)
        return 0;
    const int64_t r = takesamples(s, into, count, static_cast<size_t>(width));
    samplestream::showinput(s);
    s.data.fill = static_cast<int16_t>(s.state.held / width);
    return r;
}

} // namespace

int64_t readsamples(float *samples, size_t count, FILE *stream)
{
    return readcells(reinterpret_cast<unsigned char *>(samples), count, FLOAT_BYTES, stream);
}

int64_t readshorts(int16_t *samples, size_t count, FILE *stream)
{
    return readcells(reinterpret_cast<unsigned char *>(samples), count, SHORT_BYTES, stream);
}

int nextsample(float *sample, FILE *stream)
{
    const int64_t r = readsamples(sample, 1, stream);
    return r == 1 ? FLOAT_BYTES : static_cast<int>(r);
}
