// The library alone, into /dev/null: emitsample once per sample,
// emitsamples a block at a time, and the C library's fileno alone on the
// same stream, the look-up that every emitsample makes.  The three loops
// walk the same block of samples, so they differ only in the call.
// Prints nanoseconds per sample of each, one per line.
// Usage: emitsample_bench log2count
#include <samplestream.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{

using clock_type = std::chrono::steady_clock;

double nanosper(clock_type::time_point start, long count)
{
    const std::chrono::duration<double, std::nano> spent = clock_type::now() - start;
    return spent.count() / static_cast<double>(count);
}

} // namespace

int main(int, char *argv[])
{
    const long count = 1L << std::atoi(argv[1]);
    FILE *out = std::fopen("/dev/null", "w");
    if (out == nullptr)
        return 1;
    std::array<float, 1024> block;
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i);

    auto start = clock_type::now();
    for (long i = 0; i < count; ++i)
        if (emitsample(&block[static_cast<size_t>(i) % block.size()], out) != 4)
            return 1;
    flushsamples(out);
    const double one = nanosper(start, count);

    start = clock_type::now();
    for (long i = 0; i < count; i += static_cast<long>(block.size()))
        if (emitsamples(block.data(), block.size(), out) != static_cast<int64_t>(block.size()))
            return 1;
    flushsamples(out);
    const double bulk = nanosper(start, count);

    // fileno is an opaque call into the C library, so none is left out.
    long descriptors = 0;
    start = clock_type::now();
    for (long i = 0; i < count; ++i)
        descriptors +=
            fileno(out) + static_cast<long>(block[static_cast<size_t>(i) % block.size()] > 2000.0f);
    const double lookup = nanosper(start, count);

    std::printf("%.3f\n%.3f\n%.3f\n", one, bulk, lookup);
    return descriptors == count * fileno(out) ? 0 : 1;
}
