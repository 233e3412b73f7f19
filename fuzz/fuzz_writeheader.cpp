// The writing path driven by arbitrary bytes: pairs are appended, the
// header written (explicitly or by the first sample), samples emitted and
// flushed; the stream must then hold the pairs' bytes, padded, then the
// samples bit for bit.  A list that does not run from HEAD to TAIL, or
// that a reader could not hold (a symbol of MAX_SYMBOL bytes or more,
// which appendproperty refuses at once, or more than MAX_HEADER bytes of
// pairs), is never written: the stream then refuses its samples and holds
// nothing.
#include "bytesource.hpp"
#include "faults.hpp"
#include "format.hpp"

#include <samplestream.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The stream the calls must produce.
std::string expected(const Pairs &pairs, const std::string &samples)
{
    if (pairs.empty())
        return samples;
    int16_t size = 4;
    for (const auto &[name, value] : pairs) {
        if (name == "FORMAT") {
            size = value == "FLOATSAM" ? 4 : 2;
            break;
        }
    }
    const std::string header = harness::encodeheader(pairs, static_cast<size_t>(size));
    return header + samples;
}

// The width of the samples after the pairs: what the first FORMAT names.
int widthof(const Pairs &pairs)
{
    for (const auto &[name, value] : pairs)
        if (name == "FORMAT")
            return value == "FLOATSAM" ? 4 : 2;
    return 4;
}

bool whole(const Pairs &pairs)
{
    if (pairs.empty() || pairs.front().first != "HEAD" || pairs.back().first != "TAIL")
        return false;
    size_t bytes = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k + 1 < pairs.size() && pairs[k].first == "TAIL")
            return false;
        bytes += pairs[k].first.size() + pairs[k].second.size() + 2;
    }
    return bytes <= MAX_HEADER;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    harness::ByteSource input{data, size};
    const uint8_t flags = input.byte();
    const int count = input.byte() % 6;
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        std::string name = input.symbol(flags & 64 ? 1100 : 47);
        std::string value = input.symbol(flags & 64 ? 1100 : 47);
        pairs.emplace_back(std::move(name), std::move(value));
    }
    // Pairs near the reader's limit of all, seldom: a megabyte is slow to
    // write.  (Past the end of the input every byte reads 0.)
    if ((flags & 32) && input.byte() == 0x5a) {
        const size_t length = MAX_SYMBOL / 2 + input.word() % (MAX_SYMBOL / 2);
        const size_t copies = MAX_HEADER / (length + 3) + input.byte() % 3;
        for (size_t i = 0; i < copies; ++i)
            pairs.emplace_back("N", std::string(length, 'v'));
    }
    if (flags & 1) // a format of floats or of another size
        pairs.emplace_back("FORMAT", flags & 2 ? "FLOATSAM" : "SHORT");
    if (flags & 16) { // most lists are whole
        pairs.insert(pairs.begin(), {"HEAD", ""});
        pairs.emplace_back("TAIL", "");
    }

    streams::resetlibrary();
    streams::MemFile out;
    // A symbol no reader holds is refused where it is given.
    Pairs taken;
    for (const auto &[name, value] : pairs) {
        const bool fits = name.size() < MAX_SYMBOL && value.size() < MAX_SYMBOL;
        if (appendproperty(out.file, name.c_str(), value.c_str()) != (fits ? 0 : -1))
            std::abort();
        if (fits)
            taken.emplace_back(name, value);
    }
    pairs = std::move(taken);
    const bool written = (flags & 4) && whole(pairs);
    if ((flags & 4) && emitheader(out.file) != (written ? 0 : -1))
        std::abort();
    // A pair appended after the header is written is listed but never
    // written; before that, it is part of the pending header.
    if ((flags & 8) && appendproperty(out.file, "LATE", "x") != 0)
        std::abort();
    if ((flags & 8) && !written)
        pairs.emplace_back("LATE", "x");

    // A pending list that is not whole fails the stream at its first
    // sample.  Otherwise the samples go out with the calls of the width the
    // header names; the float call on a 2-byte stream says so and stores
    // nothing.
    const bool refused = !written && !pairs.empty() && !whole(pairs);
    const int width = widthof(pairs);
    std::string samples;
    while (input.size >= 4) {
        float sample;
        std::memcpy(&sample, input.data, 4);
        input.data += 4;
        input.size -= 4;
        if (refused) {
            if (emitsample(&sample, out.file) != -1)
                std::abort();
        } else if (width == 4) {
            if (emitsample(&sample, out.file) != 4)
                std::abort();
            samples.append(reinterpret_cast<const char *>(&sample), 4);
        } else {
            int16_t two[2];
            std::memcpy(two, &sample, 4);
            if (emitsample(&sample, out.file) != SAMPLE_OTHERWIDTH || emitshorts(two, 2, out.file) != 2)
                std::abort();
            samples.append(reinterpret_cast<const char *>(two), 4);
        }
    }
    flushsamples(out.file);
    if (out.contents() != (refused ? "" : expected(pairs, samples))) {
        fprintf(stderr, "stream differs from the appended pairs and samples\n");
        std::abort();
    }
    streams::resetlibrary();
    return 0;
}
