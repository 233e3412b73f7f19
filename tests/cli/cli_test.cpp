// The -L<length> number, read as atoi reads it but safe past int32_t, and
// the table's output when its writes fail or move nothing.
#include "faults.hpp"

#include <cli.hpp>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

TEST(ReadLength, ReadsLikeAtoiAndRefusesOverflow)
{
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"4", 4},
        {" \t\n12abc", 12},
        {"+7", 7},
        {"0005", 5},
        {"-3", -3},
        {"", 0},
        {"x", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"4294967297", 0},
        {"99999999999999999999", 0},
        {"00000000000000000000000000000009", 9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cli::readlength(c.text), c.value) << '"' << c.text << '"';
}

} // namespace

namespace
{

// The table's output whose writes a plan decides, in a child (the
// program's failure ends it): its exit status and standard error.
struct Outcome {
    int status;
    std::string err;
    std::string out;
};

Outcome writethrough(size_t values, std::deque<faults::Action> plan)
{
    streams::MemFile out;
    streams::MemFile err;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out.file), 1);
        dup2(fileno(err.file), 2);
        faults::watchonly(1, std::move(plan));
        const std::vector<float> table(values, 0.25f);
        constexpr cli::Messages messages{.usage = "",
                                         .illegallength = "",
                                         .noalloc = "",
                                         .nowrite = "TABLE: Cannot write output\n",
                                         .allzero = ""};
        cli::writetable(table, messages);
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err.contents(), out.contents()};
}

// A write that moves nothing fails the output as a write that fails does,
// the last block's too: the message, status 255, and no claim of success.
TEST(WriteTable, WritesThatMoveNothingFail)
{
    const struct {
        const char *name;
        size_t values;
        std::deque<faults::Action> plan;
        size_t arrived;
    } cases[] = {
        {"the only block writes 0 bytes", 10, {faults::limit(0)}, 0},
        {"the last block writes 0 bytes",
         1100,
         {faults::Action{faults::Action::Pass}, faults::limit(0)},
         4096},
        {"the last block fails", 1100, {faults::Action{faults::Action::Pass}, faults::failwith(EIO)}, 4096},
        {"every block goes out", 1100, {}, 4400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = writethrough(c.values, c.plan);
        const bool whole = c.arrived == 4 * c.values;
        EXPECT_EQ(o.status, whole ? 0 : 255);
        EXPECT_EQ(o.err, whole ? "" : "TABLE: Cannot write output\n");
        EXPECT_EQ(o.out.size(), c.arrived);
    }
}

} // namespace

namespace
{

// The programs' escaping and the library's own, in its one diagnostic,
// show every byte alike: a name streaminfo prints and a symbol the
// library reports read the same.
TEST(Escaped, AsTheLibraryEscapesASymbol)
{
    EXPECT_EQ(cli::escaped("a\\b\x01\x7f\xff~ "), "a\\\\b\\x01\\x7f\\xff~ ");
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string symbol(MAX_SYMBOL, static_cast<char>(byte));
        streams::MemFile input;
        const std::string bytes = std::string("HEAD\0", 5) + symbol + "more";
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), input.file), bytes.size());
        ASSERT_EQ(fflush(input.file), 0);
        ASSERT_EQ(fseek(input.file, 0, SEEK_SET), 0);
        streams::MemFile err;
        {
            streams::Redirect toerr(2, fileno(err.file));
            EXPECT_EQ(loadheader(input.file), nullptr);
        }
        EXPECT_EQ(err.contents(), "symbol too long: " + cli::escaped(symbol) + "\n");
        releasestream(input.file);
    }
}

} // namespace
