// A vector sine for hsum's loop, and the rounding test that proves, value
// by value, that it gives the table the bits of the C library's sine.
//
// The kernel.  The argument is always a float x, |x| <= VSINE_DOMAIN
// (2^28), carried in a double.  n = x * 2/pi rounded to an integer with
// the 1.5 * 2^52 shifter, whose low bits are then n mod 4, the quadrant.
// r = x - n * pi/2 in three steps, pi/2 = P1 + P2 + P3: the first step is
// exact, since x (a float of magnitude at least pi/4 whenever n is not 0)
// and n * P1 are multiples of 2^-52 and their difference is below 2; the
// other two round once each.  Then fixed polynomials for sin and cos on
// [-pi/4, pi/4] (the classic minimax coefficients, below 2^-58 from the
// functions) in fused Horner steps, chosen and negated by the quadrant.
// No tables.
//
// The proof.  A value of the table is RN_float(RN_double(a * s + t)), with
// s the C library's sin(x) and t the value before; this is a monotone
// function of the exact a * s + t.  The sweep tool (bench/sweep.cpp) runs
// the kernel over every float of the domain against that very sin and
// checks that the relative error is at most 2^-51, half the 2^-50 assumed
// here.  So with the kernel's s', r' = fma(a, s', t) and
//     d = |s'| (|a| 2^-50) + |r'| 2^-48 + 2^-1000   (two fused steps)
// the exact a * s + t lies in [r' - d, r' + d] (the first term covers the
// sine's error, the second r''s own rounding, the third underflow), and a
// lane where RN_float(r' - d) equals RN_float(r' + d) gets exactly the
// float the C library's sine would give it.  Lanes whose bounds differ,
// give zero (whose sign the interval cannot settle), are not finite, or
// whose x lies outside the domain, are computed again by the scalar loop
// with the C library's sin.  Every step assumes round to nearest without
// flushing denormals, which the caller checks.
//
// Included only by the files of each width, which are compiled for its
// instructions (-mavx2 -mfma, -mavx512f -mfma) and with -ffp-contract=off:
// a multiply and an add fused by the compiler would change the kernel; its
// fused operations are explicit.  Everything here is internal to the file
// that includes it, so no code built for those instructions can stand in
// for another file's.
#ifndef HSUM_VSINE_HPP
#define HSUM_VSINE_HPP

