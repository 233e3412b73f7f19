// The stream table, the library's settings, and the life of a slot.
#include "streamtable.hpp"

#include <cstdlib>

StreamSlot streamtable[MAX_STREAMS];
int16_t defaultsamplesize = 4;
int8_t passthruoff = 0;

namespace samplestream
{

SlotState slotstate[MAX_STREAMS];

namespace
{

// Everything that describes a buffer's contents starts again; the list,
// its tail and the stream's history stay.
void startbuffer(Slot s) noexcept
{
    s.data.bytepos = 0;
    s.data.samplepos = 0;
    s.data.fill = 0;
    s.state.sent = 0;
    s.state.held = 0;
    s.state.pad = 0;
    s.state.sampled = false;
    s.state.dropped = false;
    s.state.ended = false;
    s.state.taken = 0;
    s.state.headerbytes = 0;
    s.state.prepared = false;
}

} // namespace

bool claim(Slot s, Direction direction) noexcept
{
    if (s.state.direction == Direction::None) {
        s.state.direction = direction;
        refreshfast(s);
    }
    return s.state.direction == direction;
}

int attach(Slot s, int16_t size) noexcept
{
    auto *buffer = static_cast<unsigned char *>(std::malloc(BUFFER_BYTES));
    if (buffer == nullptr)
        return -1;
    s.data.buffer = buffer;
    s.data.ready = 1;
    startbuffer(s);
    setsamplesize(s, size);
    return 0;
}

int attachdefault(Slot s) noexcept
{
    if (s.data.ready)
        return 0;
    // The default may have been stored directly; cells must tile the block.
    if (!validsamplesize(defaultsamplesize))
        return -1;
    return attach(s, defaultsamplesize);
}

void releasebuffer(Slot s) noexcept
{
    std::free(s.data.buffer);
    s.data.buffer = nullptr;
    s.data.ready = 0;
    s.data.capacity = 0;
    startbuffer(s);
    refreshfast(s);
}

void releaseslot(int fd) noexcept
{
    StreamSlot &slot = streamtable[fd];
    std::free(slot.buffer);
    for (Property *node = slot.properties; node != nullptr;) {
        Property *next = node->next;
        freenode(node);
        node = next;
    }
    for (Retired *old = slotstate[fd].retired; old != nullptr;) {
        Retired *next = old->next;
        std::free(old->value);
        std::free(old);
        old = next;
    }
    slot = StreamSlot{};
    slotstate[fd] = SlotState{};
}

void freenode(Property *node) noexcept
{
    if (node != nullptr) {
        std::free(node->name);
        std::free(node->value);
        std::free(node);
    }
}

void setsamplesize(Slot s, int16_t size) noexcept
{
    s.data.samplesize = size;
    // Whatever the size came from (the default, a header's "FORMAT"), the
    // cells must fit the buffer it is computed for.
    s.data.capacity = BUFFER_BYTES / size;
    refreshfast(s);
}

void refreshfast(Slot s) noexcept
{
    const bool sound = s.data.ready && s.state.direction == Direction::Output && !s.state.failed &&
                       s.state.sampled && s.data.samplesize == FLOAT_BYTES;
    s.state.fastcells = sound ? static_cast<uint16_t>(s.data.capacity) : 0;
}

void markfailed(Slot s) noexcept
{
    s.state.failed = true;
    refreshfast(s);
}

} // namespace samplestream

using namespace samplestream;

int attachbuffer(FILE *stream)
{
    const int fd = slotindex(stream);
    return fd < 0 ? -1 : attachdefault(slotat(fd));
}

int releasestream(FILE *stream)
{
    const int fd = slotindex(stream);
    if (fd < 0)
        return -1;
    releaseslot(fd);
    return 0;
}

int setdefaultsize(int16_t size)
{
    if (!validsamplesize(size))
        return -1;
    defaultsamplesize = size;
    return size;
}

int togglepassthru(void)
{
    passthruoff = passthruoff == 0 ? 1 : 0;
    return passthruoff;
}
