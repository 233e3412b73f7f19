/*
 * Detects at run time which versions of the harmonic-adding loop and the sine routines this
 * processor can run, and hands them out as spans. A function-local static `Variants` builds the
 * lists once, at first use. `addharmonic` always runs the scalar loop over the whole table.
 * `addrange` runs the last listed loop variant.
 */
#include "dispatch.hpp"

#include "vectorloop.hpp"

#include <floatrules.hpp>

#include <string_view>

namespace hsum
{

namespace
{

#if HSUM_X86_VARIANTS
// Fused multiply-add instructions: the two fused operations are one
// instruction each instead of a call into the C library.  Both round once,
// so the bits are the same.
[[gnu::target("fma")]] void addfused(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addloop(table.data(), h, begin, end);
}

void addavx2(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addrangeavx2(table.data(), h, begin, end);
}

void addavx512(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addrangeavx512(table.data(), h, begin, end);
}

// `__builtin_cpu_init` runs before the queries. The avx2 and avx512 checks also demand fma, since
// those loops use fused multiply-adds. Any name other than "fma" or "avx2" is checked as avx512f.
bool has(const char *feature)
{
    __builtin_cpu_init();
    if (std::string_view(feature) == "fma")
        return __builtin_cpu_supports("fma");
    if (std::string_view(feature) == "avx2")
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}
#endif

#if HSUM_NEON_VARIANTS
// Every AArch64 processor has Advanced SIMD with fused multiply-adds.
void addneon(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addrangeneon(table.data(), h, begin, end);
}
#endif

// Four loop slots cover the most that can be listed: plain plus fma, avx2 and avx512 on x86, or
// plain plus neon. Two sine slots hold avx2 and avx512, or neon alone.
struct Variants {
    LoopVariant loops[4];
    size_t loopcount = 0;
    AddRange scalar = addrangeplain;
    SineVariant sines[2];
    size_t sinecount = 0;

    Variants()
    {
        loops[loopcount++] = {"plain", addrangeplain, 1};
#if HSUM_X86_VARIANTS
        if (has("fma")) {
            loops[loopcount++] = {"fma", addfused, 1};
            // With fma, the scalar loop becomes the fused one; its bits match plain.
            scalar = addfused;
        }
        if (has("avx2")) {
            loops[loopcount++] = {"avx2", addavx2, 4};
            sines[sinecount++] = {"avx2", sinesavx2};
        }
        if (has("avx512f")) {
            loops[loopcount++] = {"avx512", addavx512, 8};
            sines[sinecount++] = {"avx512", sinesavx512};
        }
#endif
#if HSUM_NEON_VARIANTS
        loops[loopcount++] = {"neon", addneon, 2};
        sines[sinecount++] = {"neon", sinesneon};
#endif
    }
};

const Variants &variants()
{
    // The static is initialised once, thread-safely, so feature detection never repeats.
    static const Variants found;
    return found;
}

} // namespace

std::span<const LoopVariant> loopvariants()
{
    return {variants().loops, variants().loopcount};
}

AddRange scalarloop()
{
    return variants().scalar;
}

std::span<const SineVariant> sinevariants()
{
    return {variants().sines, variants().sinecount};
}

void addharmonic(std::span<float> table, float h, float a, float p, int32_t divisor)
{
    // The harmonic is rebuilt on every call and added over indices 0 to `table.size()`.
    scalarloop()(table, harmonic(h, a, p, divisor), 0, static_cast<int32_t>(table.size()));
}

void addrange(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    // Chosen once, at the first call.
    static const AddRange chosen = loopvariants().back().add;
    // On x86 with avx512 detected, this is addavx512. On x86 without fma, avx2 or avx512, it is
    // the plain loop.
    chosen(table, h, begin, end);
}

} // namespace hsum
