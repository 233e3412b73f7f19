// Held blocks on a slot's descriptor.
#include "slotio.hpp"

#include "blockio.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace samplestream
{

ssize_t sendheld(Slot s, size_t end) noexcept
{
    size_t done = s.state.sent;
    const ssize_t r = writeall(s.fd, {s.data.buffer, end}, done);
    const size_t moved = done - s.state.sent;
    if (r > 0) {
        s.state.sent = 0;
        s.data.samplepos = 0;
        s.data.bytepos = 0;
        return static_cast<ssize_t>(moved);
    }
    s.state.sent = static_cast<uint16_t>(done);
    s.data.fill = static_cast<int16_t>(r);
    // Header bytes lie at the start of the block, up to the byte cursor.
    // Without them the rest is of no use: the block is dropped, and the
    // stream fails.
    if (s.state.sent < static_cast<size_t>(s.data.bytepos)) {
        s.state.sent = 0;
        s.data.bytepos = 0;
        s.data.samplepos = 0;
        markfailed(s);
    }
    return r;
}

ssize_t sendfull(Slot s, const unsigned char *block) noexcept
{
    size_t done = 0;
    const ssize_t r = writeall(s.fd, {block, BUFFER_BYTES}, done);
    if (r > 0)
        return r;
    // The rest must still go out, and the caller's bytes are not ours to
    // keep: the block moves into the buffer, full, as it would have been.
    std::memcpy(s.data.buffer, block, BUFFER_BYTES);
    s.data.samplepos = static_cast<int16_t>(s.data.capacity);
    s.state.sent = static_cast<uint16_t>(done);
    s.data.fill = static_cast<int16_t>(r);
    return r;
}

void padheld(Slot s) noexcept
{
    const int size = s.data.samplesize;
    const int rest = s.data.bytepos % size;
    if (rest > 0) {
        std::memset(s.data.buffer + s.data.bytepos, 0, static_cast<size_t>(size - rest));
        s.data.bytepos = static_cast<int16_t>(s.data.bytepos + size - rest);
    }
    s.data.samplepos = static_cast<int16_t>(s.data.bytepos / size);
}

size_t heldend(const Slot &s) noexcept
{
    const auto bytes = static_cast<size_t>(static_cast<uint16_t>(s.data.bytepos));
    const size_t cells =
        static_cast<size_t>(static_cast<uint16_t>(s.data.samplepos)) * static_cast<size_t>(s.data.samplesize);
    return std::min<size_t>(std::max(bytes, cells), BUFFER_BYTES);
}

ssize_t refill(Slot s) noexcept
{
    // The cursor never passes the bytes held; should the public record be
    // written, the move below must still stay inside the buffer.
    // at: the bytes given up for this read.  A header being read gives up
    // none while it fits, however the writer split it: the next read goes
    // after it, so that a broken one can be handed back (unreadheader).
    const bool keep = s.state.inheader && !s.state.dropped && s.state.held < BUFFER_BYTES;
    const uint16_t at = keep ? 0 : std::min<uint16_t>(static_cast<uint16_t>(s.data.bytepos), s.state.held);
    const uint16_t left = s.state.held - at;
    // A sample or a pair may straddle two reads: its first bytes move to
    // the front, and the next read lands behind them.
    if (left > 0 && at > 0)
        std::memmove(s.data.buffer, s.data.buffer + at, left);
    if (!keep)
        s.data.bytepos = 0;
    s.state.held = left;
    // The end of the input is final, as stdio's is: a terminal's Ctrl-D
    // ends it once, not once for every reader that asks.
    const ssize_t r =
        s.state.ended ? 0 : readsome(s.fd, {s.data.buffer + left, static_cast<size_t>(BUFFER_BYTES - left)});
    if (r == 0)
        s.state.ended = true;
    // Bytes before the cursor are gone once others moved over them; a read
    // that brought nothing left them where they were.
    if (at > 0 && (left > 0 || r > 0))
        s.state.dropped = true;
    if (r > 0)
        s.state.held = static_cast<uint16_t>(left + r);
    s.data.fill = static_cast<int16_t>(r > 0 ? s.state.held : r);
    return r;
}

int passpad(Slot s) noexcept
{
    while (s.state.pad > 0) {
        if (static_cast<uint16_t>(s.data.bytepos) >= s.state.held) {
            const ssize_t r = refill(s);
            if (r <= 0)
                return static_cast<int>(r);
        }
        const uint16_t n = std::min<uint16_t>(s.state.pad, s.state.held - s.data.bytepos);
        s.data.bytepos = static_cast<int16_t>(s.data.bytepos + n);
        s.state.pad -= n;
        s.state.taken += n;
    }
    return 1;
}

int takebyte(Slot s, unsigned char &byte) noexcept
{
    if (const int r = passpad(s); r <= 0)
        return r;
    if (static_cast<uint16_t>(s.data.bytepos) >= s.state.held) {
        const ssize_t r = refill(s);
        if (r <= 0)
            return static_cast<int>(r);
    }
    byte = s.data.buffer[s.data.bytepos++];
    ++s.state.taken;
    return 1;
}

void showheader(Slot s) noexcept
{
    const int size = s.data.samplesize;
    const uint16_t at = std::min<uint16_t>(static_cast<uint16_t>(s.data.bytepos), s.state.held);
    const uint16_t n = std::min<uint16_t>(s.state.pad, s.state.held - at);
    s.data.bytepos = static_cast<int16_t>(at + n);
    s.state.pad -= n;
    s.state.taken += n;
    if (s.state.pad > 0) {
        // The rest of the pad is still to come, and no sample is held.
        s.data.samplepos = static_cast<int16_t>((s.data.bytepos + s.state.pad) / size);
        s.data.fill = s.data.samplepos;
        return;
    }
    // Reads that split the header can leave the first sample off a cell
    // boundary of the buffer: the bytes held move down onto one.
    if (const int rest = s.data.bytepos % size; rest > 0) {
        std::memmove(s.data.buffer + s.data.bytepos - rest, s.data.buffer + s.data.bytepos,
                     static_cast<size_t>(s.state.held - s.data.bytepos));
        s.data.bytepos = static_cast<int16_t>(s.data.bytepos - rest);
        s.state.held = static_cast<uint16_t>(s.state.held - rest);
    }
    s.data.samplepos = static_cast<int16_t>(s.data.bytepos / size);
    s.data.fill = static_cast<int16_t>(s.state.held / size);
}

void showinput(Slot s) noexcept
{
    const int size = s.data.samplesize;
    s.data.samplepos = static_cast<int16_t>((s.data.bytepos + s.state.pad) / size);
}

} // namespace samplestream
