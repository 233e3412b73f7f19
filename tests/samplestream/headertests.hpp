// What the header tests share: the fixture, the worked headers, and
// helpers to build lists and read streams back.
#ifndef TESTS_HEADERTESTS_HPP
#define TESTS_HEADERTESTS_HPP

#include "faults.hpp"
#include "format.hpp"
#include "freshlibrary.hpp"

#include <samplestream.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace headertests
{

using streams::floatbytes;

using Pairs = std::vector<std::pair<std::string, std::string>>;

using Header = streams::FreshLibrary;

inline std::string bytes(const char *s, size_t n)
{
    return {s, n};
}

inline Pairs listof(const Property *node)
{
    Pairs pairs;
    for (; node != nullptr; node = node->next)
        pairs.emplace_back(node->name, node->value);
    return pairs;
}

inline void appendall(FILE *stream, const Pairs &pairs)
{
    for (const auto &[name, value] : pairs)
        ASSERT_EQ(appendproperty(stream, name.c_str(), value.c_str()), 0);
}

// The worked headers: pairs, their bytes with padding, the sample size
// and the sample cursor after the header, and the pairs before "TAIL".
struct Worked {
    const char *name;
    Pairs pairs;
    std::string encoded;
    int16_t samplesize;
    int16_t samplepos;
    int count;
};

inline const std::vector<Worked> &worked()
{
    static const std::vector<Worked> cases = {
        {"floats",
         {{"HEAD", "x"}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}},
         bytes("HEAD\0x\0FORMAT\0FLOATSAM\0TAIL\0\0\0\0\0", 32),
         4,
         8,
         2},
        {"no format", {{"HEAD", ""}, {"TAIL", ""}}, bytes("HEAD\0\0TAIL\0\0", 12), 4, 3, 1},
        {"other format",
         {{"HEAD", ""}, {"FORMAT", "y"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0y\0TAIL\0\0\0", 22),
         2,
         11,
         2},
        {"case matters",
         {{"HEAD", ""}, {"FORMAT", "floatsam"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0floatsam\0TAIL\0\0", 28),
         2,
         14,
         2},
        {"first format decides",
         {{"HEAD", ""}, {"FORMAT", "FLOATSAM"}, {"FORMAT", "x"}, {"TAIL", ""}},
         bytes("HEAD\0\0FORMAT\0FLOATSAM\0FORMAT\0x\0TAIL\0\0\0\0\0", 40),
         4,
         10,
         3},
        {"0xFF in a value",
         {{"HEAD", "\xff\xff"}, {"TAIL", "\xff"}},
         bytes("HEAD\0\xff\xff\0TAIL\0\xff\0", 15) + '\0',
         4,
         4,
         1},
    };
    return cases;
}

// Samples without a zero byte, so that none reads as a NUL.
inline std::string floatrun(int n)
{
    std::string bytes;
    for (unsigned i = 0; i < static_cast<unsigned>(n); ++i) {
        const uint32_t bits = 0x3f000000u | (i % 200 + 1) << 16 | (i % 250 + 1) << 8 | (i % 251 + 1);
        bytes.append(reinterpret_cast<const char *>(&bits), 4);
    }
    return bytes;
}

inline std::string readall(FILE *in)
{
    std::string bytes;
    float block[300];
    int64_t n;
    while ((n = readsamples(block, 300, in)) > 0)
        bytes.append(reinterpret_cast<const char *>(block), static_cast<size_t>(n) * 4);
    EXPECT_EQ(n, 0);
    return bytes;
}

inline std::string inputof(const std::string &bytes, streams::MemFile &file)
{
    const int fd = fileno(file.file);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// Pairs of one-letter names and values of up to 1023 bytes, HEAD to TAIL,
// holding exactly bytes bytes of pairs.
inline Pairs listofsize(size_t bytes)
{
    const size_t most = 2 + MAX_SYMBOL - 1 + 1; // "N", NUL, the longest value, NUL
    const size_t left = bytes - 12;             // HEAD and TAIL, empty
    const size_t count = (left + most - 1) / most;
    Pairs pairs{{"HEAD", ""}};
    for (size_t i = 0; i < count; ++i)
        pairs.emplace_back("N", std::string(left / count + (i < left % count ? 1 : 0) - 3, 'v'));
    pairs.emplace_back("TAIL", "");
    return pairs;
}

// A list of nodes the caller owns, as a program builds one to install.
struct NodeList {
    std::vector<Property *> nodes;
    explicit NodeList(const Pairs &pairs)
    {
        for (const auto &[name, value] : pairs) {
            nodes.push_back(makeproperty(name.c_str(), value.c_str()));
            if (nodes.size() > 1) {
                nodes[nodes.size() - 2]->next = nodes.back();
                nodes.back()->prev = nodes[nodes.size() - 2];
            }
        }
    }
    ~NodeList()
    {
        for (Property *node : nodes) {
            free(node->name);
            free(node->value);
            free(node);
        }
    }
    NodeList(const NodeList &) = delete;
    NodeList &operator=(const NodeList &) = delete;
};

// A stream's bytes on a file read through the library from its start.
struct Readback {
    streams::MemFile file;
    explicit Readback(const std::string &bytes)
    {
        if (fwrite(bytes.data(), 1, bytes.size(), file.file) != bytes.size() || fflush(file.file) != 0 ||
            fseek(file.file, 0, SEEK_SET) != 0)
            throw std::runtime_error("readback");
    }
};

} // namespace headertests

#endif
