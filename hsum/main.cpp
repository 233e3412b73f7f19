// hsum: a function table as a sum of sine components.
#include "commandline.hpp"
#include "synth.hpp"

#include <cli.hpp>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{

constexpr cli::Messages messages{
    .usage = "Usage: hsum -Llength h1 a1 p2 ... hN aN pN\n",
    .illegallength = "HSUM: Illegal length expression\n",
    .noalloc = "HSUM: Cannot allocate table\n",
    .nowrite = "HSUM: Cannot write output\n",
    .allzero = "HSUM: all-zero function\n",
};

constexpr int MIN_ARGUMENTS = 4; // -L<length> and one triplet

// The triplets from argv[first] on, ready for the synthesis.
std::vector<hsum::Harmonic> readharmonics(int argc, char *argv[], int first, int32_t divisor)
{
    std::vector<hsum::Harmonic> harmonics;
    try {
        harmonics.reserve(static_cast<size_t>(argc - first) / 3);
    } catch (const std::bad_alloc &) {
        cli::fail(messages.noalloc);
    }
    for (int arg = first; arg < argc; arg += 3)
        harmonics.push_back(hsum::harmonic(hsum::readnumber(argv[arg]), hsum::readnumber(argv[arg + 1]),
                                           hsum::readnumber(argv[arg + 2]), divisor));
    return harmonics;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc - 1 < MIN_ARGUMENTS)
        cli::fail(messages.usage);
    const int32_t length = cli::lengthargument(argv[1], messages);
    const hsum::Layout layout = hsum::readlayout(argv);
    // A list that ends inside a triplet is as malformed as a short one.
    if ((argc - layout.first) % 3 != 0)
        cli::fail(messages.usage);

    const int32_t divisor = length - (layout.closed ? 1 : 0);
    std::vector<hsum::Harmonic> harmonics = readharmonics(argc, argv, layout.first, divisor);
    const std::span<float> table = cli::allocatetable(length, cli::Start::Zeroed, messages);
    hsum::sumharmonics(table, harmonics);
    if (hsum::allzero(table))
        cli::fail(messages.allzero);

    cli::writetable(table, messages);
    std::exit(0);
}
