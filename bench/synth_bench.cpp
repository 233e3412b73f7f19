// Where threads start to pay off: the synthesis of tables of 2^10 to 2^20
// values times one triplet, on the calling thread and on every processor.
// Prints "values serial-us threaded-us" per size, medians of many runs.
// Usage: synth_bench
#include <synth.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

double micros(std::vector<float> &table, const hsum::Harmonic &h, unsigned threads)
{
    std::vector<double> runs;
    for (int rep = 0; rep < 31; ++rep) {
        std::fill(table.begin(), table.end(), 0.0f);
        const auto start = std::chrono::steady_clock::now();
        hsum::synthesize(table, {&h, 1}, threads);
        runs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main()
{
    const unsigned processors = hsum::processors();
    for (int log2 = 10; log2 <= 20; ++log2) {
        const auto n = static_cast<int32_t>(1) << log2;
        std::vector<float> table(static_cast<size_t>(n));
        hsum::Harmonic h = hsum::harmonic(3.0f, 0.5f, 0.25f, n);
        hsum::setbounds({&h, 1}, 0.0); // the table starts at zero
        std::printf("%d %.1f %.1f\n", n, micros(table, h, 1), micros(table, h, processors));
    }
    return 0;
}
