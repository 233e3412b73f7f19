// hsum's loop on vector units: the vector sine and its rounding test
// (vsine.hpp), with the scalar loop for every lane the test does not
// prove.  Compiled only where the compiler targets a unit it is written
// for: x86 (AVX2 and FMA, AVX-512F) and AArch64 (Advanced SIMD).
#ifndef HSUM_VECTORLOOP_HPP
#define HSUM_VECTORLOOP_HPP

#include "harmonic.hpp"

#include <cstddef>
#include <cstdint>

// Whether the build has the vector variants (hsum/CMakeLists.txt decides,
// by what the compiler targets and offers: on x86 per-function targets,
// the run-time processor test and the vector instructions' flags; on
// AArch64 the Advanced SIMD that every such processor has).
#ifndef HSUM_X86_VARIANTS
#define HSUM_X86_VARIANTS 0
#endif
#ifndef HSUM_NEON_VARIANTS
#define HSUM_NEON_VARIANTS 0
#endif
#define HSUM_VECTOR_VARIANTS (HSUM_X86_VARIANTS || HSUM_NEON_VARIANTS)

namespace hsum
{

// The loops over indices [begin, end) on 4 lanes (AVX2 and FMA), on 8
// (AVX-512F) and on 2 (Advanced SIMD), for processors that have them.
// The same bits as the plain loop.  Outside the default floating-point
// environment (round to nearest, no flush to zero), for a triplet whose
// table bound is unknown, large or not finite, for a range whose
// arguments leave the domain, and in a range whose values mostly fail the
// rounding test, they run the scalar loop instead.  The sines alone, for
// the sweep and the tests: s[k] = the kernel's sine of x[k], for count
// values (any count).
#if HSUM_X86_VARIANTS
void addrangeavx2(float *values, const Harmonic &h, int32_t begin, int32_t end);
void addrangeavx512(float *values, const Harmonic &h, int32_t begin, int32_t end);
void sinesavx2(const double *x, double *s, size_t count);
void sinesavx512(const double *x, double *s, size_t count);
#endif
#if HSUM_NEON_VARIANTS
void addrangeneon(float *values, const Harmonic &h, int32_t begin, int32_t end);
void sinesneon(const double *x, double *s, size_t count);
#endif

#if HSUM_VECTOR_VARIANTS

// After PROBE_LANES lanes, a range where more than one in FALLBACK_SHARE
// lanes fell back (components that cancel) finishes on the scalar loop,
// which is then faster.  Looked at after each fallback: between two, the
// share only falls.
constexpr int64_t PROBE_LANES = 256;
constexpr int64_t FALLBACK_SHARE = 4;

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
