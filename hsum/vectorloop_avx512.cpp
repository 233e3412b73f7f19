// hsum's loop on 8 lanes, compiled for AVX-512F and FMA.
#include "vectorlanes.hpp"

#include <floatrules.hpp>
#include <immintrin.h>

namespace hsum::vsine
{
namespace
{

// Eight lanes: doubles in __m512d, their floats in __m256.
struct Avx512 {
    using D = __m512d;
    using F = __m256;
    static constexpr int LANES = 8;
    [[gnu::always_inline]] static D set(double v)
    {
        return _mm512_set1_pd(v);
    }
    [[gnu::always_inline]] static D add(D a, D b)
    {
        return _mm512_add_pd(a, b);
    }
    [[gnu::always_inline]] static D sub(D a, D b)
    {
        return _mm512_sub_pd(a, b);
    }
    [[gnu::always_inline]] static D mul(D a, D b)
    {
        return _mm512_mul_pd(a, b);
    }
    [[gnu::always_inline]] static D fma(D a, D b, D c)
    {
        return _mm512_fmadd_pd(a, b, c);
    }
    [[gnu::always_inline]] static D fnma(D a, D b, D c)
    {
        return _mm512_fnmadd_pd(a, b, c);
    }
    [[gnu::always_inline]] static D flipsign(D a, D shifted)
    {
        // The all-lanes masked shift, for the reason widen gives below.
        return _mm512_castsi512_pd(_mm512_xor_si512(
            _mm512_castpd_si512(a), _mm512_maskz_slli_epi64(0xFF, _mm512_castpd_si512(shifted), 63)));
    }
    [[gnu::always_inline]] static F setf(float v)
    {
        return _mm256_set1_ps(v);
    }
    [[gnu::always_inline]] static F addf(F a, F b)
    {
        return _mm256_add_ps(a, b);
    }
    [[gnu::always_inline]] static F fmaf(F a, F b, F c)
    {
        return _mm256_fmadd_ps(a, b, c);
    }
    [[gnu::always_inline]] static F indices(int32_t first)
    {
        return _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    [[gnu::always_inline]] static F loadf(const float *p)
    {
        return _mm256_loadu_ps(p);
    }
    [[gnu::always_inline]] static void storef(float *p, F v)
    {
        _mm256_storeu_ps(p, v);
    }
    [[gnu::always_inline]] static D widen(F v)
    {
        // All lanes, as the unmasked forms convert them; those start from an
        // undefined vector, which the compiler warns of in some builds.
        return _mm512_maskz_cvtps_pd(0xFF, v);
    }
    [[gnu::always_inline]] static F narrow(D v)
    {
        return _mm512_maskz_cvtpd_ps(0xFF, v);
    }
    [[gnu::always_inline]] static unsigned samebits(F a, F b)
    {
        return static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b)))));
    }
    [[gnu::always_inline]] static D load(const double *p)
    {
        return _mm512_loadu_pd(p);
    }
    [[gnu::always_inline]] static void store(double *p, D v)
    {
        _mm512_storeu_pd(p, v);
    }
};

} // namespace
} // namespace hsum::vsine

namespace hsum
{

void addrangeavx512(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    addlanes<vsine::Avx512>(values, h, begin, end);
}

void sinesavx512(const double *x, double *s, size_t count)
{
    sinelanes<vsine::Avx512>(x, s, count);
}

} // namespace hsum
