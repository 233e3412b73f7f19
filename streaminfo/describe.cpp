#include "describe.hpp"

#include <samplestream.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace streaminfo
{

namespace
{

// The level of float samples, in one pass.
struct Level {
    uint64_t count = 0;
    uint64_t nonfinite = 0;
    float peak = 0.0f;
    uint64_t peakat = 0;
    bool anyfinite = false;
    double squares = 0.0;

    void add(float v)
    {
        if (!std::isfinite(v)) {
            ++nonfinite;
        } else {
            const float magnitude = std::fabs(v);
            if (!anyfinite || magnitude > peak) {
                peak = magnitude;
                peakat = count;
            }
            anyfinite = true;
            squares += static_cast<double>(v) * static_cast<double>(v);
        }
        ++count;
    }
};

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

void describeheader(const Property *list, std::string &report)
{
    if (list == nullptr) {
        report += "header: none\n";
        return;
    }
    report += "header:\n";
    for (const Property *p = list; p != nullptr; p = p->next)
        report += "  " + escaped(p->name) + "=" + escaped(p->value) + "\n";
}

// The bytes left, counted through the library (past any pad).  Returns
// the last read's result: 0 at the end, negative on an error.
int countbytes(FILE *stream, uint64_t &bytes)
{
    unsigned char byte;
    int r;
    while ((r = nextbyte(&byte, stream)) > 0)
        ++bytes;
    return r;
}

// Float samples in blocks; then the bytes of a last sample cut short.
int readfloats(FILE *stream, Level &level, uint64_t &trailing)
{
    float block[BUFFER_BYTES / sizeof(float)];
    int64_t n;
    while ((n = readsamples(block, std::size(block), stream)) > 0)
        for (int64_t i = 0; i < n; ++i)
            level.add(block[i]);
    return n < 0 ? countbytes(stream, trailing) : 0;
}

void describelevel(const Level &level, std::string &report)
{
    if (level.anyfinite)
        report += "peak: " + format("%.9g", static_cast<double>(level.peak)) + " at index " +
                  std::to_string(level.peakat) + "\n";
    else
        report += "peak: none\n";
    const uint64_t finite = level.count - level.nonfinite;
    const double rms = finite > 0 ? std::sqrt(level.squares / static_cast<double>(finite)) : 0.0;
    report += "rms: " + format("%.6g", rms) + "\n";
    report += "not finite: " + std::to_string(level.nonfinite) + "\n";
}

// The header's RATE when it is a positive number, else 0.
double rateof(FILE *stream)
{
    const char *rate = propertyvalue(stream, "RATE");
    if (rate == nullptr)
        return 0.0;
    char *end = nullptr;
    const double value = std::strtod(rate, &end);
    return end != rate && *end == '\0' && std::isfinite(value) && value > 0.0 ? value : 0.0;
}

} // namespace

std::string escaped(const std::string &symbol)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : symbol) {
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

Outcome describe(FILE *stream, std::string &report)
{
    const Property *list = loadheader(stream);
    describeheader(list, report);
    const int size = streamtable[fileno(stream)].samplesize;
    report += "sample size: " + std::to_string(size) + " bytes\n";
    Level level;
    uint64_t bytes = 0;
    int r;
    uint64_t samples;
    uint64_t trailing;
    if (size == SAMPLE_STORED) {
        r = readfloats(stream, level, bytes);
        samples = level.count;
        trailing = bytes;
    } else {
        r = countbytes(stream, bytes);
        samples = bytes / static_cast<uint64_t>(size);
        trailing = bytes % static_cast<uint64_t>(size);
    }
    report += "samples: " + std::to_string(samples) + "\n";
    if (trailing > 0)
        report += "trailing bytes: " + std::to_string(trailing) + "\n";
    if (size == SAMPLE_STORED)
        describelevel(level, report);
    if (const double rate = rateof(stream); rate > 0.0)
        report += "duration: " + format("%.6g", static_cast<double>(samples) / rate) + " s\n";
    releasestream(stream);
    return r < 0 ? Outcome::Unreadable : Outcome::Described;
}

} // namespace streaminfo
