// Harmonic synthesis: the whole table, cut into chunks that every
// processor takes in turn.
#ifndef HSUM_SYNTH_HPP
#define HSUM_SYNTH_HPP

#include "harmonic.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace hsum
{

// Values per chunk: 16 KiB of table, which stays in the first-level cache
// while every harmonic is added to it.
constexpr size_t CHUNK = 4096;

// Indices [begin, end) of a table.
struct IndexRange {
    int32_t begin;
    int32_t end;
};

// The chunks of a table of `values` values (at most INT32_MAX), and the
// indices of chunk c (below chunks(values)).  Computed in size_t, so the
// last chunk of the longest table ends at INT32_MAX and not past it.
size_t chunks(size_t values);
IndexRange chunkrange(size_t c, size_t values);

// Adds every harmonic, in order, to each value of the table.  The table is
// cut into chunks that up to `threads` threads (the caller's among them)
// take in turn; inside a chunk each value sees the operations of the
// serial loop in the same order, so the table is the same bit for bit
// whatever the number of threads.  A thread that cannot be started leaves
// its chunks to the others.
void synthesize(std::span<float> table, std::span<const Harmonic> harmonics, unsigned threads);

// hsum's table: every harmonic added, in order, to a table of zeros, on
// the threads worth starting for it.  Sets each triplet's bound first
// (setbounds from 0): the vector path's rounding test rests on them.
void sumharmonics(std::span<float> zeroed, std::span<Harmonic> harmonics);

// The threads worth starting for a table of `values` values times
// harmonics: 1 below the point where starting threads costs more than it
// saves, else one per processor.
unsigned threadsfor(uint64_t values, unsigned processors);

// The processors this process may run on, at least 1.
unsigned processors();

} // namespace hsum

#endif
