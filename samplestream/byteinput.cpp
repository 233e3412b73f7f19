// An input slot's bytes one at a time, and the sample width of a stream
// of either direction.
#include "header.hpp"
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

using samplestream::adopt;
using samplestream::Direction;
using samplestream::FLOAT_BYTES;
using samplestream::FORMAT_NAME;
using samplestream::formatsize;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::takeforinput;
using samplestream::valueof;

int nextbyte(unsigned char *out, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0 || out == nullptr)
        return -1;
    const Slot s = slotat(fd);
    if (takeforinput(s) != 0)
        return -1;
    const int r = samplestream::takebyte(s, *out);
    samplestream::showinput(s);
    return r == 1 ? s.data.samplesize : r;
}

void adoptsamplesize(FILE *stream, int16_t size)
{
    const int fd = slotindex(stream);
    if (fd < 0 || !samplestream::validsamplesize(size))
        return;
    const Slot s = slotat(fd);
    if (takeforinput(s) == 0)
        adopt(s, size);
}

int samplewidth(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    // Set up, read, or with a header out: the width is the buffer's own.
    if (s.state.direction == Direction::Input || s.state.prepared || s.data.headerstate == HEADER_DONE)
        return s.data.samplesize;
    // Not yet set up for output: the header its first output will write
    // decides, its own pending list or standard input's handed on.
    const char *format = nullptr;
    if (s.data.headerstate == HEADER_PENDING)
        format = valueof(s.data, FORMAT_NAME);
    else if (samplestream::handoffdue(s, stream))
        format = valueof(streamtable[fileno(stdin)], FORMAT_NAME);
    if (format != nullptr)
        return formatsize(format);
    return s.data.ready ? s.data.samplesize : FLOAT_BYTES;
}
