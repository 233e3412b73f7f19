// Block transfers on a descriptor: everything the library asks of read(2)
// and write(2) goes through here.
#ifndef SAMPLESTREAM_BLOCKIO_HPP
#define SAMPLESTREAM_BLOCKIO_HPP

#include <cstddef>
#include <span>
#include <sys/types.h>

namespace samplestream
{

// Writes bytes[done..) to fd, advancing done past every byte that goes
// out, so that a caller who retries after a failure sends only the rest.
// Returns bytes.size() once everything is out, else the result of the call
// that failed (0 or negative).
ssize_t writeall(int fd, std::span<const unsigned char> bytes, size_t &done) noexcept;

// One read of up to into.size() bytes, made again while interrupted or
// while a non-blocking descriptor has nothing yet.  Returns the read's
// result: bytes read, 0 at the end of the input, -1 on an error.
ssize_t readsome(int fd, std::span<unsigned char> into) noexcept;

} // namespace samplestream

#endif
