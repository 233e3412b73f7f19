// The sweep: the vector sine of each width this processor has, against the
// C library's sin, over every float of the kernel's domain (|x| <= 2^40,
// both signs, zeros and subnormals).  hsum's rounding test assumes
// |s' - s| <= SINE_BOUND (vsinebound.hpp); the sweep fails when the
// largest error found is more than half that.  Prints, per width, the
// largest error as a power of two and the hardest arguments.
// Usage: sweep [first-bits last-bits]   (a part of the domain, for a test)
#include <dispatch.hpp>
#include <vsinebound.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// The domain's end as the bits of a float.
const uint32_t DOMAIN_BITS = [] {
    const auto end = static_cast<float>(hsum::vsine::DOMAIN);
    uint32_t bits;
    std::memcpy(&bits, &end, sizeof bits);
    return bits;
}();
constexpr double LIMIT = hsum::vsine::SINE_BOUND / 2;
constexpr size_t BATCH = 4096;
constexpr size_t HARDEST = 8;

struct Hard {
    double error; // |s' - s|
    float x;
};

struct Result {
    std::vector<Hard> hardest; // largest errors, largest first
    uint64_t values = 0;
    bool zeromismatch = false;
    float zerox = 0;

    void note(double error, float x)
    {
        if (hardest.size() == HARDEST && error <= hardest.back().error)
            return;
        hardest.push_back({error, x});
        std::sort(hardest.begin(), hardest.end(),
                  [](const Hard &a, const Hard &b) { return a.error > b.error; });
        if (hardest.size() > HARDEST)
            hardest.pop_back();
    }
    void merge(const Result &other)
    {
        for (const Hard &h : other.hardest)
            note(h.error, h.x);
        values += other.values;
        if (other.zeromismatch) {
            zeromismatch = true;
            zerox = other.zerox;
        }
    }
};

float fromword(uint32_t word)
{
    float x;
    std::memcpy(&x, &word, sizeof x);
    return x;
}

// Every float whose magnitude's bits lie in [first, last], both signs.
void sweep(const hsum::SineVariant &v, uint32_t first, uint32_t last, Result &r)
{
    std::vector<double> x(BATCH), s(BATCH);
    std::vector<float> xf(BATCH);
    uint64_t word = first;
    while (word <= last) {
        size_t n = 0;
        for (; n < BATCH && word <= last; n += 2, ++word) {
            xf[n] = fromword(static_cast<uint32_t>(word));
            xf[n + 1] = -xf[n];
        }
        for (size_t k = 0; k < n; ++k)
            x[k] = xf[k];
        v.sines(x.data(), s.data(), n);
        for (size_t k = 0; k < n; ++k) {
            const double want = std::sin(x[k]);
            if (want == 0.0) {
                // Only at zero; the kernel must give a zero too (the test
                // leaves zero results to the scalar loop, so the sign is free).
                if (s[k] != 0.0 && !r.zeromismatch) {
                    r.zeromismatch = true;
                    r.zerox = xf[k];
                }
                continue;
            }
            r.note(std::fabs(s[k] - want), xf[k]);
        }
        r.values += n;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const uint32_t first = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0)) : 0;
    const uint32_t last = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : DOMAIN_BITS;
    const auto variants = hsum::sinevariants();
    if (variants.empty()) {
        std::printf("sweep: this processor has no vector sine; nothing to check\n");
        return 0;
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool ok = true;
    for (const hsum::SineVariant &v : variants) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Result> parts(threads);
        std::vector<std::thread> workers;
        const uint64_t span = uint64_t{last} - first + 1;
        for (unsigned t = 0; t < threads; ++t) {
            const uint64_t from = first + span * t / threads;
            const uint64_t to = first + span * (t + 1) / threads;
            if (to > from)
                workers.emplace_back(sweep, std::cref(v), static_cast<uint32_t>(from),
                                     static_cast<uint32_t>(to - 1), std::ref(parts[t]));
        }
        for (std::thread &w : workers)
            w.join();
        Result all;
        for (const Result &p : parts)
            all.merge(p);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double worst = all.hardest.empty() ? 0.0 : all.hardest.front().error;
        const bool holds = worst <= LIMIT && !all.zeromismatch;
        ok = ok && holds;
        std::printf("sweep %s: %" PRIu64
                    " floats in %.0f s, largest |s' - s| %.4g = 2^%.2f (limit 2^%.0f): %s\n",
                    v.name, all.values, seconds, worst, std::log2(worst), std::log2(LIMIT),
                    holds ? "holds" : "FAILS");
        if (all.zeromismatch)
            std::printf("  a zero sine where the kernel gives none, at %a\n", static_cast<double>(all.zerox));
        for (const Hard &h : all.hardest)
            std::printf("  2^%.3f at %a (%.9g)\n", std::log2(h.error), static_cast<double>(h.x),
                        static_cast<double>(h.x));
    }
    return ok ? 0 : 1;
}
