#include "synth.hpp"

#include "dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <pthread.h>
#include <thread>

#if HSUM_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif

namespace hsum
{

namespace
{

// Below this many values times harmonics, a few milliseconds of sines at
// most, starting threads costs more than it saves.
constexpr uint64_t THREADED_WORK = uint64_t{1} << 18;

// The threads compute sines and little else: a small stack leaves room
// for them under a tight address-space limit.
constexpr size_t THREAD_STACK = size_t{256} << 10;

struct Work {
    std::span<float> table;
    std::span<const Harmonic> harmonics;
    size_t chunks;
    std::atomic<size_t> next{0};
};

// Takes chunks until none is left, adding every harmonic in order.
void takechunks(Work &work)
{
    for (size_t c = work.next.fetch_add(1, std::memory_order_relaxed); c < work.chunks;
         c = work.next.fetch_add(1, std::memory_order_relaxed)) {
        const IndexRange r = chunkrange(c, work.table.size());
        for (const Harmonic &h : work.harmonics)
            addrange(work.table, h, r.begin, r.end);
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

size_t chunks(size_t values)
{
    return values / CHUNK + (values % CHUNK != 0 ? 1 : 0);
}

IndexRange chunkrange(size_t c, size_t values)
{
    const size_t begin = c * CHUNK;
    const size_t end = std::min(values, begin + CHUNK);
    return {static_cast<int32_t>(begin), static_cast<int32_t>(end)};
}

void synthesize(std::span<float> table, std::span<const Harmonic> harmonics, unsigned threads)
{
    Work work{table, harmonics, chunks(table.size())};
    // The caller is one of the threads; there is no use in more than chunks.
    const size_t helpers = threads > 1 ? std::min<size_t>(threads, work.chunks) - 1 : 0;
    std::unique_ptr<pthread_t[]> ids(helpers > 0 ? new (std::nothrow) pthread_t[helpers] : nullptr);
    const size_t started = ids ? startworkers(work, ids.get(), helpers) : 0;
    takechunks(work);
    for (size_t i = 0; i < started; ++i)
        pthread_join(ids[i], nullptr);
}

void sumharmonics(std::span<float> zeroed, std::span<Harmonic> harmonics)
{
    setbounds(harmonics, 0.0);
    const uint64_t work = uint64_t{zeroed.size()} * harmonics.size();
    synthesize(zeroed, harmonics, threadsfor(work, processors()));
}

unsigned threadsfor(uint64_t values, unsigned processors)
{
    return values < THREADED_WORK ? 1 : std::max(processors, 1u);
}

unsigned processors()
{
#if HSUM_HAVE_SCHED_GETAFFINITY
    // The processors this process may run on, which taskset narrows.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace hsum
