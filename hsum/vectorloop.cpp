#include "vectorloop.hpp"

#if HSUM_X86_VARIANTS

#include <cfenv>
#include <xmmintrin.h>

namespace hsum
{

bool defaultenvironment()
{
    // MXCSR's flush-to-zero and denormals-are-zero bits.
    constexpr unsigned FTZ_DAZ = 0x8040;
    return std::fegetround() == FE_TONEAREST && (_mm_getcsr() & FTZ_DAZ) == 0;
}

LaneCounts &lanecounts()
{
    static thread_local LaneCounts counts;
    return counts;
}

} // namespace hsum

#endif
