// The writing path driven by arbitrary bytes: pairs are appended, the
// header written (explicitly or by the first sample), samples emitted and
// flushed; the stream must then hold the pairs' bytes, padded, then the
// samples bit for bit.  A list that does not run from HEAD to TAIL is
// never written: the stream then refuses its samples and holds nothing.
#include "bytesource.hpp"
#include "faults.hpp"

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
    std::string header;
    int16_t size = 4;
    bool sized = false;
    for (const auto &[name, value] : pairs) {
        header.append(name).append(1, '\0').append(value).append(1, '\0');
        if (!sized && name == "FORMAT") {
            size = value == "FLOATSAM" ? 4 : 2;
            sized = true;
        }
    }
    header.append((size - header.size() % size) % size, '\0');
    return size == 4 ? header + samples : header;
}

bool whole(const Pairs &pairs)
{
    if (pairs.empty() || pairs.front().first != "HEAD" || pairs.back().first != "TAIL")
        return false;
    for (size_t k = 0; k + 1 < pairs.size(); ++k)
        if (pairs[k].first == "TAIL")
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    harness::ByteSource input{data, size};
    const uint8_t flags = input.byte();
    const int count = input.byte() % 6;
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        std::string name = input.symbol(47);
        std::string value = input.symbol(47);
        pairs.emplace_back(std::move(name), std::move(value));
    }
    if (flags & 1) // a format of floats or of another size
        pairs.emplace_back("FORMAT", flags & 2 ? "FLOATSAM" : "SHORT");
    if (flags & 16) { // most lists are whole
        pairs.insert(pairs.begin(), {"HEAD", ""});
        pairs.emplace_back("TAIL", "");
    }

    streams::resetlibrary();
    streams::MemFile out;
    for (const auto &[name, value] : pairs)
        if (appendproperty(out.file, name.c_str(), value.c_str()) != 0)
            std::abort();
    const bool written = (flags & 4) && whole(pairs);
    if ((flags & 4) && emitheader(out.file) != (written ? 0 : -1))
        std::abort();
    // A pair appended after the header is written is listed but never
    // written; before that, it is part of the pending header.
    if ((flags & 8) && appendproperty(out.file, "LATE", "x") != 0)
        std::abort();
    if ((flags & 8) && !written)
        pairs.emplace_back("LATE", "x");

    // A pending list that is not whole fails the stream at its first sample.
    const bool refused = !written && !pairs.empty() && !whole(pairs);
    const bool floats = !refused && expected(pairs, "X").back() == 'X';
    std::string samples;
    while (input.size >= 4) {
        float sample;
        std::memcpy(&sample, input.data, 4);
        input.data += 4;
        input.size -= 4;
        const int r = emitsample(&sample, out.file);
        if (r != (floats ? 4 : -1))
            std::abort();
        if (!refused)
            samples.append(reinterpret_cast<const char *>(&sample), 4);
    }
    flushsamples(out.file);
    if (out.contents() != (refused ? "" : expected(pairs, samples))) {
        fprintf(stderr, "stream differs from the appended pairs and samples\n");
        std::abort();
    }
    streams::resetlibrary();
    return 0;
}
