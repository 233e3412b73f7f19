// hsum's loop on 8 lanes, compiled for AVX-512F and FMA.
#include "vectorlanes.hpp"

#include <floatrules.hpp>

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
