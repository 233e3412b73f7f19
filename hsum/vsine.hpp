// A vector sine for hsum's loop, and the rounding test that proves, value
// by value, that it gives the table the bits of the C library's sine.
// Written once, over the few operations of a vector unit with a fused
// multiply-add: a struct of them stands in the file of each unit's loop
// (vectorloop_avx2.cpp, vectorloop_avx512.cpp, vectorloop_neon.cpp).
//
// The kernel.  The argument is always a float x, |x| <= DOMAIN (2^40),
// carried in a double.  n = x / pi rounded to an integer with the
// 1.5 * 2^52 shifter, whose lowest bit is then n's parity.  r = x - n pi in
// two steps, pi = P1 + P2: the first is exact, since x and n P1 are
// multiples of 2^-51 (x is a float of magnitude at least 2^-28 whenever n
// is not 0, and P1 a double near pi) and their difference lies below 2;
// the second rounds once, and what pi - P1 - P2 leaves, below 2^-69 in all,
// is within the bound.  sin x = (-1)^n sin r = sin(+-r): the parity flips
// r's sign, and one odd polynomial of degree 13 on [-pi/2, pi/2] (a minimax
// fit to the relative error, 2^-43.7 from sin r) in fused Horner steps
// gives the sine.  No cosine, no select, no table.
//
// The proof.  A value of the table is RN_float(RN_double(a s + t)), with s
// the C library's sin(x) and t the value before; this is a monotone
// function of the exact a s + t.  The sweep (bench/sweep.cpp, make sweep)
// runs the kernel over every float of the domain against that very sin and
// checks |s' - s| <= SINE_BOUND / 2.  So with r' = fma(a, s', t) and the
// triplet's margin d = |a| SINE_BOUND + (bound + |a|) ROUND_BOUND + tiny
// (vsinebound.hpp; bound is at least |t| over the whole table), the exact
// a s + t lies in [r' - d, r' + d], and a lane whose two ends round to the
// same float, compared as bits, gets exactly the float the C library's
// sine would give it.  As bits, two zeros of different signs differ: a
// result of zero, whose sign the interval cannot settle, is refused.
// Every other lane is computed again by the scalar loop with the C
// library's sin.  The caller takes the scalar loop for a range whose
// arguments leave the domain (x is monotone in the index, so its ends
// decide), for a triplet whose amplitude or table bound could overflow or
// is not finite, and outside round to nearest without flushed denormals.
//
// Included only by the files of each width, which are compiled for its
// instructions and with -ffp-contract=off: a multiply and an add fused by
// the compiler would change the kernel; its fused operations are explicit.
// Everything here is internal to the file that includes it, so no code
// built for those instructions can stand in for another file's.
#ifndef HSUM_VSINE_HPP
#define HSUM_VSINE_HPP

#include "vsinebound.hpp"

#include <cstdint>

namespace hsum::vsine
{
namespace
{

constexpr double INV_PI = 0x1.45f306dc9c883p-2;
constexpr double SHIFTER = 0x1.8p52;
constexpr double PI_1 = 0x1.921fb54442d18p1;   // pi rounded to double
constexpr double PI_2 = 0x1.1a62633145c07p-53; // the rest, rounded

// sin r = r + r z (S1 + z (S2 + ... + z S6)), z = r^2, |r| <= pi/2.
constexpr double S1 = -0.16666666666504398;
constexpr double S2 = 0.008333333321075779;
constexpr double S3 = -0.00019841266727691007;
constexpr double S4 = 2.755695295255517e-06;
constexpr double S5 = -2.5030191128528473e-08;
constexpr double S6 = 1.5409449410919152e-10;

// The sine of each lane, as the comment above says.  The same operations,
// in the same order, on every vector unit.
template <class V> [[gnu::always_inline]] inline typename V::D sine(typename V::D x)
{
    using D = typename V::D;
    const D shifted = V::fma(x, V::set(INV_PI), V::set(SHIFTER));
    const D n = V::sub(shifted, V::set(SHIFTER));
    D r = V::fnma(n, V::set(PI_1), x); // exact
    r = V::fnma(n, V::set(PI_2), r);
    r = V::flipsign(r, shifted);
    const D z = V::mul(r, r);
    D p = V::fma(z, V::set(S6), V::set(S5));
    p = V::fma(z, p, V::set(S4));
    p = V::fma(z, p, V::set(S3));
    p = V::fma(z, p, V::set(S2));
    p = V::fma(z, p, V::set(S1));
    return V::fma(V::mul(r, z), p, r);
}

// One triplet on L lanes: r' = fma(a, s', t), and the floats that the ends
// of [r' - d, r' + d] round to.  Returns the lanes proven (bit k for lane
// k); out holds the lower end's float, the value of those lanes.
template <class V>
[[gnu::always_inline]] inline unsigned accumulate(typename V::D x, typename V::D a, typename V::D d,
                                                  typename V::F before, typename V::F &out)
{
    const typename V::D r = V::fma(a, sine<V>(x), V::widen(before));
    out = V::narrow(V::sub(r, d));
    return V::samebits(out, V::narrow(V::add(r, d)));
}

} // namespace
} // namespace hsum::vsine

#endif
