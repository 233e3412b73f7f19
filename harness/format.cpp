/*
 * Parses a header from the start of a stream the way the format defines it, without the library.
 * It accumulates NUL-ended name and value symbols into pairs until a pair named TAIL, then takes
 * the sample size from the first FORMAT pair and rounds the sample start up to a multiple of that
 * size.
 */
#include "format.hpp"

#include <samplestream.h>

namespace harness
{

Parsed parseheader(const std::string &in)
{
    Parsed p;
    // A stream that does not begin with HEAD and a NUL returns the default Parsed: no header and a
    // start of 0.
    if (in.size() < 5 || in.compare(0, 5, std::string("HEAD\0", 5)) != 0)
        return p;
    size_t at = 0;
    std::string symbols[2];
    int which = 0;
    for (;;) {
        if (at == in.size()) {
            p.start = p.broken = at; // ended inside the header
            return p;
        }
        const char c = in[at++];
        // The limits are checked after the byte is taken, so start and broken count the byte that
        // broke a limit.
        if (at > MAX_HEADER || symbols[which].size() == MAX_SYMBOL) {
            p.start = p.broken = at; // the byte that broke a limit stays consumed
            return p;
        }
        if (c != 0) {
            symbols[which] += c;
            continue;
        }
        if (which == 0) {
            which = 1;
            continue;
        }
        p.pairs.emplace_back(symbols[0], symbols[1]);
        which = 0;
        const bool tail = symbols[0] == "TAIL";
        symbols[0].clear();
        symbols[1].clear();
        if (!tail)
            continue;
        for (const auto &[name, value] : p.pairs) {
            if (name == "FORMAT") {
                p.size = value == "FLOATSAM" ? 4 : 2;
                break;
            }
        }
        p.header = p.pairs.size() > 1;
        // A header ending at byte 21 puts the samples at 24 for 4-byte samples, and at 22 for
        // 2-byte samples.
        p.start = p.header ? (at + p.size - 1) / p.size * p.size : at;
        return p;
    }
}

} // namespace harness
