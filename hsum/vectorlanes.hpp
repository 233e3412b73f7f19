// The loop over lanes, for the file of each vector unit: the vector sine
// and its rounding test on every whole group of lanes, the scalar loop for
// the lanes the test leaves and for the values after the last whole group.
// Raw pointers only, and names internal to the file or always inlined
// (the scalar arithmetic of harmonic.hpp): see vsine.hpp.
#ifndef HSUM_VECTORLANES_HPP
#define HSUM_VECTORLANES_HPP

#include "vectorloop.hpp"
#include "vsine.hpp"

#include <cmath>
#include <cstring>

namespace hsum
{
namespace
{

// After this many lanes, a range where more than one in FALLBACK_SHARE
// lanes fell back (components that cancel) finishes on the scalar loop,
// which is then faster.
constexpr int64_t PROBE_LANES = 256;
constexpr int64_t FALLBACK_SHARE = 4;

// Below 2^24 every index is a float exactly, and so is the sum of one and
// the lane count: the index vector is advanced instead of converted.
constexpr int32_t EXACT_INDICES = int32_t{1} << 24;

// Whether the whole range's arguments lie in the kernel's domain.  x =
// fmaf(i, step, p) is monotone in i (each step is), so its ends decide; a
// NaN end decides against.
inline bool indomain(const Harmonic &h, int32_t begin, int32_t end)
{
    const float first = std::fmaf(static_cast<float>(begin), h.step, h.phase);
    const float last = std::fmaf(static_cast<float>(end - 1), h.step, h.phase);
    return std::fabs(first) <= vsine::DOMAIN && std::fabs(last) <= vsine::DOMAIN;
}

// One group of lanes from index i on, x their arguments: the proven lanes
// from the vector sine, the others from the scalar loop.  Returns the
// lanes that fell back.
template <class V>
[[gnu::always_inline]] inline int group(float *values, const Harmonic &h, int32_t i, typename V::F x,
                                        typename V::D a, typename V::D d)
{
    constexpr int L = V::LANES;
    const typename V::F before = V::loadf(values + i);
    typename V::F after;
    const unsigned proven = vsine::accumulate<V>(V::widen(x), a, d, before, after);
    V::storef(values + i, after);
    if (proven == (1u << L) - 1)
        return 0;
    float old[L];
    V::storef(old, before);
    int fellback = 0;
    for (int k = 0; k < L; ++k) {
        if ((proven >> k & 1u) == 0) {
            values[i + k] = addedvalue(old[k], h, i + k);
            ++fellback;
        }
    }
    return fellback;
}

template <class V>
[[gnu::always_inline]] inline void addlanes(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    constexpr int L = V::LANES;
    if (end - begin < L || !defaultenvironment() || !vsine::boundedtriplet(h.amplitude, h.bound) ||
        !indomain(h, begin, end)) {
        addloop(values, h, begin, end);
        return;
    }
    const typename V::D a = V::set(h.amplitude);
    const typename V::D d = V::set(vsine::margin(h.amplitude, h.bound));
    const typename V::F step = V::setf(h.step);
    const typename V::F phase = V::setf(h.phase);
    const auto giveup = [](int64_t tried, int64_t fellback) {
        return tried >= PROBE_LANES && fellback * FALLBACK_SHARE > tried;
    };
    int64_t tried = 0;
    int64_t fellback = 0;
    int32_t i = begin;
    const int32_t exactend = end < EXACT_INDICES ? end : EXACT_INDICES;
    typename V::F index = V::indices(i);
    const typename V::F lanes = V::setf(static_cast<float>(L));
    for (; exactend - i >= L && !giveup(tried, fellback); i += L, tried += L) {
        fellback += group<V>(values, h, i, V::fmaf(index, step, phase), a, d);
        index = V::addf(index, lanes);
    }
    // Above 2^24 neighbouring indices can share one float: each is rounded
    // from its integer, as the scalar loop rounds it.
    for (; end - i >= L && !giveup(tried, fellback); i += L, tried += L)
        fellback += group<V>(values, h, i, V::fmaf(V::indices(i), step, phase), a, d);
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
