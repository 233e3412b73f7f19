// hsum's loop on 4 lanes, compiled for AVX2 and FMA.
#include "vectorlanes.hpp"

#include <floatrules.hpp>
#include <immintrin.h>

namespace hsum::vsine
{
namespace
{

// Four lanes: doubles in __m256d, their floats in __m128.
struct Avx2 {
    using D = __m256d;
    using F = __m128;
    static constexpr int LANES = 4;
    [[gnu::always_inline]] static D set(double v)
    {
        return _mm256_set1_pd(v);
    }
    [[gnu::always_inline]] static D add(D a, D b)
    {
        return _mm256_add_pd(a, b);
    }
    [[gnu::always_inline]] static D sub(D a, D b)
    {
        return _mm256_sub_pd(a, b);
    }
    [[gnu::always_inline]] static D mul(D a, D b)
    {
        return _mm256_mul_pd(a, b);
    }
    [[gnu::always_inline]] static D fma(D a, D b, D c) // a b + c
    {
        return _mm256_fmadd_pd(a, b, c);
    }
    [[gnu::always_inline]] static D fnma(D a, D b, D c) // c - a b
    {
        return _mm256_fnmadd_pd(a, b, c);
    }
    // a with its sign flipped where shifted's lowest bit is set.
    [[gnu::always_inline]] static D flipsign(D a, D shifted)
    {
        return _mm256_xor_pd(a, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 63)));
    }
    [[gnu::always_inline]] static F setf(float v)
    {
        return _mm_set1_ps(v);
    }
    [[gnu::always_inline]] static F addf(F a, F b)
    {
        return _mm_add_ps(a, b);
    }
    [[gnu::always_inline]] static F fmaf(F a, F b, F c)
    {
        return _mm_fmadd_ps(a, b, c);
    }
    // first, first + 1, ... as floats, each rounded from its integer.
    [[gnu::always_inline]] static F indices(int32_t first)
    {
        return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
    }
    [[gnu::always_inline]] static F loadf(const float *p)
    {
        return _mm_loadu_ps(p);
    }
    [[gnu::always_inline]] static void storef(float *p, F v)
    {
        _mm_storeu_ps(p, v);
    }
    [[gnu::always_inline]] static D widen(F v)
    {
        return _mm256_cvtps_pd(v);
    }
    [[gnu::always_inline]] static F narrow(D v)
    {
        return _mm256_cvtpd_ps(v);
    }
    // The lanes where a and b hold the same bits (bit k for lane k).
    [[gnu::always_inline]] static unsigned samebits(F a, F b)
    {
        return static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)))));
    }
    [[gnu::always_inline]] static D load(const double *p)
    {
        return _mm256_loadu_pd(p);
    }
    [[gnu::always_inline]] static void store(double *p, D v)
    {
        _mm256_storeu_pd(p, v);
    }
};

} // namespace
} // namespace hsum::vsine

namespace hsum
{

void addrangeavx2(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    addlanes<vsine::Avx2>(values, h, begin, end);
}

void sinesavx2(const double *x, double *s, size_t count)
{
    sinelanes<vsine::Avx2>(x, s, count);
}

} // namespace hsum
