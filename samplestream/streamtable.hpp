// The stream table: look-up, attachment and release of slots, and the state
// the library keeps for each slot beside its public record.
#ifndef SAMPLESTREAM_STREAMTABLE_HPP
#define SAMPLESTREAM_STREAMTABLE_HPP

#include "samplestream.h"

#include <cstdint>
#include <cstdio>

namespace samplestream
{

// What a slot serves, from its first output or input call until it is
// released: a slot that wrote must never read its own bytes back as input,
// nor one that read write after what it read.
enum class Direction : uint8_t { None, Output, Input };

// A value a property held before setproperty replaced it: kept, since the
// caller may still hold it, until the slot is released.
struct Retired {
    Retired *next;
    char *value;
};

// Why a slot has two records.  StreamSlot is public and its fields, widths
// and meanings are fixed for callers that read it (filters, tests, the
// programs of 1.x built against it), so what the library needs beyond it
// lives here, indexed alike.  What one record derives from the other is
// kept in step in three places: showheader and showinput (slotio.cpp) set
// the public input cursors from the reader's own, and refreshfast
// (streamtable.cpp) derives the fast path's count of cells from the public
// output fields.  A change to a field either of them reads calls it.
struct SlotState {
    Property *tail;       // last node of the list: appends take constant time
    uint16_t fastcells;   // cells emitsample may fill without setting up; 0
                          // unless the slot is a sound 4-byte output slot
                          // that has taken its first sample
    uint16_t sent;        // output: bytes at the start of the held block
                          // that went out; a retry sends only the rest
    uint16_t held;        // input: bytes in the buffer
    uint16_t pad;         // input: pad bytes still to pass before a sample
    Direction direction;  // claimed by the first call of either kind
    bool prepared;        // output: this buffer is set up (header stored)
    bool looked;          // loadheader has read this input: its answer is final
    bool failed;          // header bytes were lost: no more output until
                          // the slot is released
    bool sampled;         // output: a sample stored since the attachment
    bool ended;           // input: a read found the end: the input has
                          // ended, also on a terminal, where the next read
                          // would wait for more
    bool dropped;         // input: a read replaced bytes already taken, so
                          // the buffer no longer starts at the input's
                          // first byte
    bool inheader;        // input: loadheader is reading; while the bytes
                          // taken fit, reads go after them (unreadheader)
    bool streamed;        // output: samples stored since the slot was
                          // claimed; no header may follow them, drained
                          // or not, until the slot is released
    uint32_t headerbytes; // input: bytes of pairs read, for MAX_HEADER
    uint64_t taken;       // input: bytes delivered since the attachment
    uint64_t broken;      // input: bytes loadheader took for a header
                          // that began but was not whole
    Retired *retired;     // values setproperty replaced
};

extern SlotState slotstate[MAX_STREAMS];

constexpr int16_t FLOAT_BYTES = SAMPLE_STORED; // the width of float samples
constexpr int16_t SHORT_BYTES = 2;             // the width of every other FORMAT's

// A slot and its descriptor, looked up once by a public call and handed to
// the helpers below it.
struct Slot {
    int fd;
    StreamSlot &data;
    SlotState &state;
};

// The descriptor of a stream that has a slot, or -1.  Indexing the table
// with a failed fileno or a descriptor past the table would leave it.
inline int slotindex(FILE *stream) noexcept
{
    if (stream == nullptr)
        return -1;
    const int fd = fileno(stream);
    return static_cast<unsigned>(fd) < MAX_STREAMS ? fd : -1;
}

inline Slot slotat(int fd) noexcept
{
    return {fd, streamtable[fd], slotstate[fd]};
}

// A sample size the buffer arithmetic can live with: cells must tile the
// block exactly, or padding and capacity would run past the buffer.
constexpr bool validsamplesize(int size) noexcept
{
    return size > 0 && BUFFER_BYTES % size == 0;
}

// Claims the slot for a direction: the only place where a slot's
// direction is set.  True when the slot serves that direction now (it
// served it already, or served none); false, changing nothing, when it
// serves the other one.
bool claim(Slot s, Direction direction) noexcept;

// Whether the slot serves the other direction, so that a call of this one
// must be refused; for the calls that refuse before they would claim.
inline bool claimedotherwise(const Slot &s, Direction direction) noexcept
{
    return s.state.direction != Direction::None && s.state.direction != direction;
}

// Whether descriptor fd's slot holds a header that loadheader read from
// it: only such a header is handed on, never one written there.
inline bool headerread(int fd) noexcept
{
    return fd >= 0 && slotstate[fd].direction == Direction::Input && slotstate[fd].looked &&
           streamtable[fd].headerstate == HEADER_DONE;
}

// Whether the first output of stream, on slot s, hands standard input's
// header on: only onto stdout itself, only a header read from standard
// input, only where stdout has no header of its own and no sample went out
// (a header after samples is no stream a reader takes), and only while
// passthruoff allows.
inline bool handoffdue(const Slot &s, FILE *stream) noexcept
{
    return stream == stdout && headerread(slotindex(stdin)) && s.data.headerstate == HEADER_NONE &&
           !s.state.streamed && passthruoff == 0;
}

// Attaches a fresh buffer of size-byte samples.  Returns 0, or -1 when no
// memory could be had (the slot stays fresh).
int attach(Slot s, int16_t size) noexcept;

// Attaches a buffer of the default sample size to a slot that is not
// ready.  Returns 0 (also when ready), or -1 when the default does not
// divide the block or no memory could be had.
int attachdefault(Slot s) noexcept;

// Releases the buffer; the direction, the header state, the list and
// whether the stream failed or had its header read stay.
void releasebuffer(Slot s) noexcept;

// Releases a node and its strings (none: nothing).
void freenode(Property *node) noexcept;

// Releases everything of slot fd and zeroes both of its records.
void releaseslot(int fd) noexcept;

// Sets the sample size and, with it, the capacity.
void setsamplesize(Slot s, int16_t size) noexcept;

// Keeps fastcells true to the slot after any change of its output state.
void refreshfast(Slot s) noexcept;

// Marks the stream failed: no more output until it is released.
void markfailed(Slot s) noexcept;

} // namespace samplestream

#endif
