#include "cli.hpp"

#include <samplestream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace cli
{

void fail(std::string_view message)
{
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::exit(-1);
}

void showhelp(std::string_view help)
{
    const bool written = std::fwrite(help.data(), 1, help.size(), stdout) == help.size();
    std::exit(std::fflush(stdout) == 0 && written ? 0 : -1);
}

void showversion(std::string_view program)
{
    showhelp(std::string(program) + " (samplestream) " SAMPLESTREAM_VERSION "\n");
}

std::string escaped(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool isversion(const char *arg)
{
    return std::strcmp(arg, "--version") == 0;
}

namespace
{

// Process exit releases the table; until then leak checkers must see it held, and a
// store nothing reads survives link-time optimisation only when volatile.
void *volatile heldtable = nullptr;

// Maps a large table's pages in one call instead of one fault per page.
// Threads that fault the pages of one table in turn contend for the
// kernel's locks; mapped before they start, the pages cost a fraction.
// Where the call is unknown the pages fault in as before.
void populate(void *table, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr size_t worthwhile = size_t{1} << 20;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(table) + page - 1) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(table) + bytes) / page * page;
    if (bytes >= worthwhile && end > begin) {
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)table;
    (void)bytes;
#endif
}

constexpr bool isblank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool isdigit(char c)
{
    return c >= '0' && c <= '9';
}

void writetext(std::span<const float> table, const Messages &messages)
{
    for (const float value : table)
        if (std::printf("%f\n", static_cast<double>(value)) < 0)
            fail(messages.nowrite);
    // Every output ends with the library's drain, the text path too: with
    // no sample emitted it writes nothing, and it leaves standard output's
    // slot as the raw path would.
    flushsamples(stdout);
    if (std::fflush(stdout) != 0)
        fail(messages.nowrite);
}

void writesamples(std::span<const float> table, const Messages &messages)
{
    // The whole table in one call: the slot is looked up once, not once
    // per value, and the blocks leave as they would one sample at a time.
    const auto count = static_cast<int64_t>(table.size());
    if (emitsamples(table.data(), table.size(), stdout) != count)
        fail(messages.nowrite);
    // A float stream's drain gives its sample size once the last write went out.
    if (flushsamples(stdout) != SAMPLE_STORED)
        fail(messages.nowrite);
}

} // namespace

int32_t readlength(const char *text)
{
    while (isblank(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Accumulate in 64 bits and stop once past the range, so that no digit
    // string can overflow; a value out of range reads as 0.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; isdigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return 0;
    return static_cast<int32_t>(value);
}

int32_t lengthargument(const char *arg, const Messages &messages)
{
    if (arg[0] != '-' || arg[1] != 'L')
        fail(messages.usage);
    const int32_t length = readlength(arg + 2);
    if (length <= 0)
        fail(messages.illegallength);
    return length;
}

std::span<float> allocatetable(int32_t length, Start start, const Messages &messages)
{
    const auto count = static_cast<size_t>(length);
    if (count > SIZE_MAX / sizeof(float))
        fail(messages.noalloc);
    // calloc maps the zero pages of a large table lazily.
    void *table =
        start == Start::Zeroed ? std::calloc(count, sizeof(float)) : std::malloc(count * sizeof(float));
    if (table == nullptr)
        fail(messages.noalloc);
    populate(table, count * sizeof(float));
    heldtable = table;
    return {static_cast<float *>(table), count};
}

void writetable(std::span<const float> table, const Messages &messages)
{
    if (isatty(1))
        writetext(table, messages);
    else
        writesamples(table, messages);
}

} // namespace cli
