// Harmonic synthesis: the arithmetic of an hsum table.
#ifndef HSUM_SYNTH_HPP
#define HSUM_SYNTH_HPP

#include <cstdint>
#include <span>

namespace hsum
{

// One triplet, ready for the loop.
struct Harmonic {
    float step; // single((h * 2pi) / divisor)
    double amplitude;
    float phase;
};

Harmonic harmonic(float h, float a, float p, int32_t divisor);

// Adds a * sin(i * step + p) to every table[i], the sine's argument a
// single fused multiply-add and the accumulation a double fused
// multiply-add: the serial loop, one triplet over the whole table.
void addharmonic(std::span<float> table, float h, float a, float p, int32_t divisor);

// The serial loop over indices [begin, end) as compiled for any processor
// (the C library's fma and fmaf), and for those with fused multiply-add
// instructions, which only such a processor may call.  The synthesis picks
// one at start; both give the same bits.
void addrangeplain(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end);
void addrangefused(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end);
bool fusedavailable();

// Adds every harmonic, in order, to each value of the table.  The table is
// cut into chunks that up to `threads` threads (the caller's among them)
// take in turn; inside a chunk each value sees the operations of the
// serial loop in the same order, so the table is the same bit for bit
// whatever the number of threads.  A thread that cannot be started leaves
// its chunks to the others.
void synthesize(std::span<float> table, std::span<const Harmonic> harmonics, unsigned threads);

// The threads worth starting for a table of `values` values times
// harmonics: 1 below the point where starting threads costs more than it
// saves, else one per processor.
unsigned threadsfor(uint64_t values, unsigned processors);

// The processors this process may run on, at least 1.
unsigned processors();

// Whether the table's peak magnitude is 0: no value has a magnitude above
// zero (every value is +0, -0 or not a number).  The peak serves only this
// test, so the scan stops at the first value that would raise it.
bool allzero(std::span<const float> table);

} // namespace hsum

#endif
