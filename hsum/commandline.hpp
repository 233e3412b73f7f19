// Reading hsum's command line: where the numbers start, and the numbers.
#ifndef HSUM_COMMANDLINE_HPP
#define HSUM_COMMANDLINE_HPP

namespace hsum
{

// Where the numbers of a command line start, and whether argument 2 asked
// for closed-period mode.
struct Layout {
    bool closed;
    int first;
};

// Applies the option rule to argv[2]: "-c" selects closed-period mode, any
// other "-" word whose second character is not a digit or "." is dropped;
// anything else is the first harmonic number.
Layout readlayout(char *const argv[]);

// A command-line number as atof reads it, rounded to single precision.
float readnumber(const char *text);

} // namespace hsum

#endif
