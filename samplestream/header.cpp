// Stream headers: property lists, and their bytes on a descriptor.
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

using samplestream::Direction;
using samplestream::FLOAT_BYTES;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::slotstate;

namespace
{

constexpr char HEAD_NAME[] = "HEAD"; // with its NUL, the first five bytes
constexpr char TAIL_NAME[] = "TAIL";
constexpr char FORMAT_NAME[] = "FORMAT";
constexpr char FLOAT_FORMAT[] = "FLOATSAM";
constexpr std::string_view LONG_HEADER = "header too long\n";

// The sample size a "FORMAT" value names: only "FLOATSAM" means floats.
int16_t formatsize(const char *format)
{
    return std::strcmp(format, FLOAT_FORMAT) == 0 ? FLOAT_BYTES : samplestream::SHORT_BYTES;
}

// The first node named name, in list order.
Property *findnode(const StreamSlot &slot, const char *name)
{
    for (Property *node = slot.properties; node != nullptr; node = node->next)
        if (std::strcmp(node->name, name) == 0)
            return node;
    return nullptr;
}

const char *valueof(const StreamSlot &slot, const char *name)
{
    const Property *node = findnode(slot, name);
    return node != nullptr ? node->value : nullptr;
}

Property *lastnode(const Property *list)
{
    while (list->next != nullptr)
        list = list->next;
    return const_cast<Property *>(list);
}

bool named(const Property *node, const char *name)
{
    return node != nullptr && node->name != nullptr && std::strcmp(node->name, name) == 0;
}

// Whether a list can be written as a header: its first pair is named
// "HEAD", its last "TAIL", and no pair between is named "TAIL" (a reader
// would end the header there and take the rest for samples).
bool wholelist(const Property *list)
{
    if (!named(list, HEAD_NAME))
        return false;
    for (; list->next != nullptr; list = list->next)
        if (named(list, TAIL_NAME))
            return false;
    return named(list, TAIL_NAME);
}

// Whether a reader holds a symbol: MAX_SYMBOL bytes with its NUL.
bool fitsreader(const char *symbol)
{
    return strnlen(symbol, MAX_SYMBOL) < MAX_SYMBOL;
}

// Whether a list is written as a header that a reader takes back whole:
// a whole list, every symbol one a reader holds, and at most MAX_HEADER
// bytes of pairs.  Anything else would be read as samples from the
// middle of the header.
bool writable(const Property *list)
{
    if (!wholelist(list))
        return false;
    size_t bytes = 0;
    for (; list != nullptr; list = list->next) {
        if (list->name == nullptr || list->value == nullptr || !fitsreader(list->name) ||
            !fitsreader(list->value))
            return false;
        bytes += std::strlen(list->name) + std::strlen(list->value) + 2;
        if (bytes > MAX_HEADER)
            return false;
    }
    return true;
}

// ---- Writing ---------------------------------------------------------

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

// ---- The list ----------------------------------------------------------

int appendpair(Slot s, const char *name, const char *value)
{
    Property *node = makeproperty(name, value);
    if (node == nullptr)
        return -1;
    // The tail is the library's own; a list spliced by hand is followed to
    // its end once.
    Property *last = s.state.tail != nullptr ? s.state.tail : s.data.properties;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    node->prev = last;
    node->next = nullptr;
    if (last == nullptr)
        s.data.properties = node;
    else
        last->next = node;
    s.state.tail = node;
    if (s.data.headerstate != HEADER_DONE)
        s.data.headerstate = HEADER_PENDING;
    return 0;
}

// Gives a node a copy of value.  The value it held stays allocated until
// the slot is released: the caller may still hold it.
int replacevalue(Slot s, Property &node, const char *value)
{
    const size_t bytes = std::strlen(value) + 1;
    auto *copy = static_cast<char *>(std::malloc(bytes));
    auto *old = static_cast<samplestream::Retired *>(std::malloc(sizeof(samplestream::Retired)));
    if (copy == nullptr || old == nullptr) {
        std::free(copy);
        std::free(old);
        return -1;
    }
    std::memcpy(copy, value, bytes);
    *old = {s.state.retired, node.value};
    s.state.retired = old;
    node.value = copy;
    return 0;
}

// Puts node in front of next, which is in the slot's list.
void linkbefore(Slot s, Property *node, Property *next)
{
    node->prev = next->prev;
    node->next = next;
    if (next->prev != nullptr)
        next->prev->next = node;
    else
        s.data.properties = node;
    next->prev = node;
}

// An empty list becomes a whole header around one pair; a "HEAD" or
// "TAIL" pair is that header's own.
int startwhole(Slot s, const char *name, const char *value)
{
    const bool head = std::strcmp(name, HEAD_NAME) == 0;
    const bool tail = std::strcmp(name, TAIL_NAME) == 0;
    Property *first = makeproperty(HEAD_NAME, head ? value : "");
    Property *pair = head || tail ? nullptr : makeproperty(name, value);
    Property *last = makeproperty(TAIL_NAME, tail ? value : "");
    if (first == nullptr || last == nullptr || (pair == nullptr && !head && !tail)) {
        samplestream::freenode(first);
        samplestream::freenode(pair);
        samplestream::freenode(last);
        return -1;
    }
    first->prev = nullptr;
    first->next = last;
    last->prev = first;
    last->next = nullptr;
    if (pair != nullptr)
        linkbefore(s, pair, last);
    s.data.properties = first;
    s.state.tail = last;
    return 0;
}

// A new pair goes in before "TAIL", so the list stays whole; at the end of
// a list that has none.
int insertpair(Slot s, const char *name, const char *value)
{
    Property *last = lastnode(s.data.properties);
    if (!named(last, TAIL_NAME))
        return appendpair(s, name, value);
    Property *node = makeproperty(name, value);
    if (node == nullptr)
        return -1;
    linkbefore(s, node, last);
    s.state.tail = last;
    return 0;
}

// ---- Reading -----------------------------------------------------------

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

// The message names the symbol as read so far.  The input is anyone's: a
// byte that is not printable, and the backslash, go out escaped (\xHH,
// \\), so that no input can drive the terminal the message reaches.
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

// Takes an attached slot for reading; refuses one that wrote.
int takeforinput(Slot s)
{
    return s.data.ready && samplestream::claim(s, Direction::Input) ? 0 : -1;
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
    if (!writable(from->properties))
        return -1;
    int64_t bytes = 0;
    for (const Property *p = from->properties; p != nullptr; p = p->next)
        bytes += static_cast<int64_t>(std::strlen(p->name) + std::strlen(p->value) + 2);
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

int appendproperty(FILE *stream, const char *name, const char *value)
{
    const int fd = slotindex(stream);
    if (fd < 0 || name == nullptr || value == nullptr || !fitsreader(name) || !fitsreader(value))
        return -1;
    return appendpair(slotat(fd), name, value);
}

int setproperty(FILE *stream, const char *name, const char *value)
{
    const int fd = slotindex(stream);
    if (fd < 0 || name == nullptr || value == nullptr || !fitsreader(name) || !fitsreader(value))
        return -1;
    const Slot s = slotat(fd);
    // A header written or read is what the descriptor holds: too late.
    if (s.data.headerstate == HEADER_DONE)
        return -1;
    int r;
    if (Property *node = findnode(s.data, name))
        r = replacevalue(s, *node, value);
    else if (s.data.properties == nullptr)
        r = startwhole(s, name, value);
    else
        r = insertpair(s, name, value);
    if (r == 0)
        s.data.headerstate = HEADER_PENDING;
    return r;
}

const char *propertyvalue(FILE *stream, const char *name)
{
    const int fd = slotindex(stream);
    return fd < 0 || name == nullptr ? nullptr : valueof(streamtable[fd], name);
}

Property *findproperty(FILE *stream, const char *name)
{
    const int fd = slotindex(stream);
    return fd < 0 || name == nullptr ? nullptr : findnode(streamtable[fd], name);
}

Property *makeproperty(const char *name, const char *value)
{
    if (name == nullptr || value == nullptr)
        return nullptr;
    const size_t namebytes = std::strlen(name) + 1;
    const size_t valuebytes = std::strlen(value) + 1;
    auto *node = static_cast<Property *>(std::malloc(sizeof(Property)));
    auto *namecopy = static_cast<char *>(std::malloc(namebytes));
    auto *valuecopy = static_cast<char *>(std::malloc(valuebytes));
    if (node == nullptr || namecopy == nullptr || valuecopy == nullptr) {
        std::free(node);
        std::free(namecopy);
        std::free(valuecopy);
        return nullptr;
    }
    std::memcpy(namecopy, name, namebytes);
    std::memcpy(valuecopy, value, valuebytes);
    *node = Property{namecopy, valuecopy, nullptr, nullptr};
    return node;
}