#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace hsum::vsine
{
namespace
{

// Arguments beyond this magnitude are left to the scalar loop: the sweep
// covers this domain, and the reduction is exact in it.
constexpr double DOMAIN = 0x1p28;

constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr double SHIFTER = 0x1.8p52;
constexpr double PIO2_1 = 0x1.921fb54442d18p0;   // pi/2 rounded to double
constexpr double PIO2_2 = 0x1.1a62633145c07p-54; // the rest, rounded
constexpr double PIO2_3 = -0x1.f1976b7ed8fbcp-110;

constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;

// The rounding test's margins.
constexpr double SINE_MARGIN = 0x1p-50;  // at least twice the swept error
constexpr double ROUND_MARGIN = 0x1p-48; // above r''s half ulp, 2^-53
constexpr double TINY_MARGIN = 0x1p-1000;

#define HSUM_AVX2 gnu::always_inline
#define HSUM_AVX512 gnu::always_inline

#if defined(__AVX2__) && defined(__FMA__)
// Four lanes: doubles in __m256d, their floats in __m128.
struct Avx2 {
    using D = __m256d;
    using F = __m128;
    using M = __m256d; // a lane mask
    static constexpr int LANES = 4;
    [[HSUM_AVX2]] static D set(double v)
    {
        return _mm256_set1_pd(v);
    }
    [[HSUM_AVX2]] static D add(D a, D b)
    {
        return _mm256_add_pd(a, b);
    }
    [[HSUM_AVX2]] static D sub(D a, D b)
    {
        return _mm256_sub_pd(a, b);
    }
    [[HSUM_AVX2]] static D mul(D a, D b)
    {
        return _mm256_mul_pd(a, b);
    }
    [[HSUM_AVX2]] static D fma(D a, D b, D c)
    {
        return _mm256_fmadd_pd(a, b, c);
    }
    [[HSUM_AVX2]] static D fnma(D a, D b, D c)
    {
        return _mm256_fnmadd_pd(a, b, c);
    }
    [[HSUM_AVX2]] static D abs(D a)
    {
        return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
    }
    [[HSUM_AVX2]] static M lowbit(D shifted, int64_t bit)
    {
        const __m256i b = _mm256_set1_epi64x(bit);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(shifted), b), b));
    }
    [[HSUM_AVX2]] static D choose(M m, D ifset, D otherwise)
    {
        return _mm256_blendv_pd(otherwise, ifset, m);
    }
    [[HSUM_AVX2]] static D negate(M m, D a)
    {
        return _mm256_xor_pd(a, _mm256_and_pd(m, _mm256_set1_pd(-0.0)));
    }
    [[HSUM_AVX2]] static F indices(int32_t first)
    {
        return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
    }
    [[HSUM_AVX2]] static F fmaf(F a, float b, float c)
    {
        return _mm_fmadd_ps(a, _mm_set1_ps(b), _mm_set1_ps(c));
    }
    [[HSUM_AVX2]] static F loadf(const float *p)
    {
        return _mm_loadu_ps(p);
    }
    [[HSUM_AVX2]] static void storef(float *p, F v)
    {
        _mm_storeu_ps(p, v);
    }
    [[HSUM_AVX2]] static D widen(F v)
    {
        return _mm256_cvtps_pd(v);
    }
    [[HSUM_AVX2]] static F narrow(D v)
    {
        return _mm256_cvtpd_ps(v);
    }
    [[HSUM_AVX2]] static D load(const double *p)
    {
        return _mm256_loadu_pd(p);
    }
    [[HSUM_AVX2]] static void store(double *p, D v)
    {
        _mm256_storeu_pd(p, v);
    }
    // Lanes where x lies in the domain (NaN does not) and lo equals hi,
    // finite and not zero, as bits of an int.
    [[HSUM_AVX2]] static unsigned proven(D x, F lo, F hi)
    {
        const int inside = _mm256_movemask_pd(_mm256_cmp_pd(abs(x), set(DOMAIN), _CMP_LE_OQ));
        const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), lo);
        const __m128 ok = _mm_and_ps(_mm_cmp_ps(lo, hi, _CMP_EQ_OQ),
                                     _mm_and_ps(_mm_cmp_ps(size, _mm_set1_ps(0.0f), _CMP_GT_OQ),
                                                _mm_cmp_ps(size, _mm_set1_ps(__builtin_inff()), _CMP_LT_OQ)));
        return static_cast<unsigned>(inside & _mm_movemask_ps(ok));
    }
};
#endif

#if defined(__AVX512F__) && defined(__FMA__)
// Eight lanes: doubles in __m512d, their floats in __m256.
struct Avx512 {
    using D = __m512d;
    using F = __m256;
    using M = __mmask8;
    static constexpr int LANES = 8;
    [[HSUM_AVX512]] static D set(double v)
    {
        return _mm512_set1_pd(v);
    }
    [[HSUM_AVX512]] static D add(D a, D b)
    {
        return _mm512_add_pd(a, b);
    }
    [[HSUM_AVX512]] static D sub(D a, D b)
    {
        return _mm512_sub_pd(a, b);
    }
    [[HSUM_AVX512]] static D mul(D a, D b)
    {
        return _mm512_mul_pd(a, b);
    }
    [[HSUM_AVX512]] static D fma(D a, D b, D c)
    {
        return _mm512_fmadd_pd(a, b, c);
    }
    [[HSUM_AVX512]] static D fnma(D a, D b, D c)
    {
        return _mm512_fnmadd_pd(a, b, c);
    }
    [[HSUM_AVX512]] static D abs(D a)
    {
        return _mm512_abs_pd(a);
    }
    [[HSUM_AVX512]] static M lowbit(D shifted, int64_t bit)
    {
        return _mm512_test_epi64_mask(_mm512_castpd_si512(shifted), _mm512_set1_epi64(bit));
    }
    [[HSUM_AVX512]] static D choose(M m, D ifset, D otherwise)
    {
        return _mm512_mask_blend_pd(m, otherwise, ifset);
    }
    [[HSUM_AVX512]] static D negate(M m, D a)
    {
        return _mm512_castsi512_pd(_mm512_mask_xor_epi64(_mm512_castpd_si512(a), m, _mm512_castpd_si512(a),
                                                         _mm512_set1_epi64(INT64_MIN)));
    }
    [[HSUM_AVX512]] static F indices(int32_t first)
    {
        return _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    [[HSUM_AVX512]] static F fmaf(F a, float b, float c)
    {
        return _mm256_fmadd_ps(a, _mm256_set1_ps(b), _mm256_set1_ps(c));
    }
    [[HSUM_AVX512]] static F loadf(const float *p)
    {
        return _mm256_loadu_ps(p);
    }
    [[HSUM_AVX512]] static void storef(float *p, F v)
    {
        _mm256_storeu_ps(p, v);
    }
    [[HSUM_AVX512]] static D widen(F v)
    {
        // All lanes, as the unmasked forms convert them; those start from an
        // undefined vector, which the compiler warns of in some builds.
        return _mm512_maskz_cvtps_pd(0xFF, v);
    }
    [[HSUM_AVX512]] static F narrow(D v)
    {
        return _mm512_maskz_cvtpd_ps(0xFF, v);
    }
    [[HSUM_AVX512]] static D load(const double *p)
    {
        return _mm512_loadu_pd(p);
    }
    [[HSUM_AVX512]] static void store(double *p, D v)
    {
        _mm512_storeu_pd(p, v);
    }
    [[HSUM_AVX512]] static unsigned proven(D x, F lo, F hi)
    {
        const __mmask8 inside = _mm512_cmp_pd_mask(abs(x), set(DOMAIN), _CMP_LE_OQ);
        const __m256 size = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), lo);
        const __m256 ok =
            _mm256_and_ps(_mm256_cmp_ps(lo, hi, _CMP_EQ_OQ),
                          _mm256_and_ps(_mm256_cmp_ps(size, _mm256_set1_ps(0.0f), _CMP_GT_OQ),
                                        _mm256_cmp_ps(size, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ)));
        return static_cast<unsigned>(inside) & static_cast<unsigned>(_mm256_movemask_ps(ok));
    }
};
#endif

