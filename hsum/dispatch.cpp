#include "dispatch.hpp"

#include <floatrules.hpp>

// Instruction-set variants need the compiler's per-function targets and
// its run-time processor test, which GCC and clang have for x86 only.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define HSUM_X86_VARIANTS 1
#else
#define HSUM_X86_VARIANTS 0
#endif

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
    addloop(table, h, begin, end);
}

bool hasfma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}
#endif

struct Variants {
    LoopVariant list[2];
    size_t count = 0;

    Variants()
    {
        list[count++] = {"plain", addrangeplain};
#if HSUM_X86_VARIANTS
        if (hasfma())
            list[count++] = {"fma", addfused};
#endif
    }
};

const Variants &variants()
{
    static const Variants found;
    return found;
}

} // namespace

std::span<const LoopVariant> loopvariants()
{
    return {variants().list, variants().count};
}

void addrange(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    // Chosen once, at the first call.
    static const AddRange chosen = loopvariants().back().add;
    chosen(table, h, begin, end);
}

} // namespace hsum
