// The loop over lanes, for the file of each width: the vector sine and its
// rounding test on every whole group of lanes, the scalar loop for the
// lanes the test leaves and for the values after the last whole group.
// Raw pointers only, and names internal to the file or always inlined
// (the scalar arithmetic of harmonic.hpp): see vsine.hpp.
#ifndef HSUM_VECTORLANES_HPP
#define HSUM_VECTORLANES_HPP

#include "vectorloop.hpp"
#include "vsine.hpp"

#include <cstring>

namespace hsum
{
namespace
{

// After this many lanes, a range where more than one in FALLBACK_SHARE
// lanes fell back (components that cancel, values beyond the domain)
// finishes on the scalar loop, which is then faster.
constexpr int64_t PROBE_LANES = 256;
constexpr int64_t FALLBACK_SHARE = 4;

template <class V>
[[gnu::always_inline]] inline void addlanes(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    if (!defaultenvironment()) {
        addloop(values, h, begin, end);
        return;
    }
    constexpr int L = V::LANES;
    int64_t tried = 0;
    int64_t fellback = 0;
    int32_t i = begin;
    for (; end - i >= L; i += L) {
        if (tried >= PROBE_LANES && fellback * FALLBACK_SHARE > tried)
            break;
        const typename V::F x = V::fmaf(V::indices(i), h.step, h.phase);
        const typename V::F before = V::loadf(values + i);
        typename V::F after;
        const unsigned proven = vsine::accumulate<V>(V::widen(x), h.amplitude, before, after);
        tried += L;
        V::storef(values + i, after);
        if (proven == (1u << L) - 1)
            continue;
        float old[L];
        V::storef(old, before);
        for (int k = 0; k < L; ++k) {
            if ((proven >> k & 1u) == 0) {
                values[i + k] = addedvalue(old[k], h, i + k);
                ++fellback;
            }
        }
    }
    LaneCounts &counts = lanecounts();
    counts.tried += static_cast<uint64_t>(tried);
    counts.fellback += static_cast<uint64_t>(fellback);
    addloop(values, h, i, end);
}

template <class V> [[gnu::always_inline]] inline void sinelanes(const double *x, double *s, size_t count)
{
    constexpr size_t L = V::LANES;
    size_t k = 0;
    for (; count - k >= L; k += L)
        V::store(s + k, vsine::sine<V>(V::load(x + k)));
    if (k < count) {
        double in[L] = {};
        double out[L];
        std::memcpy(in, x + k, (count - k) * sizeof(double));
        V::store(out, vsine::sine<V>(V::load(in)));
        std::memcpy(s + k, out, (count - k) * sizeof(double));
    }
}

} // namespace
} // namespace hsum

#endif
