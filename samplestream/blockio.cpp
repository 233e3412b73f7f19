// Block transfers on a descriptor.
#include "blockio.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace samplestream
{

namespace
{

bool notready(int error) noexcept
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Whether fd is in non-blocking mode.  A blocking descriptor that is not
// ready has timed out (SO_RCVTIMEO, SO_SNDTIMEO): that is a failure, not
// a reason to wait.
bool nonblocking(int fd) noexcept
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Waits until a non-blocking descriptor can move bytes, so that it
// behaves like a blocking one.  Gives up only when poll itself fails; an
// error condition on the descriptor is left for the next transfer to
// report.
bool waitfor(int fd, short events) noexcept
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = poll(&p, 1, -1);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// After a call that moved nothing: whether to make it again, after a
// signal, or once a non-blocking descriptor is ready.  Leaves errno as the
// failed transfer set it when not.
bool again(int fd, short events) noexcept
{
    const int error = errno;
    if (error == EINTR)
        return true;
    if (notready(error) && nonblocking(fd) && waitfor(fd, events))
        return true;
    errno = error;
    return false;
}

} // namespace

ssize_t writeall(int fd, std::span<const unsigned char> bytes, size_t &done) noexcept
{
    while (done < bytes.size()) {
        const ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            // A pipe, socket or slow device may take part of a block; the
            // rest must follow, or the stream loses bytes mid-sample.
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && again(fd, POLLOUT))
            continue;
        // A real error, or a write of 0 bytes, which for a non-empty block
        // means the descriptor will take no more: report that call's own
        // result.  What went out before it is counted in done.
        return r;
    }
    return static_cast<ssize_t>(bytes.size());
}

ssize_t readsome(int fd, std::span<unsigned char> into) noexcept
{
    for (;;) {
        const ssize_t r = read(fd, into.data(), into.size());
        if (r >= 0 || !again(fd, POLLIN))
            return r;
    }
}

} // namespace samplestream
