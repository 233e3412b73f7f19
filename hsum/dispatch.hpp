// The one place where hsum's loop meets the processor: the variants of the
// serial loop compiled for particular instructions, and the choice among
// them, made once.  Every variant gives the plain loop's bits.
#ifndef HSUM_DISPATCH_HPP
#define HSUM_DISPATCH_HPP

#include "harmonic.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace hsum
{

// Adds one triplet to the table over indices [begin, end).
using AddRange = void (*)(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end);

struct LoopVariant {
    const char *name;
    AddRange add;
    int lanes; // values a step of its loop computes at once
};

// The variants this processor can run, the plain loop first and the one
// the synthesis uses last.  On processors and compilers without a variant
// of their own, the plain loop alone (its fma and fmaf may still be single
// instructions there, as on aarch64 and s390x).
std::span<const LoopVariant> loopvariants();

// The vector sines of the variants that have one, for the sweep and the
// tests: s[k] = sine of x[k], x[k] a float value in the kernel's domain.
struct SineVariant {
    const char *name;
    void (*sines)(const double *x, double *s, size_t count);
};
std::span<const SineVariant> sinevariants();

// The fastest variant that calls the C library's sine once per value
// ("fma" where the processor has the instructions, else "plain").
AddRange scalarloop();

// One triplet over the whole table with the serial loop: one call of the
// C library's sine per value (scalarloop), the reference the bench
// measures the faster paths against (the tests check them against the
// plain loop, addrangeplain).
void addharmonic(std::span<float> table, float h, float a, float p, int32_t divisor);

// The loop the synthesis uses: the last of loopvariants().
void addrange(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end);

} // namespace hsum

#endif
