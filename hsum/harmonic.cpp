#include "harmonic.hpp"

#include <floatrules.hpp>

#include <limits>

namespace hsum
{

Harmonic harmonic(float h, float a, float p, int32_t divisor)
{
    const double twopi = std::atan(1.0) * 8.0;
    const auto step = static_cast<float>((static_cast<double>(h) * twopi) / static_cast<double>(divisor));
    return {step, static_cast<double>(a), p, std::numeric_limits<double>::infinity()};
}

void setbounds(std::span<Harmonic> harmonics, double start)
{
    // A value after a triplet is RN_float(RN_double(a s + t)), |s| <= 1:
    // at most (|a| + |t|)(1 + 2^-23).  The factor below covers that and the
    // rounding of these sums; NaN stays NaN, which no bound check passes.
    constexpr double UP = 1.0 + 0x1p-20;
    double bound = start;
    for (Harmonic &h : harmonics) {
        h.bound = bound;
        bound = (bound + std::fabs(h.amplitude)) * UP;
    }
}

void addrangeplain(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addloop(table.data(), h, begin, end);
}

bool allzero(std::span<const float> table)
{
    // A comparison with a value that is not a number is false, as it is
    // for the peak.
    for (const float value : table)
        if (std::fabs(value) > 0.0f)
            return false;
    return true;
}

} // namespace hsum
