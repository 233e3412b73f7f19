#include "describe.hpp"

#include <cli.hpp>

#include <samplestream.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace streaminfo
{

namespace
{

// The full scale of 16-bit samples: -32768 is its negative end.
constexpr double FULL_SCALE = 32768.0;

// Magnitudes a float sample stream can hold and still be one: beyond them,
// or not finite, a value is more likely bytes of something else.
constexpr float HUGE_MAGNITUDE = 1e6f;
constexpr float TINY_MAGNITUDE = 1e-20f;

bool plausible(float v)
{
    const float magnitude = std::fabs(v);
    return v == 0.0f || (magnitude >= TINY_MAGNITUDE && magnitude <= HUGE_MAGNITUDE);
}

// The float whose bytes are v's in the other order.
float reversed(float v)
{
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (size_t i = 0; i < sizeof v / 2; ++i)
        std::swap(bytes[i], bytes[sizeof v - 1 - i]);
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// The level of the samples, in one pass: over finite values, the peak
// magnitude and where it first is, and the sum of squares.
struct Level {
    uint64_t count = 0;
    uint64_t nonfinite = 0;
    uint64_t implausible = 0;         // floats: not finite, or outside the magnitudes above
    uint64_t implausiblereversed = 0; // the same with each sample's bytes reversed
    double peak = 0.0;
    uint64_t peakat = 0;
    bool anyfinite = false;
    double squares = 0.0;
    uint64_t asfloats = 0;            // 2-byte samples: the floats their bytes make, two by two
    uint64_t asfloatsimplausible = 0; // of those, the ones no float stream holds
    bool asfloatsnonzero = false;
    int16_t firsthalf = 0;

    void add(double v)
    {
        if (!std::isfinite(v)) {
            ++nonfinite;
        } else {
            const double magnitude = std::fabs(v);
            if (!anyfinite || magnitude > peak) {
                peak = magnitude;
                peakat = count;
            }
            anyfinite = true;
            squares += v * v;
        }
        ++count;
    }
    void addfloat(float v)
    {
        implausible += plausible(v) ? 0 : 1;
        implausiblereversed += plausible(reversed(v)) ? 0 : 1;
        add(static_cast<double>(v));
    }
    void addshort(int16_t v)
    {
        if (count % 2 == 1) {
            unsigned char bytes[sizeof(float)];
            std::memcpy(bytes, &firsthalf, sizeof firsthalf);
            std::memcpy(bytes + sizeof firsthalf, &v, sizeof v);
            float f;
            std::memcpy(&f, bytes, sizeof f);
            ++asfloats;
            asfloatsimplausible += plausible(f) ? 0 : 1;
            asfloatsnonzero = asfloatsnonzero || f != 0.0f;
        }
        firsthalf = v;
        add(v);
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
        report += "  " + cli::escaped(p->name) + "=" + cli::escaped(p->value) + "\n";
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

// Samples of one width in blocks, then the bytes of a last sample cut
// short.  Returns the last read's result: 0 at the end, negative on an
// error.
template <typename Sample, typename Read, typename Add>
int readlevel(FILE *stream, Read read, Add add, uint64_t &trailing)
{
    Sample block[BUFFER_BYTES / sizeof(Sample)];
    int64_t n;
    while ((n = read(block, std::size(block), stream)) > 0)
        for (int64_t i = 0; i < n; ++i)
            add(block[i]);
    return n < 0 ? countbytes(stream, trailing) : 0;
}

// A statistic of no samples is none, not 0.
std::string ornone(bool any, const std::string &value)
{
    return any ? value : "none";
}

void describefloats(const Level &level, std::string &report)
{
    report +=
        "peak: " +
        ornone(level.anyfinite, format("%.9g", level.peak) + " at index " + std::to_string(level.peakat)) +
        "\n";
    const uint64_t finite = level.count - level.nonfinite;
    report +=
        "rms: " + ornone(finite > 0, format("%.6g", std::sqrt(level.squares / static_cast<double>(finite)))) +
        "\n";
    report += "not finite: " + std::to_string(level.nonfinite) + "\n";
    // One value in a hundred that no sample stream holds: say what the
    // bytes look like, the numbers above unchanged.
    if (level.implausible == 0 || level.implausible * 100 < level.count)
        return;
    report += "note: " + std::to_string(level.implausible) + " of " + std::to_string(level.count) +
              " values are not finite or outside 1e-20..1e6 in magnitude; with each sample's bytes "
              "reversed, " +
              std::to_string(level.implausiblereversed) + " would be";
    // Finite values out of range, a quarter or more either way round: more
    // likely 2-byte samples without the header that says so, each of which
    // is a plausible one.  (A float program's NaNs and infinities are its own.)
    if ((level.implausible - level.nonfinite) * 4 >= level.count &&
        level.implausiblereversed * 4 >= level.count)
        report += "; read as 16-bit samples, none would be (sethead FORMAT=S16 labels them so)";
    report += "\n";
}

void describeshorts(const Level &level, std::string &report)
{
    const bool any = level.count > 0;
    report += "peak: " +
              ornone(any, format("%.0f", level.peak) + " at index " + std::to_string(level.peakat) + " (" +
                              format("%.6g", level.peak / FULL_SCALE) + " of full scale)") +
              "\n";
    const double rms = any ? std::sqrt(level.squares / static_cast<double>(level.count)) : 0.0;
    report += "rms: " +
              ornone(any, format("%.6g", rms) + " (" + format("%.6g", rms / FULL_SCALE) + " of full scale)") +
              "\n";
    // Floats labelled as 2-byte samples: their bytes, two by two, are
    // plausible floats (and not all zero, as silence of either width is).
    if (level.asfloats > 0 && level.asfloatsnonzero && level.asfloatsimplausible * 100 < level.asfloats)
        report += "note: read as 4-byte floats, " +
                  std::to_string(level.asfloats - level.asfloatsimplausible) + " of " +
                  std::to_string(level.asfloats) +
                  " values would lie in 1e-20..1e6 in magnitude (sethead FORMAT=FLOATSAM labels them so)\n";
}

// A property's value as a positive number: all of it, no text after.
bool positive(const char *text, double &value)
{
    if (text == nullptr)
        return false;
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value > 0.0;
}

// A property's value as a positive integer: decimal digits only.
bool positiveinteger(const char *text, uint64_t &value)
{
    if (text == nullptr || *text == '\0')
        return false;
    value = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    return value > 0;
}

// How long the samples last: frames of CHANNELS samples (single samples
// without CHANNELS), and whether a duration can be told at all.
struct Frames {
    uint64_t count;
    bool timed;
};

// Channels and frames when the header says CHANNELS.
Frames describeframes(FILE *stream, uint64_t samples, std::string &report)
{
    const char *channeltext = propertyvalue(stream, "CHANNELS");
    uint64_t frames = samples;
    bool timed = true;
    if (channeltext != nullptr) {
        uint64_t channels = 0;
        if (positiveinteger(channeltext, channels)) {
            frames = samples / channels;
            report += "channels: " + std::to_string(channels) + "\n";
            report += "frames: " + std::to_string(frames);
            if (const uint64_t rest = samples % channels; rest > 0)
                report += ", and " + std::to_string(rest) + (rest == 1 ? " sample" : " samples") +
                          " of a frame cut short";
            report += "\n";
        } else {
            report += "channels: not a positive integer: " + cli::escaped(channeltext) + "\n";
            timed = false;
        }
    }
    return {frames, timed};
}

// The duration of the frames at a positive RATE (per channel).  A rate
// so small that the duration is past every number (RATE=1e-320) gives
// none, as a rate that is no positive number does.
void describeduration(FILE *stream, const Frames &frames, std::string &report)
{
    double rate = 0.0;
    if (!frames.timed || !positive(propertyvalue(stream, "RATE"), rate))
        return;
    if (const double seconds = static_cast<double>(frames.count) / rate; std::isfinite(seconds))
        report += "duration: " + format("%.6g", seconds) + " s\n";
}

// What a header that began and was not whole leaves to say: how many
// bytes the reader took, the pairs it read, and the bytes after them.
Outcome describebroken(FILE *stream, int64_t taken, std::string &report)
{
    uint64_t pairs = 0;
    // The pairs read before the header broke: the list starts at HEAD.
    for (const Property *p = findproperty(stream, "HEAD"); p != nullptr; p = p->next)
        ++pairs;
    report += "header: not whole: " + std::to_string(taken) + " bytes taken, " + std::to_string(pairs) +
              (pairs == 1 ? " pair" : " pairs") + " read\n";
    uint64_t rest = 0;
    const int r = countbytes(stream, rest);
    report += "bytes after it: " + std::to_string(rest) + "\n";
    releasestream(stream);
    return r < 0 ? Outcome::Unreadable : Outcome::Broken;
}

} // namespace

Outcome describe(FILE *stream, std::string &report)
{
    const Property *list = loadheader(stream);
    if (const int64_t taken = brokenheader(stream); taken > 0)
        return describebroken(stream, taken, report);
    describeheader(list, report);
    const int size = samplewidth(stream);
    report += "sample size: " + std::to_string(size) + " bytes\n";
    Level level;
    uint64_t trailing = 0;
    int r;
    if (size == SAMPLE_STORED) {
        r = readlevel<float>(
            stream, readsamples, [&](float v) { level.addfloat(v); }, trailing);
    } else if (size == 2) {
        r = readlevel<int16_t>(
            stream, readshorts, [&](int16_t v) { level.addshort(v); }, trailing);
    } else {
        uint64_t bytes = 0;
        r = countbytes(stream, bytes);
        level.count = bytes / static_cast<uint64_t>(size);
        trailing = bytes % static_cast<uint64_t>(size);
    }
    report += "samples: " + std::to_string(level.count) + "\n";
    if (trailing > 0)
        report += "trailing bytes: " + std::to_string(trailing) + "\n";
    const Frames frames = describeframes(stream, level.count, report);
    if (size == SAMPLE_STORED)
        describefloats(level, report);
    else if (size == 2)
        describeshorts(level, report);
    describeduration(stream, frames, report);
    releasestream(stream);
    return r < 0 ? Outcome::Unreadable : Outcome::Described;
}

} // namespace streaminfo
