/*
 * Replaces write, read and malloc at link time through the __wrap_ entry points, handing each call
 * on to the __real_ one. Reads and writes on one watched descriptor take the next planned action,
 * or, for writes, the chooser's action, and all other descriptors pass straight through. The
 * plans, the read cap, the write log, the chooser, the observer and the malloc countdown are
 * file-scope state shared by the wrappers, and reset clears all of it. The streams helpers give
 * tests stdio handles over pipes and anonymous files, and releasing a handle frees its library
 * slot before the handle is closed.
 */
#include "faults.hpp"

#include <streamtable.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
ssize_t __real_write(int fd, const void *buf, size_t count);
ssize_t __real_read(int fd, void *buf, size_t count);
void *__real_malloc(size_t size);
}

namespace
{

int watched = -1;
std::deque<faults::Action> writeplan;
std::deque<faults::Action> readplan;
size_t readcap = 0;
std::vector<faults::Call> writelog;
std::function<faults::Action(size_t)> writechooser;
faults::WriteObserver writeobserver;
int malloccountdown = 0;

// An exhausted plan yields Pass, so a watched descriptor behaves normally once its planned faults
// are used up.
faults::Action next(std::deque<faults::Action> &plan)
{
    if (plan.empty())
        return {faults::Action::Pass};
    faults::Action a = plan.front();
    plan.pop_front();
    return a;
}

} // namespace

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t count)
{
    if (fd != watched)
        return __real_write(fd, buf, count);
    // A chooser, when one is set, takes precedence over the plan, and the plan is then not
    // consumed.
    const faults::Action a = writechooser ? writechooser(count) : next(writeplan);
    ssize_t r;
    if (a.kind == faults::Action::Fail) {
        errno = a.error;
        r = -1;
    } else {
        r = __real_write(fd, buf, a.kind == faults::Action::Limit ? std::min(count, a.limit) : count);
    }
    // errno is saved before logging and observing and restored afterwards, so calls made by the
    // log or the observer cannot change the errno the caller is given.
    const int error = errno;
    writelog.push_back({count, r});
    if (writeobserver)
        writeobserver(static_cast<const unsigned char *>(buf), count, r, error);
    errno = error;
    return r;
}

extern "C" ssize_t __wrap_read(int fd, void *buf, size_t count)
{
    if (fd != watched)
        return __real_read(fd, buf, count);
    const faults::Action a = next(readplan);
    if (a.kind == faults::Action::Fail) {
        errno = a.error;
        return -1;
    }
    // The plan's limit and the read cap both apply. For example, a read of 4096 with Limit 100 and
    // a cap of 7 moves at most 7 bytes.
    size_t n = a.kind == faults::Action::Limit ? std::min(count, a.limit) : count;
    if (readcap > 0)
        n = std::min(n, readcap);
    return __real_read(fd, buf, n);
}

extern "C" void *__wrap_malloc(size_t size)
{
    // With failmalloc(2), the first call counts down to 1 and succeeds, and the second reaches 0
    // and fails. Setting the count back to 1 makes every later call also reach 0 and fail.
    if (malloccountdown > 0 && --malloccountdown == 0) {
        malloccountdown = 1; // keep failing until reset
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace faults
{

void watch(int fd)
{
    watched = fd;
}
void planwrites(std::deque<Action> plan)
{
    writeplan = std::move(plan);
}
void planreads(std::deque<Action> plan)
{
    readplan = std::move(plan);
}
void capreads(size_t n)
{
    readcap = n;
}
void choosewrites(std::function<Action(size_t count)> chooser)
{
    writechooser = std::move(chooser);
}
void observewrites(WriteObserver observer)
{
    writeobserver = std::move(observer);
}
const std::vector<Call> &writes()
{
    return writelog;
}
std::vector<size_t> writesizes()
{
    std::vector<size_t> sizes;
    for (const Call &c : writelog)
        sizes.push_back(static_cast<size_t>(c.result));
    return sizes;
}
void failmalloc(int n)
{
    malloccountdown = n;
}
void reset()
{
    watched = -1;
    writeplan.clear();
    readplan.clear();
    readcap = 0;
    writelog.clear();
    writechooser = nullptr;
    writeobserver = nullptr;
    malloccountdown = 0;
}

void watchonly(int fd, std::deque<Action> plan)
{
    // Resetting first keeps an earlier case's plans, chooser, observer or log from carrying over.
    reset();
    watch(fd);
    planwrites(std::move(plan));
}

} // namespace faults

namespace streams
{

void resetslot(int fd)
{
    samplestream::releaseslot(fd);
}

void resetlibrary()
{
    // Every slot below MAX_STREAMS is released, then the default sample size and passthruoff go
    // back to their starting values.
    for (int fd = 0; fd < MAX_STREAMS; ++fd)
        resetslot(fd);
    defaultsamplesize = 4;
    passthruoff = 0;
}

Pipe::Pipe()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    in = fdopen(fds[0], "r");
    out = fdopen(fds[1], "w");
}

// A stream that goes away lets its slot go, so the next stream on the
// same descriptor starts fresh.
void closestream(FILE *&stream)
{
    if (stream != nullptr) {
        releasestream(stream);
        fclose(stream);
    }
    stream = nullptr;
}

Pipe::~Pipe()
{
    closestream(in);
    closeout();
}

void Pipe::closeout()
{
    closestream(out);
}

void Pipe::send(const std::string &bytes)
{
    // Writing through __real_write bypasses the seam, so a watched write end consumes no planned
    // action and adds nothing to the log.
    if (__real_write(fileno(out), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pipe write");
}

MemFile::MemFile()
{
#if HARNESS_HAVE_MEMFD_CREATE
    const int fd = memfd_create("stream", 0);
    if (fd < 0)
        throw std::runtime_error("memfd_create");
    file = fdopen(fd, "w+");
#else
    // Elsewhere an unnamed temporary file serves the same.
    file = tmpfile();
#endif
    if (file == nullptr)
        throw std::runtime_error("stream file");
}

MemFile::~MemFile()
{
    closestream(file);
}

std::string MemFile::contents() const
{
    std::string bytes;
    char block[65536];
    off_t at = 0;
    ssize_t n;
    // pread at an explicit offset leaves the handle's file position alone. It sees only bytes
    // already written to the descriptor, not any still held in stdio's buffer.
    while ((n = pread(fileno(file), block, sizeof block, at)) > 0) {
        bytes.append(block, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

Redirect::Redirect(int target_, int fd) : target(target_), saved(dup(target_))
{
    // Flushing first sends output already buffered for standard output to the old descriptor, not
    // the redirected one.
    if (target == 1)
        fflush(stdout);
    dup2(fd, target);
}

Redirect::~Redirect()
{
    dup2(saved, target);
    close(saved);
}

std::string floatbytes(std::initializer_list<float> values)
{
    std::string bytes;
    for (float v : values)
        bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

} // namespace streams
