#include "runprogram.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace run
{

namespace
{

struct Ends {
    int child = -1;  // the child's standard output
    int parent = -1; // what the parent reads, or -1
};

Ends openoutput(Output kind)
{
    int fds[2];
    switch (kind) {
    case Output::Pipe:
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        return {fds[1], fds[0]};
    case Output::Packets:
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        return {fds[1], fds[0]};
    case Output::Terminal: {
        int master, slave;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode); // lines arrive as the program wrote them
        tcsetattr(slave, TCSANOW, &mode);
        return {slave, master};
    }
    case Output::ClosedPipe:
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
        close(fds[0]);
        return {fds[1], -1};
    case Output::Stream: {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair");
        const int small = 4096;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        return {fds[1], fds[0]};
    }
    case Output::DevFull:
        return {open("/dev/full", O_WRONLY), -1};
    case Output::DevNull:
        return {open("/dev/null", O_WRONLY), -1};
    }
    throw std::logic_error("output kind");
}

// Keeps the first n processors of the affinity mask.
void pin(int n)
{
    cpu_set_t all, kept;
    CPU_ZERO(&kept);
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        _exit(126);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &kept);
            ++taken;
        }
    }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0)
        _exit(126);
}

// The emulator a cross build's programs run under, as words; none natively.
std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    const std::string joined = RUN_EMULATOR;
    for (size_t at = 0; at < joined.size();) {
        const size_t bar = std::min(joined.find('|', at), joined.size());
        words.push_back(joined.substr(at, bar - at));
        at = bar + 1;
    }
    return words;
}

[[noreturn]] void startchild(const std::string &path, const std::vector<std::string> &args, const Options &o,
                             int in, int out, int err)
{
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The runner ignores SIGPIPE; a program must meet a closed pipe as a
    // shell would start it.
    signal(SIGPIPE, SIG_DFL);
    for (int fd = 3; fd < 64; ++fd)
        close(fd);
    if (o.closedinput)
        close(0);
    if (!o.inputpath.empty()) {
        const int fd = open(o.inputpath.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0)
            _exit(126);
        close(fd);
    }
    for (const std::string &setting : o.environment) {
        const size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    // LeakSanitizer stops the world with ptrace at exit; stop signals from
    // outside during that phase can wedge it.  Leaks are checked elsewhere.
    if (o.stopandgo)
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (o.nonblocking)
        fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    if (o.processors > 0)
        pin(o.processors);
    if (o.addresslimit > 0 && !emulated()) {
        const rlimit limit{o.addresslimit, o.addresslimit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (o.addresslimit > 0 && emulated()) {
        // An emulated process's setrlimit never reaches the host, so the
        // emulator itself is started under the limit, by a host program.
        const std::vector<std::string> under = emulator();
        std::vector<std::string> words{"--as=" + std::to_string(o.addresslimit)};
        words.insert(words.end(), under.begin(), under.end());
        words.push_back(path);
        words.insert(words.end(), args.begin(), args.end());
        execute("prlimit", words, false);
    }
    if (!o.launcher.empty()) {
        std::vector<std::string> words(o.launcher.begin() + 1, o.launcher.end());
        words.push_back(path);
        words.insert(words.end(), args.begin(), args.end());
        execute(o.launcher.front(), words, false);
    }
    execute(path, args);
}

// Where the bytes read from one of the child's outputs go.
struct Sink {
    std::string &into;
    std::vector<size_t> *records = nullptr; // the size of every read
    size_t keeptail = 0;                    // keep only the last n bytes; 0: all
    uint64_t *count = nullptr;              // every byte read
};

// Reads what is there; false at the end of the stream.
bool take(int fd, const Sink &sink)
{
    static char block[1 << 16];
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) // EIO on a terminal whose other side is gone
        return false;
    sink.into.append(block, static_cast<size_t>(n));
    // Trimmed only now and then, so a long output costs no quadratic time.
    if (sink.keeptail > 0 && sink.into.size() > 2 * sink.keeptail + sizeof block)
        sink.into.erase(0, sink.into.size() - sink.keeptail);
    if (sink.records != nullptr)
        sink.records->push_back(static_cast<size_t>(n));
    if (sink.count != nullptr)
        *sink.count += static_cast<uint64_t>(n);
    return true;
}

// An unnamed file holding bytes, read from its start.
FILE *inputfile(const std::string &bytes)
{
    FILE *file = tmpfile();
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fflush(file) != 0 ||
        lseek(fileno(file), 0, SEEK_SET) != 0)
        throw std::runtime_error("input file");
    return file;
}

} // namespace

void execute(const std::string &path, const std::vector<std::string> &args, bool emulate)
{
    std::vector<std::string> words = emulate ? emulator() : std::vector<std::string>{};
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

Result program(const std::string &path, const std::vector<std::string> &args, const Options &options)
{
    Ends out = openoutput(options.output);
    int errpipe[2], inpipe[2];
    if (pipe(errpipe) != 0 || pipe(inpipe) != 0)
        throw std::runtime_error("pipe");
    FILE *file = options.inputfile ? inputfile(options.input) : nullptr;
    int typist = -1; // the terminal's other side, where input is typed
    int terminal = -1;
    if (options.terminalinput && openpty(&typist, &terminal, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    const int in = file != nullptr ? fileno(file) : terminal >= 0 ? terminal : inpipe[0];
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
        startchild(path, args, options, in, out.child, errpipe[1]);
    close(out.child);
    close(errpipe[1]);
    close(inpipe[0]);
    if (terminal >= 0)
        close(terminal);
    if (file != nullptr)
        fclose(file);
    // Input is small; a program that never reads it must not block us, and
    // one that has exited already must not end us by SIGPIPE.
    fcntl(inpipe[1], F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    const int typed = typist >= 0 ? typist : inpipe[1];
    if (file == nullptr && !options.input.empty() &&
        write(typed, options.input.data(), options.input.size()) < 0 && errno != EPIPE)
        throw std::runtime_error("input");
    close(inpipe[1]);

    if (options.readerdelayms > 0)
        usleep(static_cast<useconds_t>(options.readerdelayms) * 1000);
    Result result;
    const Sink sinks[2] = {
        {result.out, options.output == Output::Packets ? &result.writesizes : nullptr, options.keeptail,
         &result.outbytes},
        {result.err},
    };
    pollfd fds[2] = {{out.parent, POLLIN, 0}, {errpipe[0], POLLIN, 0}};
    int open = out.parent >= 0 ? 2 : 1;
    if (out.parent < 0)
        fds[0].fd = -1;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            if (options.stopandgo && i == 0) {
                // A stop signal interrupts a blocked write; the program
                // must carry on with the rest of its block.
                kill(pid, SIGSTOP);
                kill(pid, SIGCONT);
            }
            if (!take(fds[i].fd, sinks[i])) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (options.keeptail > 0 && result.out.size() > options.keeptail)
        result.out.erase(0, result.out.size() - options.keeptail);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (typist >= 0)
        close(typist);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::vector<float> floats(const std::string &bytes)
{
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

int processors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

bool emulated()
{
    return !emulator().empty();
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace run
