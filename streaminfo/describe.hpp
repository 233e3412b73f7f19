// What streaminfo says of one stream.
#ifndef STREAMINFO_DESCRIBE_HPP
#define STREAMINFO_DESCRIBE_HPP

#include <cstdio>
#include <string>

namespace streaminfo
{

// Described: the whole stream was read.  Broken: it began a header that
// was not whole, which is all that is said of it.  Unreadable: a read
// failed, and what was read says nothing true.
enum class Outcome { Described, Broken, Unreadable };

// Reads the stream once, in blocks, and appends its description to
// report: the header's pairs (or that it has none), the sample size, the
// whole samples and any trailing bytes, the channels and frames when the
// header has CHANNELS, the level of the samples (floats: peak, RMS,
// values that are not finite, and a note when the values look like no
// sample stream's; 16-bit samples: peak and RMS, also as a fraction of
// full scale), and the duration when the header has a positive RATE.  A
// header that began and was not whole is described as that: the bytes
// taken, the pairs read and the bytes after them.  The stream's library
// slot is released after.
Outcome describe(FILE *stream, std::string &report);

} // namespace streaminfo

#endif
