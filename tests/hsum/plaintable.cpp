// The table an hsum command line asks for, made by the plain loop alone,
// on one thread, in index order: what every faster path of hsum must give
// on the same processor and C library.  Writes the raw samples on
// standard output; tests/sametables.sh compares a target's hsum with it
// where the target's C library may round sin otherwise than the
// reference build's.
//     plaintable -L<length> [-c] h1 a1 p1 [h2 a2 p2 ...]
//     plaintable --loops     (the loops of this processor, hsum's last)
#include "commandline.hpp"
#include "dispatch.hpp"
#include "harmonic.hpp"

#include <cli.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char *argv[])
{
    // The loops this processor has, the one hsum uses last.
    if (argc == 2 && std::strcmp(argv[1], "--loops") == 0) {
        for (const hsum::LoopVariant &v : hsum::loopvariants())
            std::printf("%s\n", v.name);
        return 0;
    }
    if (argc < 5 || argv[1][0] != '-' || argv[1][1] != 'L') {
        std::fputs("usage: plaintable -L<length> [-c] h1 a1 p1 ...\n", stderr);
        return 2;
    }
    const int32_t length = cli::readlength(argv[1] + 2);
    const hsum::Layout layout = hsum::readlayout(argv);
    if (length <= 0 || (argc - layout.first) % 3 != 0) {
        std::fputs("plaintable: not a table hsum makes\n", stderr);
        return 2;
    }
    const int32_t divisor = length - (layout.closed ? 1 : 0);
    std::vector<float> table(static_cast<size_t>(length), 0.0f);
    for (int arg = layout.first; arg < argc; arg += 3) {
        const hsum::Harmonic h = hsum::harmonic(hsum::readnumber(argv[arg]), hsum::readnumber(argv[arg + 1]),
                                                hsum::readnumber(argv[arg + 2]), divisor);
        hsum::addrangeplain(table, h, 0, length);
    }
    if (std::fwrite(table.data(), sizeof(float), table.size(), stdout) != table.size() ||
        std::fflush(stdout) != 0)
        return 1;
    return 0;
}
