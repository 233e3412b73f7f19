// How many lanes the vector path's rounding test leaves to the scalar
// loop, for one table computed on the calling thread.
// Usage: fallback length h a p ...   Prints "tried fellback".
#include <commandline.hpp>
#include <synth.hpp>
#include <vectorloop.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    const auto length = static_cast<int32_t>(std::atol(argv[1]));
    std::vector<hsum::Harmonic> harmonics;
    for (int arg = 2; arg + 2 < argc; arg += 3)
        harmonics.push_back(hsum::harmonic(hsum::readnumber(argv[arg]), hsum::readnumber(argv[arg + 1]),
                                           hsum::readnumber(argv[arg + 2]), length));
    hsum::setbounds(harmonics, 0.0);
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    hsum::synthesize(table, harmonics, 1);
#if HSUM_VECTOR_VARIANTS
    const hsum::LaneCounts counts = hsum::lanecounts();
    std::printf("%" PRIu64 " %" PRIu64 "\n", counts.tried, counts.fellback);
#else
    std::printf("0 0\n");
#endif
    return 0;
}
