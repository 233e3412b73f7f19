// Writing headers: a slot's list stored byte by byte in its block, ended
// on a sample boundary, and sent before any sample.
#include "header.hpp"
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

using samplestream::appendpair;
using samplestream::Direction;
using samplestream::fitsreader;
using samplestream::FORMAT_NAME;
using samplestream::formatsize;
using samplestream::lastnode;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::valueof;
using samplestream::writable;
using samplestream::writtenbytes;

namespace
{

// Takes a slot for header bytes, attaching it when not ready.  Header
// bytes go before the samples of a stream, never after any (drained or
// not) and never into an input buffer, and nothing more goes out of a
// failed stream.
int takeforheader(Slot s)
{
    if (s.state.failed || s.state.streamed || !samplestream::claim(s, Direction::Output) ||
        samplestream::attachdefault(s) != 0)
        return -1;
    // Bytes stored by hand set the buffer up as a header would: no header
    // is handed on or written in front of them later.
    s.state.prepared = true;
    return 0;
}

// Takes a slot for bytes written by hand (emitbyte, emitproperty).  A list
// pending on the stream goes out first, at the buffer's first output, as
// before a first sample: the bytes follow it, and it is never dropped.
int takeforbytes(Slot s, FILE *stream)
{
    if (!s.state.prepared && s.data.headerstate == HEADER_PENDING && !s.state.failed &&
        !samplestream::claimedotherwise(s, Direction::Output) && emitheader(stream) != 0)
        return -1;
    return takeforheader(s);
}

// A full block of header bytes goes out at once.  Returns 1, or the
// failed write's result (the stream is then failed).
int sendheaderblock(Slot s)
{
    const ssize_t r = samplestream::sendheld(s, BUFFER_BYTES);
    if (r <= 0)
        return static_cast<int>(r);
    s.data.fill = BUFFER_BYTES;
    return 1;
}

// Whether the byte cursor lies inside the block, where a header byte can go.
bool roomforbyte(const Slot &s)
{
    return s.data.bytepos >= 0 && s.data.bytepos < BUFFER_BYTES;
}

// After header bytes were stored: a full block goes out at once.
int afterbytes(Slot s)
{
    return s.data.bytepos == BUFFER_BYTES ? sendheaderblock(s) : 1;
}

// Stores one header byte as it is.  Returns 1, or a failed write's result.
int storebyte(Slot s, unsigned char byte)
{
    if (!roomforbyte(s))
        return -1;
    s.data.buffer[s.data.bytepos++] = byte;
    s.data.samplepos = static_cast<int16_t>(s.data.bytepos / s.data.samplesize);
    return afterbytes(s);
}

// Ends a header on a sample boundary of the size its own "FORMAT" names.
int storepad(Slot s)
{
    if (!roomforbyte(s))
        return -1;
    if (const char *format = valueof(s.data, FORMAT_NAME))
        samplestream::setsamplesize(s, formatsize(format));
    samplestream::padheld(s);
    return afterbytes(s);
}

int storesymbol(Slot s, const char *symbol)
{
    const auto *p = reinterpret_cast<const unsigned char *>(symbol);
    do {
        if (storebyte(s, *p) != 1)
            return -1;
    } while (*p++ != 0);
    return 0;
}

// Every byte goes out as it is, 0xFF included, so a header read from an
// input is written back byte for byte.
int storepair(Slot s, const Property &prop)
{
    if (prop.name == nullptr || prop.value == nullptr)
        return -1;
    return storesymbol(s, prop.name) == 0 && storesymbol(s, prop.value) == 0 ? 0 : -1;
}

} // namespace

int copyheader(FILE *in, FILE *out)
{
    const int from = slotindex(in);
    const int to = slotindex(out);
    // On one descriptor the copy would append to the list it walks.
    if (from < 0 || to < 0 || from == to)
        return -1;
    // Neither side is touched when one of them serves the other direction,
    // or out's samples have begun: a header there would be read as samples.
    if (samplestream::claimedotherwise(slotat(from), Direction::Input) ||
        samplestream::claimedotherwise(slotat(to), Direction::Output) || slotat(to).state.streamed)
        return -1;
    const Property *list = loadheader(in);
    if (list == nullptr)
        return 0;
    return installheader(list, out) != 0 ? -1 : 0;
}

int installheader(const Property *list, FILE *out)
{
    const int fd = slotindex(out);
    if (list == nullptr || fd < 0)
        return -1;
    const Slot s = slotat(fd);
    if (samplestream::claimedotherwise(s, Direction::Output) || s.state.failed || s.state.streamed ||
        !writable(list))
        return -1;
    // Stop at the list's end as it is now, in case list is out's own and
    // grows under the walk.
    const Property *last = lastnode(list);
    for (const Property *node = list;; node = node->next) {
        if (appendpair(s, node->name, node->value) != 0)
            return -1;
        if (node == last)
            break;
    }
    return emitheader(out) != 0 ? -1 : 0;
}

int emitheader(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    if (s.state.failed || samplestream::claimedotherwise(s, Direction::Output))
        return -1;
    if (s.data.headerstate == HEADER_DONE)
        return 0;
    // A list that does not run from HEAD to TAIL, or that a reader could
    // not hold, would be a stream no reader takes right: nothing of it is
    // written.
    if (s.data.headerstate == HEADER_NONE || !writable(s.data.properties) || takeforheader(s) != 0)
        return -1;
    for (const Property *node = s.data.properties; node != nullptr; node = node->next) {
        if (storepair(s, *node) != 0) {
            // Part of the header may be held already; samples must not
            // follow it.
            samplestream::markfailed(s);
            return -1;
        }
    }
    if (storepad(s) != 1) {
        samplestream::markfailed(s);
        return -1;
    }
    s.data.headerstate = HEADER_DONE;
    return 0;
}

int64_t headersize(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    const StreamSlot *from = &s.data;
    if (s.data.headerstate != HEADER_PENDING) {
        if (s.data.headerstate == HEADER_DONE || !samplestream::handoffdue(s, stream))
            return 0;
        from = &streamtable[fileno(stdin)];
    }
    const int64_t bytes = writtenbytes(from->properties);
    if (bytes < 0)
        return -1;
    const char *format = valueof(*from, FORMAT_NAME);
    // Every output starts with 4-byte samples unless its header says else.
    const int64_t width = format != nullptr ? formatsize(format) : samplestream::FLOAT_BYTES;
    return bytes + (width - bytes % width) % width;
}

int emitproperty(const Property *prop, FILE *stream)
{
    const int fd = slotindex(stream);
    if (prop == nullptr || prop->name == nullptr || prop->value == nullptr || fd < 0)
        return -1;
    if (!fitsreader(prop->name) || !fitsreader(prop->value))
        return -1;
    const Slot s = slotat(fd);
    if (takeforbytes(s, stream) != 0)
        return -1;
    return storepair(s, *prop);
}

int emitbyte(int c, FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    if (takeforbytes(s, stream) != 0)
        return -1;
    if ((c & 0xFF) == PAD_BYTE)
        return storepad(s);
    return storebyte(s, static_cast<unsigned char>(c));
}
