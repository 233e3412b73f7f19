// The property list of a slot: its nodes, the whole header a list must be
// to be written, and the public calls that build and search it.
#include "header.hpp"
#include "samplestream.h"
#include "slotio.hpp"
#include "streamtable.hpp"

#include <cstdlib>
#include <cstring>

using samplestream::appendpair;
using samplestream::findnode;
using samplestream::fitsreader;
using samplestream::FLOAT_BYTES;
using samplestream::FLOAT_FORMAT;
using samplestream::formatsize;
using samplestream::HEAD_NAME;
using samplestream::lastnode;
using samplestream::named;
using samplestream::Slot;
using samplestream::slotat;
using samplestream::slotindex;
using samplestream::TAIL_NAME;
using samplestream::valueof;
using samplestream::writable;

namespace
{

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

} // namespace

namespace samplestream
{

// Whether a reader holds a symbol: MAX_SYMBOL bytes with its NUL.
bool fitsreader(const char *symbol)
{
    return strnlen(symbol, MAX_SYMBOL) < MAX_SYMBOL;
}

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

// Whether a list is written as a header that a reader takes back whole:
// a whole list, every symbol one a reader holds, and at most MAX_HEADER
// bytes of pairs.  Anything else would be read as samples from the
// middle of the header.
int64_t writtenbytes(const Property *list)
{
    if (!wholelist(list))
        return -1;
    int64_t bytes = 0;
    for (; list != nullptr; list = list->next) {
        if (list->name == nullptr || list->value == nullptr || !fitsreader(list->name) ||
            !fitsreader(list->value))
            return -1;
        bytes += static_cast<int64_t>(std::strlen(list->name) + std::strlen(list->value) + 2);
        if (bytes > MAX_HEADER)
            return -1;
    }
    return bytes;
}

bool writable(const Property *list)
{
    return writtenbytes(list) >= 0;
}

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

} // namespace samplestream

namespace
{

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

} // namespace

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