// The sine of each lane, as the comment above says.  The same operations,
// in the same order, on every width.
template <class V> [[gnu::always_inline]] inline typename V::D sine(typename V::D x)
{
    using D = typename V::D;
    const D shifted = V::fma(x, V::set(TWO_OVER_PI), V::set(SHIFTER));
    const D n = V::sub(shifted, V::set(SHIFTER));
    D r = V::fnma(n, V::set(PIO2_1), x); // exact
    r = V::fnma(n, V::set(PIO2_2), r);
    r = V::fnma(n, V::set(PIO2_3), r);
    const D z = V::mul(r, r);
    // sin r = r + r z (S1 + z (S2 + z (S3 + z (S4 + z (S5 + z S6))))), by
    // fused Horner steps
    D ps = V::fma(z, V::set(S6), V::set(S5));
    ps = V::fma(z, ps, V::set(S4));
    ps = V::fma(z, ps, V::set(S3));
    ps = V::fma(z, ps, V::set(S2));
    ps = V::fma(z, ps, V::set(S1));
    const D sinr = V::fma(V::mul(z, r), ps, r);
    // cos r = w + (((1 - w) - z/2) + z^2 (C1 + z (C2 + ... + z C6))), w = 1 - z/2
    D pc = V::fma(z, V::set(C6), V::set(C5));
    pc = V::fma(z, pc, V::set(C4));
    pc = V::fma(z, pc, V::set(C3));
    pc = V::fma(z, pc, V::set(C2));
    pc = V::fma(z, pc, V::set(C1));
    const D hz = V::mul(V::set(0.5), z);
    const D one = V::set(1.0);
    const D w = V::sub(one, hz);
    const D cosr = V::add(w, V::fma(V::mul(z, z), pc, V::sub(V::sub(one, w), hz)));
    const D s = V::choose(V::lowbit(shifted, 1), cosr, sinr);
    return V::negate(V::lowbit(shifted, 2), s);
}

// One harmonic on L lanes: r' = fma(a, s', t), and the float both ends of
// [r' - d, r' + d] round to.  Returns the lanes proven (bit k for lane k);
// out holds lo, the value of those lanes.
template <class V>
[[gnu::always_inline]] inline unsigned accumulate(typename V::D x, double amplitude, typename V::F before,
                                                  typename V::F &out)
{
    using D = typename V::D;
    const D a = V::set(amplitude);
    const D s = sine<V>(x);
    const D r = V::fma(a, s, V::widen(before));
    // |a| 2^-50 is exact (a power of two scales a double), and the fused
    // steps round once each: d stays far above what the sine's error and
    // r''s rounding can move the exact value.
    const D d = V::fma(V::abs(s), V::set(std::fabs(amplitude) * SINE_MARGIN),
                       V::fma(V::abs(r), V::set(ROUND_MARGIN), V::set(TINY_MARGIN)));
    out = V::narrow(V::sub(r, d));
    return V::proven(x, out, V::narrow(V::add(r, d)));
}

#undef HSUM_AVX2
#undef HSUM_AVX512

} // namespace
} // namespace hsum::vsine

#endif
