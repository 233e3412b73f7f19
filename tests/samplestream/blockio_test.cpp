// Transfers on a descriptor that is not ready: a non-blocking one is
// waited for, through signals; a blocking one whose timeout passed fails.
#include "faults.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Transfers = streams::FreshLibrary;

// A hang fails the run instead of holding it forever.
struct Deadline {
    explicit Deadline(unsigned seconds)
    {
        alarm(seconds);
    }
    ~Deadline()
    {
        alarm(0);
    }
};

struct TimedSocket {
    int fds[2];
    FILE *own;
    explicit TimedSocket(int option)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        const timeval timeout{0, 100000};
        setsockopt(fds[0], SOL_SOCKET, option, &timeout, sizeof timeout);
        own = fdopen(fds[0], "r+");
    }
    ~TimedSocket()
    {
        releasestream(own);
        fclose(own);
        close(fds[1]);
    }
};

// On a blocking socket with a timeout, EAGAIN is the timeout: the call
// fails with its documented result instead of waiting without end.
TEST_F(Transfers, TimeoutOnABlockingDescriptorIsAFailure)
{
    const Deadline deadline(20);
    {
        TimedSocket socket(SO_RCVTIMEO);
        float sample = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readsamples(&sample, 1, socket.own), -1);
        EXPECT_EQ(nextsample(&sample, socket.own), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        TimedSocket socket(SO_SNDTIMEO);
        const std::vector<float> samples(1 << 20, 0.5f);
        const int64_t taken = emitsamples(samples.data(), samples.size(), socket.own);
        EXPECT_GE(taken, 0);
        EXPECT_LT(taken, static_cast<int64_t>(samples.size()));
    }
}

extern "C" void ignoresignal(int) {}

// A signal that interrupts the wait for a non-blocking descriptor (its
// handler installed without SA_RESTART) does not end it: the sample that
// arrives later is read.
TEST_F(Transfers, SignalDuringTheWaitDoesNotEndIt)
{
    const Deadline deadline(20);
    streams::Pipe pipe;
    fcntl(fileno(pipe.in), F_SETFL, fcntl(fileno(pipe.in), F_GETFL) | O_NONBLOCK);
    struct sigaction action {
    };
    action.sa_handler = ignoresignal;
    action.sa_flags = 0;
    struct sigaction saved {
    };
    sigaction(SIGUSR1, &action, &saved);
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pipe.send(streams::floatbytes({2.5f}));
    });
    float sample = 0;
    EXPECT_EQ(nextsample(&sample, pipe.in), 4);
    EXPECT_EQ(sample, 2.5f);
    writer.join();
    sigaction(SIGUSR1, &saved, nullptr);
}

} // namespace
