// The cost of one value and triplet on each of hsum's loops: a chunk of
// the table (4096 values, as the synthesis hands them out) and the ten
// partials of the comparison table, on the calling thread.  Prints "name
// nanoseconds" per loop, the median over chunks across the table.
// Usage: loop_bench
#include <dispatch.hpp>
#include <synth.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    constexpr int32_t length = 1 << 22; // the one-processor row's table
    constexpr auto chunk = static_cast<int32_t>(hsum::CHUNK);
    std::vector<hsum::Harmonic> harmonics;
    for (int k = 1; k <= 10; ++k)
        harmonics.push_back(
            hsum::harmonic(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f, length));
    hsum::setbounds(harmonics, 0.0);
    std::vector<float> table(length);
    for (const hsum::LoopVariant &v : hsum::loopvariants()) {
        std::vector<double> runs;
        for (int rep = 0; rep < 64; ++rep) {
            const int32_t begin = (length - chunk) / 63 * rep;
            double ns = 0;
            for (int pass = 0; pass < 8; ++pass) {
                // Each pass starts from zero, as the bounds assume.
                std::fill(table.begin() + begin, table.begin() + begin + chunk, 0.0f);
                const auto start = std::chrono::steady_clock::now();
                for (const hsum::Harmonic &h : harmonics)
                    v.add(table, h, begin, begin + chunk);
                ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                          .count();
            }
            runs.push_back(ns / (8.0 * chunk * static_cast<double>(harmonics.size())));
        }
        std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
        std::printf("%s %.3f\n", v.name, runs[runs.size() / 2]);
    }
    return 0;
}
