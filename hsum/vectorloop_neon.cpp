// hsum's loop on 2 lanes, compiled for AArch64's Advanced SIMD.
#include "vectorlanes.hpp"

#include <arm_neon.h>
#include <floatrules.hpp>

namespace hsum::vsine
{
namespace
{

// Two lanes of AArch64's Advanced SIMD: doubles in float64x2_t, their
// floats in float32x2_t.  Its fused multiply-adds and conversions round
// once, as the x86 ones do.
struct Neon {
    using D = float64x2_t;
    using F = float32x2_t;
    static constexpr int LANES = 2;
    [[gnu::always_inline]] static D set(double v)
    {
        return vdupq_n_f64(v);
    }
    [[gnu::always_inline]] static D add(D a, D b)
    {
        return vaddq_f64(a, b);
    }
    [[gnu::always_inline]] static D sub(D a, D b)
    {
        return vsubq_f64(a, b);
    }
    [[gnu::always_inline]] static D mul(D a, D b)
    {
        return vmulq_f64(a, b);
    }
    [[gnu::always_inline]] static D fma(D a, D b, D c)
    {
        // vfmaq_f64 takes the addend first, so the arguments are reordered to keep fma(a, b, c) =
        // a * b + c, rounded once, in the order the kernel writes it.
        return vfmaq_f64(c, a, b);
    }
    [[gnu::always_inline]] static D fnma(D a, D b, D c)
    {
        // Fused c - a * b, rounded once: the kernel's exact first reduction step relies on that
        // single rounding.
        return vfmsq_f64(c, a, b);
    }
    [[gnu::always_inline]] static D flipsign(D a, D shifted)
    {
        // The shifter leaves n's parity in the lowest bit of shifted; moving that bit to bit 63
        // and XOR-ing it in negates each lane whose n is odd, e.g. n = 3 turns r into -r.
        return vreinterpretq_f64_u64(
            veorq_u64(vreinterpretq_u64_f64(a), vshlq_n_u64(vreinterpretq_u64_f64(shifted), 63)));
    }
    [[gnu::always_inline]] static F setf(float v)
    {
        return vdup_n_f32(v);
    }
    [[gnu::always_inline]] static F addf(F a, F b)
    {
        return vadd_f32(a, b);
    }
    [[gnu::always_inline]] static F fmaf(F a, F b, F c)
    {
        return vfma_f32(c, a, b);
    }
    [[gnu::always_inline]] static F indices(int32_t first)
    {
        const int32_t lanes[2] = {0, 1};
        // Lane k gets float(first + k): first = 10 gives {10, 11}.
        return vcvt_f32_s32(vadd_s32(vdup_n_s32(first), vld1_s32(lanes)));
    }
    [[gnu::always_inline]] static F loadf(const float *p)
    {
        return vld1_f32(p);
    }
    [[gnu::always_inline]] static void storef(float *p, F v)
    {
        vst1_f32(p, v);
    }
    [[gnu::always_inline]] static D widen(F v)
    {
        return vcvt_f64_f32(v);
    }
    [[gnu::always_inline]] static F narrow(D v)
    {
        // Each lane rounds to float once, in the current rounding mode.
        return vcvt_f32_f64(v);
    }
    [[gnu::always_inline]] static unsigned samebits(F a, F b)
    {
        // Compared as integers, so +0 and -0 differ, as the rounding test needs.
        const uint32x2_t same = vceq_u32(vreinterpret_u32_f32(a), vreinterpret_u32_f32(b));
        // An equal lane's mask is all ones, so bit k survives only for lane k: lanes {equal,
        // different} give 1, both equal give 3.
        return (vget_lane_u32(same, 0) & 1u) | (vget_lane_u32(same, 1) & 2u);
    }
    [[gnu::always_inline]] static D load(const double *p)
    {
        return vld1q_f64(p);
    }
    [[gnu::always_inline]] static void store(double *p, D v)
    {
        vst1q_f64(p, v);
    }
};

} // namespace
} // namespace hsum::vsine

namespace hsum
{

void addrangeneon(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    addlanes<vsine::Neon>(values, h, begin, end);
}

void sinesneon(const double *x, double *s, size_t count)
{
    sinelanes<vsine::Neon>(x, s, count);
}

} // namespace hsum
