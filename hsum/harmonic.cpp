#include "harmonic.hpp"

#include "dispatch.hpp"

#include <floatrules.hpp>

namespace hsum
{

Harmonic harmonic(float h, float a, float p, int32_t divisor)
{
    const double twopi = std::atan(1.0) * 8.0;
    const auto step = static_cast<float>((static_cast<double>(h) * twopi) / static_cast<double>(divisor));
    return {step, static_cast<double>(a), p};
}

void addrangeplain(std::span<float> table, const Harmonic &h, int32_t begin, int32_t end)
{
    addloop(table.data(), h, begin, end);
}

void addharmonic(std::span<float> table, float h, float a, float p, int32_t divisor)
{
    scalarloop()(table, harmonic(h, a, p, divisor), 0, static_cast<int32_t>(table.size()));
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
