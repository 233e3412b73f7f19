// What the tests, the models and the fuzz targets know of the stream
// format, written apart from the library: the bytes of a list of pairs, a
// parser of a header at the start of a stream, and the first disagreement
// of a run with a model.
#ifndef HARNESS_FORMAT_HPP
#define HARNESS_FORMAT_HPP

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace harness
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the format makes of a stream read by loadheader from its start:
// the pairs read, whether they form a header, the sample size, and the
// byte where the samples start (after the pad; where reading stopped when
// there is no header).
struct Parsed {
    Pairs pairs;
    bool header = false;
    int size = 4;
    size_t start = 0;
    size_t broken = 0; // bytes of a header that began and was not whole
};

Parsed parseheader(const std::string &in);

// The bytes of a list as a header holds it: each name and value ended by
// a NUL byte, nothing between them.
inline std::string encodepairs(const Pairs &pairs)
{
    std::string s;
    for (const auto &[name, value] : pairs)
        s.append(name).append(1, '\0').append(value).append(1, '\0');
    return s;
}

// A whole header: the list's bytes, then zero bytes up to a multiple of
// the sample size.
inline std::string encodeheader(const Pairs &pairs, size_t size = 4)
{
    std::string s = encodepairs(pairs);
    return s.append((size - s.size() % size) % size, '\0');
}

// The first thing a run found that differs from its model.
struct Disagreement {
    std::string problem;

    void check(bool ok, const std::string &what)
    {
        if (!ok && problem.empty())
            problem = what;
    }
    void expect(long long got, long long want, const char *call)
    {
        check(got == want, std::string(call) + " returned " + std::to_string(got) + ", the model says " +
                               std::to_string(want));
    }
};

} // namespace harness

#endif
