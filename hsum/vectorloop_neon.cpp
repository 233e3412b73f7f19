// hsum's loop on 2 lanes, compiled for AArch64's Advanced SIMD.
#include "vectorlanes.hpp"

#include <floatrules.hpp>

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
