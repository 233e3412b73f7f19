// A vector sine for hsum's loop, and the rounding test that proves, value
// by value, that it gives the table the bits of the C library's sine.
// Written once, over the few operations of a vector unit with a fused
// multiply-add (the structs below: AVX2, AVX-512F, AArch64's Advanced SIMD).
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

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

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

#define HSUM_LANES gnu::always_inline

#if defined(__AVX2__) && defined(__FMA__)
// Four lanes: doubles in __m256d, their floats in __m128.
struct Avx2 {
    using D = __m256d;
    using F = __m128;
    static constexpr int LANES = 4;
    [[HSUM_LANES]] static D set(double v)
    {
        return _mm256_set1_pd(v);
    }
    [[HSUM_LANES]] static D add(D a, D b)
    {
        return _mm256_add_pd(a, b);
    }
    [[HSUM_LANES]] static D sub(D a, D b)
    {
        return _mm256_sub_pd(a, b);
    }
    [[HSUM_LANES]] static D mul(D a, D b)
    {
        return _mm256_mul_pd(a, b);
    }
    [[HSUM_LANES]] static D fma(D a, D b, D c) // a b + c
    {
        return _mm256_fmadd_pd(a, b, c);
    }
    [[HSUM_LANES]] static D fnma(D a, D b, D c) // c - a b
    {
        return _mm256_fnmadd_pd(a, b, c);
    }
    // a with its sign flipped where shifted's lowest bit is set.
    [[HSUM_LANES]] static D flipsign(D a, D shifted)
    {
        return _mm256_xor_pd(a, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63)));
    }
    [[HSUM_LANES]] static F setf(float v)
    {
        return _mm_set1_ps(v);
    }
    [[HSUM_LANES]] static F addf(F a, F b)
    {
        return _mm_add_ps(a, b);
    }
    [[HSUM_LANES]] static F fmaf(F a, F b, F c)
    {
        return _mm_fmadd_ps(a, b, c);
    }
    // first, first + 1, ... as floats, each rounded from its integer.
    [[HSUM_LANES]] static F indices(int32_t first)
    {
        return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
    }
    [[HSUM_LANES]] static F loadf(const float *p)
    {
        return _mm_loadu_ps(p);
    }
    [[HSUM_LANES]] static void storef(float *p, F v)
    {
        _mm_storeu_ps(p, v);
    }
    [[HSUM_LANES]] static D widen(F v)
    {
        return _mm256_cvtps_pd(v);
    }
    [[HSUM_LANES]] static F narrow(D v)
    {
        return _mm256_cvtpd_ps(v);
    }
    // The lanes where a and b hold the same bits (bit k for lane k).
    [[HSUM_LANES]] static unsigned samebits(F a, F b)
    {
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)))));
    }
    [[HSUM_LANES]] static D load(const double *p)
    {
        return _mm256_loadu_pd(p);
    }
    [[HSUM_LANES]] static void store(double *p, D v)
    {
        _mm256_storeu_pd(p, v);
    }
};
#endif

