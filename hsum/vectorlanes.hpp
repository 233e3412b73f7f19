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

// The lanes of the group at index i that the test left (bit k of proven
// clear for lane k), from the scalar loop, and the proven ones from after.
// Out of line: the vector loop itself makes no call, so that its values
// stay in registers.  Returns the lanes that fell back.
template <class V>
[[gnu::noinline, gnu::cold]] int mendgroup(float *values, const Harmonic &h, int32_t i, typename V::F after,
                                           unsigned proven)
{
    constexpr int L = V::LANES;
    float out[L];
    V::storef(out, after);
    int fellback = 0;
    for (int k = 0; k < L; ++k) {
        if ((proven >> k & 1u) == 0) {
            out[k] = addedvalue(values[i + k], h, i + k);
            ++fellback;
        }
    }
    std::memcpy(values + i, out, sizeof out);
    return fellback;
}

// One group of lanes at values, with arguments x: the lanes proven, all
// of them stored when all are; otherwise after holds them for the caller.
template <class V>
[[gnu::always_inline]] inline unsigned group(float *values, typename V::F x, typename V::D a, typename V::D d,
                                             typename V::F &after)
{
    const unsigned proven = vsine::accumulate<V>(V::widen(x), a, d, V::loadf(values), after);
    if (proven == (1u << V::LANES) - 1)
        V::storef(values, after);
    return proven;
}

template <class V>
[[gnu::always_inline]] inline void addlanes(float *values, const Harmonic &h, int32_t begin, int32_t end)
{
    using F = typename V::F;
    constexpr int L = V::LANES;
    constexpr unsigned ALL = (1u << L) - 1;
    if (end - begin < L || !defaultenvironment() || !vsine::boundedtriplet(h.amplitude, h.bound) ||
        !indomain(h, begin, end)) {
        addloop(values, h, begin, end);
        return;
    }
    const typename V::D a = V::set(h.amplitude);
    const typename V::D d = V::set(vsine::margin(h.amplitude, h.bound));
    const F step = V::setf(h.step);
    const F phase = V::setf(h.phase);
    const F lanes = V::setf(static_cast<float>(L));
    const int32_t exactend = end < EXACT_INDICES ? end : EXACT_INDICES;
    int32_t i = begin;
    int64_t fellback = 0;
    for (;;) {
        unsigned proven = ALL;
        F after;
        if (exactend - i >= L) {
            for (F index = V::indices(i); exactend - i >= L; i += L, index = V::addf(index, lanes))
                if ((proven = group<V>(values + i, V::fmaf(index, step, phase), a, d, after)) != ALL)
                    break;
        }
        // Above 2^24 neighbouring indices can share one float: each is
        // rounded from its integer, as the scalar loop rounds it.
        if (proven == ALL) {
            for (; end - i >= L; i += L)
                if ((proven = group<V>(values + i, V::fmaf(V::indices(i), step, phase), a, d, after)) != ALL)
                    break;
        }
        if (proven == ALL)
            break;
        fellback += mendgroup<V>(values, h, i, after, proven);
        i += L;
        if (i - begin >= PROBE_LANES && fellback * FALLBACK_SHARE > i - begin)
            break;
    }
    LaneCounts &counts = lanecounts();
    counts.tried += static_cast<uint64_t>(i - begin);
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
