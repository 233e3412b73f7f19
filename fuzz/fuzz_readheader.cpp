// The reading path on arbitrary input: loadheader, the record it leaves,
// the samples after it, the bytes after those, and the header handed on.  The first byte caps the size of
// every read and the second the size of every readsamples, so headers and samples split over short reads are
// explored too.  A plain parser of the format says what must come out.
#include "faults.hpp"
#include "format.hpp"

#include <samplestream.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

using harness::Pairs;

void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

Pairs listof(const Property *node)
{
    Pairs pairs;
    for (; node != nullptr; node = node->next)
        pairs.emplace_back(node->name, node->value);
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t cap = data[0];
    const size_t chunk = data[1] % 64 + 1;
    const std::string input(reinterpret_cast<const char *>(data) + 2, size - 2);
    const harness::Parsed want = harness::parseheader(input);

    streams::resetlibrary();
    faults::reset();
    const int fd = memfd_create("input", 0);
    if (fd < 0 || write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    FILE *in = fdopen(fd, "r");
    streams::MemFile out;
    faults::watch(fd);
    faults::capreads(cap);

    const Property *list = loadheader(in);
    if ((list != nullptr) != want.header)
        fail("header found or missed against the format");
    // The record after a header: cells samplepos to fill - 1 are the whole
    // samples held after it, however the reads split it.
    if (list != nullptr) {
        const StreamSlot &slot = streamtable[fd];
        const auto held = static_cast<size_t>(slot.fill - slot.samplepos) * static_cast<size_t>(want.size);
        if (slot.fill < slot.samplepos || (held > 0 && want.start + held > input.size()) ||
            (held > 0 &&
             std::memcmp(slot.buffer + slot.samplepos * want.size, input.data() + want.start, held) != 0))
            fail("the record's cells are not the samples held after the header");
    }
    if (listof(streamtable[fd].properties) != want.pairs)
        fail("pairs other than the format's");
    if (brokenheader(in) != static_cast<int64_t>(want.broken))
        fail("brokenheader other than the bytes of a header not whole");
    if (samplewidth(in) != want.size)
        fail("samplewidth other than the format's");
    if (loadheader(in) != list)
        fail("a second loadheader changed its answer");
    if (copyheader(in, out.file) != 0 || flushsamples(out.file) < 0)
        fail("handing the header on failed");
    if (out.contents() != (want.header ? harness::encodeheader(want.pairs, want.size) : ""))
        fail("the header handed on differs from the one read");

    // The samples, by the calls of their width (the other width's calls
    // refuse): whole ones from the start, then the end of the input or,
    // when a partial sample is left, -1.
    std::vector<float> block(chunk);
    std::string samples;
    int64_t n;
    const auto readwidth = [&](int width) {
        return width == 4 ? readsamples(block.data(), chunk, in)
                          : readshorts(reinterpret_cast<int16_t *>(block.data()), chunk, in);
    };
    if (readwidth(6 - want.size) != SAMPLE_OTHERWIDTH)
        fail("samples of another width read");
    while ((n = readwidth(want.size)) > 0)
        samples.append(reinterpret_cast<const char *>(block.data()), static_cast<size_t>(n * want.size));
    const size_t rest = input.size() - std::min(input.size(), want.start);
    const auto width = static_cast<size_t>(want.size);
    if (samples != input.substr(std::min(input.size(), want.start), rest / width * width))
        fail("samples other than the input's after the header");
    if (n != (rest % width != 0 ? -1 : 0))
        fail("the end of the input misreported");
    // Whatever the sample readers left (the bytes of a last sample cut
    // short) comes out byte by byte.
    std::string bytes;
    unsigned char byte;
    int r;
    while ((r = nextbyte(&byte, in)) > 0)
        bytes += static_cast<char>(byte);
    if (r != 0 || samples + bytes != input.substr(std::min(input.size(), want.start)))
        fail("the bytes after the samples differ from the input's");

    faults::reset();
    streams::resetlibrary();
    fclose(in);
    return 0;
}
