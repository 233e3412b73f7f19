// Reading headers: the pairs at the start of an input, as far as a reader
// holds them, a header that is not whole told apart and handed back.
#include "header.hpp"
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

using samplestream::adopt;
using samplestream::appendpair;
using samplestream::Direction;
using samplestream::FORMAT_NAME;
using samplestream::formatsize;
using samplestream::HEAD_NAME;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::slotstate;
using samplestream::TAIL_NAME;
using samplestream::takeforinput;
using samplestream::valueof;

namespace samplestream
{

// Switches an input slot to size-byte samples: the next sample starts at
// the first multiple of size from the start of the input, wherever the
// reads split it.
void adopt(Slot s, int16_t size)
{
    samplestream::setsamplesize(s, size);
    s.state.pad = static_cast<uint16_t>((size - s.state.taken % static_cast<uint64_t>(size)) % size);
    s.data.fill = static_cast<int16_t>(s.state.held / size);
    samplestream::showinput(s);
}

// Takes an attached slot for reading; refuses one that wrote.
int takeforinput(Slot s)
{
    return s.data.ready && samplestream::claim(s, Direction::Input) ? 0 : -1;
}

} // namespace samplestream

namespace
{

constexpr std::string_view LONG_HEADER = "header too long\n";

// The message names the symbol as read so far.  The input is anyone's: a
// byte that is not printable, and the backslash, go out escaped (\xHH,
// \\), so that no input can drive the terminal the message reaches.  The
// programs' cli::escaped does the same; the library keeps its own, as it
// serves programs that link nothing else (a test holds the two together).
void reportlongsymbol(const char *symbol)
{
    static constexpr char digits[] = "0123456789abcdef";
    static constexpr std::string_view start = "symbol too long: ";
    char message[start.size() + 4 * MAX_SYMBOL + 1];
    std::memcpy(message, start.data(), start.size());
    size_t at = start.size();
    for (int i = 0; i < MAX_SYMBOL; ++i) {
        const auto byte = static_cast<unsigned char>(symbol[i]);
        if (byte == '\\') {
            message[at++] = '\\';
            message[at++] = '\\';
        } else if (byte < 0x20 || byte >= 0x7f) {
            message[at++] = '\\';
            message[at++] = 'x';
            message[at++] = digits[byte >> 4];
            message[at++] = digits[byte & 15];
        } else {
            message[at++] = static_cast<char>(byte);
        }
    }
    message[at++] = '\n';
    std::fwrite(message, 1, at, stderr);
}

// Reads one pair and appends it: 1 for a pair, 0 for "TAIL", -1 on error.
int loadpair(Slot s)
{
    char name[MAX_SYMBOL];
    char value[MAX_SYMBOL];
    char *symbol = name;
    int length = 0;
    for (;;) {
        unsigned char byte = 0;
        if (samplestream::takebyte(s, byte) <= 0)
            return -1;
        // A hostile input must not make the list, or the time spent on it,
        // grow without end.
        if (++s.state.headerbytes > MAX_HEADER) {
            std::fwrite(LONG_HEADER.data(), 1, LONG_HEADER.size(), stderr);
            return -1;
        }
        if (length == MAX_SYMBOL) {
            reportlongsymbol(symbol);
            return -1;
        }
        symbol[length++] = static_cast<char>(byte);
        if (byte != 0)
            continue;
        if (symbol == value)
            break;
        symbol = value;
        length = 0;
    }
    if (appendpair(s, name, value) != 0)
        return -1;
    if (std::strcmp(name, TAIL_NAME) != 0)
        return 1;
    const char *format = valueof(s.data, FORMAT_NAME);
    adopt(s, format != nullptr ? formatsize(format) : defaultsamplesize);
    return 0;
}

int loadpairs(Slot s)
{
    int count = 0;
    int r;
    while ((r = loadpair(s)) == 1)
        ++count;
    return r < 0 ? -1 : count;
}

// Reads on until the five bytes of "HEAD" and its NUL are held, or the
// input ends or fails.  Returns the last read's result, 1 when none was
// needed.
ssize_t holdheadbytes(Slot s)
{
    ssize_t r = 1;
    while (s.state.held - s.data.bytepos < static_cast<int>(sizeof HEAD_NAME) &&
           (r = samplestream::refill(s)) > 0) {
    }
    return r;
}

bool startsheader(const Slot &s)
{
    return s.state.held - s.data.bytepos >= static_cast<int>(sizeof HEAD_NAME) &&
           std::memcmp(s.data.buffer + s.data.bytepos, HEAD_NAME, sizeof HEAD_NAME) == 0;
}

// An input that carries no header: samples of the default size, starting
// where the header reader stopped.
Property *headerless(Slot s)
{
    if (samplestream::validsamplesize(defaultsamplesize))
        samplestream::setsamplesize(s, defaultsamplesize);
    s.data.fill = static_cast<int16_t>(s.state.held / s.data.samplesize);
    samplestream::showinput(s);
    return nullptr;
}

} // namespace

Property *loadheader(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return nullptr;
    const Slot s = slotat(fd);
    if (samplestream::claimedotherwise(s, Direction::Input) || samplestream::attachdefault(s) != 0)
        return nullptr;
    if (s.data.headerstate == HEADER_DONE)
        return s.data.properties;
    // A header stands only at the very start of an input, and a second
    // look at one found missing would take samples for header bytes.
    if (s.state.looked || s.state.taken > 0 || takeforinput(s) != 0)
        return nullptr;
    s.state.looked = true;
    s.data.headerstate = HEADER_NONE;
    s.state.headerbytes = 0;
    s.state.inheader = true;
    const ssize_t r = holdheadbytes(s);
    if (s.state.held == 0) {
        // Nothing came: the sample size and the cursors stay as attached.
        s.state.inheader = false;
        s.data.fill = static_cast<int16_t>(r);
        return nullptr;
    }
    const bool begun = startsheader(s);
    const bool whole = begun && loadpairs(s) > 0;
    s.state.inheader = false;
    if (whole) {
        s.data.headerstate = HEADER_DONE;
        samplestream::showheader(s);
        return s.data.properties;
    }
    if (!begun)
        return headerless(s);
    // A header that began and was not whole: what it took stays taken, and
    // the caller can tell (brokenheader).  One that the end of the input
    // or a read error cut short holds no sample: fill says what that read
    // moved, none.
    s.state.broken = s.state.taken;
    const bool cut = s.data.fill <= 0;
    headerless(s);
    if (cut)
        s.data.fill = 0;
    return nullptr;
}

int64_t brokenheader(FILE *stream)
{
    const int fd = slotindex(stream);
    return fd < 0 ? -1 : static_cast<int64_t>(slotstate[fd].broken);
}

int unreadheader(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    // Only while nothing was read after the header reader, and every byte
    // it took is still at the front of the buffer: no read dropped any.
    // Those bytes are then all the buffer held, or its front.
    if (s.state.broken == 0 || s.state.taken != s.state.broken || s.state.dropped)
        return -1;
    s.data.bytepos = 0;
    s.state.held = std::max<uint16_t>(s.state.held, static_cast<uint16_t>(s.state.taken));
    s.state.taken = 0;
    s.state.broken = 0;
    s.data.fill = static_cast<int16_t>(s.state.held / s.data.samplesize);
    samplestream::showinput(s);
    return 0;
}

int loadproperties(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    return takeforinput(s) != 0 ? -1 : loadpairs(s);
}

int loadproperty(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    const Slot s = slotat(fd);
    return takeforinput(s) != 0 ? -1 : loadpair(s);
}
