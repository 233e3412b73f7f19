// hsum's loop on 4 lanes, compiled for AVX2 and FMA.
#include "vectorlanes.hpp"

#include <floatrules.hpp>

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
