// What streaminfo says of one stream.
#ifndef STREAMINFO_DESCRIBE_HPP
#define STREAMINFO_DESCRIBE_HPP

#include <cstdio>
#include <string>

namespace streaminfo
{

enum class Outcome { Described, Unreadable };

// Reads the stream once, in blocks, and appends its description to
// report: the header's pairs (or that it has none), the sample size, the
// whole samples and any trailing bytes, for 4-byte samples their peak,
// RMS and values that are not finite, and the duration when the header
// has a positive RATE.  Returns Unreadable, after what it could read,
// when a read failed.  The stream's library slot is released after.
Outcome describe(FILE *stream, std::string &report);

// A symbol as a line can show it: bytes that are not printable ASCII, and
// the backslash, as \xHH and \\.
std::string escaped(const std::string &symbol);

} // namespace streaminfo

#endif
