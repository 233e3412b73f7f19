// hsum's loop on vector units of x86 processors: the vector sine and its
// rounding test (vsine.hpp), with the scalar loop for every lane the test
// does not prove.  Compiled only where the compiler targets x86.
#ifndef HSUM_VECTORLOOP_HPP
#define HSUM_VECTORLOOP_HPP

#include "harmonic.hpp"

#include <cstddef>
#include <cstdint>

// Whether the build has the x86 variants (hsum/CMakeLists.txt decides, by
// what the compiler targets and offers: per-function targets, the
// run-time processor test, the vector instructions' flags).
#ifndef HSUM_X86_VARIANTS
#define HSUM_X86_VARIANTS 0
#endif

namespace hsum
{

#if HSUM_X86_VARIANTS

// The loop over indices [begin, end) on 4 lanes (AVX2 and FMA) and on 8
// (AVX-512F), for processors that have them.  The same bits as the plain
// loop.  Outside the default floating-point environment (round to nearest,
// no flush to zero), and in a range whose values mostly fail the rounding
// test, they run the scalar loop instead.
void addrangeavx2(float *values, const Harmonic &h, int32_t begin, int32_t end);
void addrangeavx512(float *values, const Harmonic &h, int32_t begin, int32_t end);

// The vector sine alone, for the sweep and the tests: s[k] = the kernel's
// sine of x[k], for count values (any count).
void sinesavx2(const double *x, double *s, size_t count);
void sinesavx512(const double *x, double *s, size_t count);

// Lanes the rounding test has left to the scalar loop, and lanes tried,
// summed over the calls of this thread (for the bench).
struct LaneCounts {
    uint64_t tried = 0;
    uint64_t fellback = 0;
};
LaneCounts &lanecounts();

// Whether the floating-point environment is the default one the vector
// sine and its test assume: round to nearest, no flush to zero.
bool defaultenvironment();

#endif

} // namespace hsum

#endif
