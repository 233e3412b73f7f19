// The block a slot holds, moved to and from its descriptor: the one place
// that knows which bytes of an output block went out and which bytes of
// an input block were used.
#ifndef SAMPLESTREAM_SLOTIO_HPP
#define SAMPLESTREAM_SLOTIO_HPP

#include "streamtable.hpp"

#include <cstddef>
#include <sys/types.h>

namespace samplestream
{

// Output: bytes [0, end) of the buffer are the block held.  Sends the part
// that has not gone out yet.  On success the block starts again empty
// (cursors 0) and the result is the number of bytes this call moved.  On
// failure the result is the failed call's (0 or negative), the bytes that
// went out are remembered, and a block whose header bytes did not all go
// out marks the stream failed: samples must never go out without the
// header they follow.
ssize_t sendheld(Slot s, size_t end) noexcept;

// Output, with nothing held: sends a full block straight from block, the
// caller's, as if it had filled the buffer.  Returns as sendheld; on
// failure the block waits in the buffer, its sent part remembered.
ssize_t sendfull(Slot s, const unsigned char *block) noexcept;

// Output: zero bytes from the byte cursor up to the next multiple of the
// sample size (none when on one), and the sample cursor after them.  Sizes
// divide the block, so the pad never runs past its end.
void padheld(Slot s) noexcept;

// The bytes held past the output block's header: max of the byte cursor
// and the sample cells in use.
size_t heldend(const Slot &s) noexcept;

// Input: moves the unused bytes to the front of the buffer and reads more
// after them.  Returns the read's result; 0 without reading once a read
// found the end.
ssize_t refill(Slot s) noexcept;

// Input: passes the pad bytes still due after a header.  Returns 1, or a
// read result (0 at the end of the input, negative on error).
int passpad(Slot s) noexcept;

// Input: delivers the next byte.  Returns 1, or a read result.
int takebyte(Slot s, unsigned char &byte) noexcept;

// Input, after a header was read: passes the pad bytes held, and sets the
// public cursors so that cells samplepos to fill - 1 are exactly the whole
// samples held after the header (fill equals samplepos when none is).
void showheader(Slot s) noexcept;

// Input: sets the public cursors from the reader's own, for callers that
// look at them.
void showinput(Slot s) noexcept;

} // namespace samplestream

#endif
