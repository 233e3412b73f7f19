#include "synth.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

// Tables are compared bit for bit: reassociation or contraction by the
// compiler would change them.
#if defined(__FAST_MATH__)
#error "hsum must be built without -ffast-math"
#endif
// Division by a zero divisor (closed-period mode with length 1) must give
// an infinity, not stop the program.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

namespace hsum
{

namespace
{

// Values per chunk: 16 KiB of table, which stays in the first-level cache
// while every harmonic is added to it.
constexpr size_t CHUNK = 4096;

// Below this many values times harmonics, a few milliseconds of sines at
// most, starting threads costs more than it saves.
constexpr uint64_t THREADED_WORK = uint64_t{1} << 18;

// The threads compute sines and little else: a small stack leaves room
// for them under a tight address-space limit.
constexpr size_t THREAD_STACK = size_t{256} << 10;

// The serial loop over indices [begin, end).  Tables hold at most
// INT32_MAX values; the index is rounded to single precision directly from
// its integer value.
[[gnu::always_inline]] inline void addloop(std::span<float> table, const Harmonic &h, int32_t begin,
                                           int32_t end)
{
    for (int32_t i = begin; i < end; ++i) {
        const auto at = static_cast<size_t>(i);
        const float x = std::fmaf(static_cast<float>(i), h.step, h.phase);
        const double s = std::sin(static_cast<double>(x));
        table[at] = static_cast<float>(std::fma(h.amplitude, s, static_cast<double>(table[at])));
    }
}

// The same loop compiled for processors with fused multiply-add
// instructions: the two fused operations are one instruction each instead
// of a call into the C library.  Both round once, so the bits are the same.
const bool fused = __builtin_cpu_supports("fma");

void addrange(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    if (fused)
        addrangefused(table, h, begin, end);
    else
        addrangeplain(table, h, begin, end);
}

struct Work {
    std::span<float> table;
    std::span<const Harmonic> harmonics;
    size_t chunks;
    std::atomic<size_t> next{0};
};

// Takes chunks until none is left, adding every harmonic in order.
void takechunks(Work &work)
{
    const auto count = static_cast<int32_t>(work.table.size());
    for (size_t c = work.next.fetch_add(1, std::memory_order_relaxed); c < work.chunks;
         c = work.next.fetch_add(1, std::memory_order_relaxed)) {
        const auto begin = static_cast<int32_t>(c * CHUNK);
        const int32_t end = std::min<int32_t>(count, begin + static_cast<int32_t>(CHUNK));
        for (const Harmonic &h : work.harmonics)
            addrange(work.table, h, begin, end);
    }
}

extern "C" void *worker(void *work)
{
    takechunks(*static_cast<Work *>(work));
    return nullptr;
}

// Starts up to n threads on work.  Returns how many started; a thread the
// system refuses (a limit on processes or address space) is no error.
size_t startworkers(Work &work, pthread_t *ids, size_t n)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    pthread_attr_setstacksize(&attr, THREAD_STACK);
    size_t started = 0;
    for (size_t i = 0; i < n; ++i)
        if (pthread_create(&ids[started], &attr, worker, &work) == 0)
            ++started;
    pthread_attr_destroy(&attr);
    return started;
}

} // namespace

void addrangeplain(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addloop(table, h, begin, end);
}

[[gnu::target("fma")]] void addrangefused(std::span<float> table, const Harmonic &h, int32_t begin,
                                          int32_t end)
{
    addloop(table, h, begin, end);
}

bool fusedavailable()
{
    return fused;
}

Harmonic harmonic(float h, float a, float p, int32_t divisor)
{
    const double twopi = std::atan(1.0) * 8.0;
    const auto step = static_cast<float>((static_cast<double>(h) * twopi) / static_cast<double>(divisor));
    return {step, static_cast<double>(a), p};
}

void addharmonic(std::span<float> table, float h, float a, float p, int32_t divisor)
{
    addrange(table, harmonic(h, a, p, divisor), 0, static_cast<int32_t>(table.size()));
}

void synthesize(std::span<float> table, std::span<const Harmonic> harmonics, unsigned threads)
{
    Work work{table, harmonics, (table.size() + CHUNK - 1) / CHUNK};
    // The caller is one of the threads; there is no use in more than chunks.
    const size_t helpers = threads > 1 ? std::min<size_t>(threads, work.chunks) - 1 : 0;
    std::unique_ptr<pthread_t[]> ids(helpers > 0 ? new (std::nothrow) pthread_t[helpers] : nullptr);
    const size_t started = ids ? startworkers(work, ids.get(), helpers) : 0;
    takechunks(work);
    for (size_t i = 0; i < started; ++i)
        pthread_join(ids[i], nullptr);
}

unsigned threadsfor(uint64_t values, unsigned processors)
{
    return values < THREADED_WORK ? 1 : std::max(processors, 1u);
}

unsigned processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

bool allzero(std::span<const float> table)
{
    // A comparison with a value that is not a number is false, as it is
    // for the peak.
    for (const float value : table)
        if (std::fabs(value) > 0.0f)
            return false;
    return true;
}

} // namespace hsum
