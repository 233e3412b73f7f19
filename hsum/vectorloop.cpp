#include "vectorloop.hpp"

#if HSUM_VECTOR_VARIANTS

#include <cfenv>
#if HSUM_X86_VARIANTS
#include <xmmintrin.h>
#endif

namespace hsum
{

bool defaultenvironment()
{
    if (std::fegetround() != FE_TONEAREST)
        return false;
#if HSUM_X86_VARIANTS
    // MXCSR's flush-to-zero and denormals-are-zero bits.
    constexpr unsigned FTZ_DAZ = 0x8040;
    return (_mm_getcsr() & FTZ_DAZ) == 0;
#else
    // FPCR's flush-to-zero bit, and the alternate handling of denormals
    // where the processor has it (those bits read 0 where it has not).
    constexpr uint64_t FZ_AH_FIZ = (uint64_t{1} << 24) | 0x3;
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr & FZ_AH_FIZ) == 0;
#endif
}

LaneCounts &lanecounts()
{
    static thread_local LaneCounts counts;
    return counts;
}

} // namespace hsum

#endif
