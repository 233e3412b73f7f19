// What the header files share: the names the format gives meaning, the
// property list's helpers, and an input slot's set-up.  Internal.
#ifndef SAMPLESTREAM_HEADER_HPP
#define SAMPLESTREAM_HEADER_HPP

#include "samplestream.h"
#include "streamtable.hpp"

#include <cstdint>

namespace samplestream
{

inline constexpr char HEAD_NAME[] = "HEAD"; // with its NUL, the first five bytes
inline constexpr char TAIL_NAME[] = "TAIL";
inline constexpr char FORMAT_NAME[] = "FORMAT";
inline constexpr char FLOAT_FORMAT[] = "FLOATSAM";

// The sample size a "FORMAT" value names: only "FLOATSAM" means floats.
int16_t formatsize(const char *format);

// The first node named name in the slot's list, and its value; null for none.
Property *findnode(const StreamSlot &slot, const char *name);
const char *valueof(const StreamSlot &slot, const char *name);

// The last node of a list that is not empty.
Property *lastnode(const Property *list);

// Whether node is there and named name.
bool named(const Property *node, const char *name);

// Whether a reader holds a symbol: MAX_SYMBOL bytes with its NUL.
bool fitsreader(const char *symbol);

// The bytes of pairs a list is written as, each name and value with its
// NUL; -1 when it cannot be written as a header that a reader takes back.
int64_t writtenbytes(const Property *list);

// Whether a list can be written as a header that a reader takes back.
bool writable(const Property *list);

// Appends a copy of the pair to the slot's list.  Returns 0, or -1 when
// no memory could be had.
int appendpair(Slot s, const char *name, const char *value);

// Switches an input slot to size-byte samples.
void adopt(Slot s, int16_t size);

// Takes an attached slot for reading; refuses one that wrote (-1).
int takeforinput(Slot s);

} // namespace samplestream

#endif
