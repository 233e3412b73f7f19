// The arithmetic of an hsum table: one triplet, and the serial loop that
// adds it to a range of the table.
#ifndef HSUM_HARMONIC_HPP
#define HSUM_HARMONIC_HPP

#include <cmath>
#include <cstdint>
#include <span>

namespace hsum
{

// One triplet, ready for the loop.
struct Harmonic {
    float step; // single((h * 2pi) / divisor)
    double amplitude;
    float phase;
    double bound; // at least the magnitude of every table value before the
                  // triplet is added, or infinity when not known (the
                  // vector loops then take the scalar loop)
};

// A triplet whose table's bound is not known.
Harmonic harmonic(float h, float a, float p, int32_t divisor);

// Sets the bounds of triplets added in order to a table whose values are
// at most start in magnitude (0 for a new table): each adds at most its
// amplitude, rounded up.  A triplet that is not finite makes the bounds
// after it unknown.
void setbounds(std::span<Harmonic> harmonics, double start);

// Value i after one triplet is added to it: before + a * sin(i * step +
// p), the sine's argument one single fused multiply-add and the
// accumulation one double fused multiply-add.  The index is rounded to
// single precision directly from its integer value.
[[gnu::always_inline]] inline float addedvalue(float before, const Harmonic &h, int32_t i)
{
    const float x = std::fmaf(static_cast<float>(i), h.step, h.phase);
    const double s = std::sin(static_cast<double>(x));
    return static_cast<float>(std::fma(h.amplitude, s, static_cast<double>(before)));
}

// The serial loop over indices [begin, end) of values.  Tables hold at
// most INT32_MAX values, so end never passes it and i never overflows.
// Inlined into each variant of the loop (see dispatch.hpp), and into the
// vector loops for the lanes they leave, so that each is compiled for its
// own instructions; it takes a plain pointer so that nothing of the
// standard library is compiled with them.
[[gnu::always_inline]] inline void addloop(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i)
        values[i] = addedvalue(values[i], h, i);
}

// The loop as compiled for any processor: the C library's fma and fmaf,
// which the other variants must match bit for bit.
void addrangeplain(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end);

// Whether the table's peak magnitude is 0: no value has a magnitude above
// zero (every value is +0, -0 or not a number).  The peak serves only this
// test, so the scan stops at the first value that would raise it.
bool allzero(std::span<const float> table);

} // namespace hsum

#endif
