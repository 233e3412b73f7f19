// What the programs share: fixed messages for all four, --version for
// streaminfo and sethead (hsum's and rtab's command lines have no room
// for it: every argument list is a table or the usage); for hsum and rtab
// the -L<length> argument, the table's allocation and its output.
#ifndef CLI_HPP
#define CLI_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cli
{

// A program's own fixed messages, written byte for byte.
struct Messages {
    std::string_view usage;
    std::string_view illegallength;
    std::string_view noalloc;
    std::string_view nowrite;
    std::string_view allzero; // hsum's refusal of a table without a value above zero
};

// What a new table holds: zeros, for a program that adds to it, or
// whatever the memory held, for one that assigns every value.
enum class Start { Zeroed, Uncleared };

// Writes message to standard error and exits with status -1.
[[noreturn]] void fail(std::string_view message);

// Writes "<program> (samplestream) <version>" on standard output and exits
// with status 0, or -1 when the line cannot be written.
[[noreturn]] void showversion(std::string_view program);

// Writes a program's help on standard output and exits with status 0,
// or -1 when it cannot be written.
[[noreturn]] void showhelp(std::string_view help);

// A name, value or path as a line of a message or report can show it: the
// bytes that are not printable ASCII, and the backslash, as \xHH and \\,
// so that no input can drive the terminal that shows it.  (The library's
// one diagnostic, "symbol too long", escapes its symbol the same way in
// code of its own: the library serves programs that do not link this.)
std::string escaped(std::string_view text);

// Whether arg is exactly "--version".
bool isversion(const char *arg);

// The decimal integer at the start of text, read as atoi reads it
// (leading white space, optional sign, digits up to the first other
// character; none give 0), or 0 when it lies outside the int32_t range.
int32_t readlength(const char *text);

// The length given by arg, which must be "-L" and a positive number; fails
// with the usage or the illegal-length message otherwise.
int32_t lengthargument(const char *arg, const Messages &messages);

// A table of length floats, starting as start says; fails with the
// allocation message when it cannot be had.
std::span<float> allocatetable(int32_t length, Start start, const Messages &messages);

// Writes the finished table to standard output: "%f\n" lines at a
// terminal, raw samples otherwise; fails with the output message when
// anything did not go out.
void writetable(std::span<const float> table, const Messages &messages);

} // namespace cli

#endif