#if defined(__AVX512F__) && defined(__FMA__)
// Eight lanes: doubles in __m512d, their floats in __m256.
struct Avx512 {
    using D = __m512d;
    using F = __m256;
    static constexpr int LANES = 8;
    [[HSUM_LANES]] static D set(double v)
    {
        return _mm512_set1_pd(v);
    }
    [[HSUM_LANES]] static D add(D a, D b)
    {
        return _mm512_add_pd(a, b);
    }
    [[HSUM_LANES]] static D sub(D a, D b)
    {
        return _mm512_sub_pd(a, b);
    }
    [[HSUM_LANES]] static D mul(D a, D b)
    {
        return _mm512_mul_pd(a, b);
    }
    [[HSUM_LANES]] static D fma(D a, D b, D c)
    {
        return _mm512_fmadd_pd(a, b, c);
    }
    [[HSUM_LANES]] static D fnma(D a, D b, D c)
    {
        return _mm512_fnmadd_pd(a, b, c);
    }
    [[HSUM_LANES]] static D flipsign(D a, D shifted)
    {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_slli_epi64(_mm512_castpd_si512(shifted), 63)));
    }
    [[HSUM_LANES]] static F setf(float v)
    {
        return _mm256_set1_ps(v);
    }
    [[HSUM_LANES]] static F addf(F a, F b)
    {
        return _mm256_add_ps(a, b);
    }
    [[HSUM_LANES]] static F fmaf(F a, F b, F c)
    {
        return _mm256_fmadd_ps(a, b, c);
    }
    [[HSUM_LANES]] static F indices(int32_t first)
    {
        return _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    [[HSUM_LANES]] static F loadf(const float *p)
    {
        return _mm256_loadu_ps(p);
    }
    [[HSUM_LANES]] static void storef(float *p, F v)
    {
        _mm256_storeu_ps(p, v);
    }
    [[HSUM_LANES]] static D widen(F v)
    {
        // All lanes, as the unmasked forms convert them; those start from an
        // undefined vector, which the compiler warns of in some builds.
        return _mm512_maskz_cvtps_pd(0xFF, v);
    }
    [[HSUM_LANES]] static F narrow(D v)
    {
        return _mm512_maskz_cvtpd_ps(0xFF, v);
    }
    [[HSUM_LANES]] static unsigned samebits(F a, F b)
    {
        return static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b)))));
    }
    [[HSUM_LANES]] static D load(const double *p)
    {
        return _mm512_loadu_pd(p);
    }
    [[HSUM_LANES]] static void store(double *p, D v)
    {
        _mm512_storeu_pd(p, v);
    }
};
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
// Two lanes of AArch64's Advanced SIMD: doubles in float64x2_t, their
// floats in float32x2_t.  Its fused multiply-adds and conversions round
// once, as the x86 ones do.
struct Neon {
    using D = float64x2_t;
    using F = float32x2_t;
    static constexpr int LANES = 2;
    [[HSUM_LANES]] static D set(double v)
    {
        return vdupq_n_f64(v);
    }
    [[HSUM_LANES]] static D add(D a, D b)
    {
        return vaddq_f64(a, b);
    }
    [[HSUM_LANES]] static D sub(D a, D b)
    {
        return vsubq_f64(a, b);
    }
    [[HSUM_LANES]] static D mul(D a, D b)
    {
        return vmulq_f64(a, b);
    }
    [[HSUM_LANES]] static D fma(D a, D b, D c)
    {
        return vfmaq_f64(c, a, b);
    }
    [[HSUM_LANES]] static D fnma(D a, D b, D c)
    {
        return vfmsq_f64(c, a, b);
    }
    [[HSUM_LANES]] static D flipsign(D a, D shifted)
    {
        return vreinterpretq_f64_u64(
            veorq_u64(vreinterpretq_u64_f64(a), vshlq_n_u64(vreinterpretq_u64_f64(shifted), 63)));
    }
    [[HSUM_LANES]] static F setf(float v)
    {
        return vdup_n_f32(v);
    }
    [[HSUM_LANES]] static F addf(F a, F b)
    {
        return vadd_f32(a, b);
    }
    [[HSUM_LANES]] static F fmaf(F a, F b, F c)
    {
        return vfma_f32(c, a, b);
    }
    [[HSUM_LANES]] static F indices(int32_t first)
    {
        const int32_t lanes[2] = {0, 1};
        return vcvt_f32_s32(vadd_s32(vdup_n_s32(first), vld1_s32(lanes)));
    }
    [[HSUM_LANES]] static F loadf(const float *p)
    {
        return vld1_f32(p);
    }
    [[HSUM_LANES]] static void storef(float *p, F v)
    {
        vst1_f32(p, v);
    }
    [[HSUM_LANES]] static D widen(F v)
    {
        return vcvt_f64_f32(v);
    }
    [[HSUM_LANES]] static F narrow(D v)
    {
        return vcvt_f32_f64(v);
    }
    [[HSUM_LANES]] static unsigned samebits(F a, F b)
    {
        const uint32x2_t same = vceq_u32(vreinterpret_u32_f32(a), vreinterpret_u32_f32(b));
        return (vget_lane_u32(same, 0) & 1u) | (vget_lane_u32(same, 1) & 2u);
    }
    [[HSUM_LANES]] static D load(const double *p)
    {
        return vld1q_f64(p);
    }
    [[HSUM_LANES]] static void store(double *p, D v)
    {
        vst1q_f64(p, v);
    }
};
#endif

#undef HSUM_LANES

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
