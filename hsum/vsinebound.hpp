// What hsum's vector sine promises and what its rounding test assumes of
// it, in plain arithmetic: for the kernel's files, the sweep that proves
// the bound over every float of the domain, and the tests.
#ifndef HSUM_VSINEBOUND_HPP
#define HSUM_VSINEBOUND_HPP

#include <cmath>
#include <limits>

namespace hsum::vsine
{

// Arguments beyond this magnitude are left to the scalar loop: the sweep
// covers this domain.  (Beyond about 2^43 the quotient x / pi, from a
// rounded 1/pi, can miss the nearest integer by enough to leave r outside
// the polynomial's range, and the error grows past the bound.)
constexpr double DOMAIN = 0x1p40;

// The largest |s' - s| the rounding test allows for, s' the kernel's sine
// and s the C library's, for every float argument of the domain.  The
// sweep (make sweep) fails when it finds more than half of it.
constexpr double SINE_BOUND = 0x1p-42;

// r' = fma(a, s', t) rounds once, by at most 2^-53 |r'|; twice that, of a
// bound on |r'|, covers it and the rounding of the margin's own terms.
constexpr double ROUND_BOUND = 0x1p-52;

// Keeps the margin above zero, so that a lane whose interval holds zero
// ends on two zeros of different signs, which the test refuses: the sign
// of a zero result is the scalar loop's to settle.
constexpr double TINY_BOUND = 0x1p-1000;

// The largest table magnitude the vector path takes: the interval's ends
// then stay finite floats, and so does every value it proves.
constexpr double LARGEST = std::numeric_limits<float>::max() / 2;

// The margin d of one triplet: the exact a * s + t lies within d of
// fma(a, s', t) for every value of a table whose magnitude before the
// triplet is at most bound.  |a (s' - s)| <= |a| SINE_BOUND since |s| <= 1.
inline double margin(double amplitude, double bound)
{
    const double a = std::fabs(amplitude);
    return a * SINE_BOUND + (bound + a) * ROUND_BOUND + TINY_BOUND;
}

// Whether a triplet can take the vector path at all: a finite amplitude
// and a table whose values, before and after, stay far from overflow.
inline bool boundedtriplet(double amplitude, double bound)
{
    return std::isfinite(amplitude) && bound + std::fabs(amplitude) < LARGEST;
}

} // namespace hsum::vsine

#endif
