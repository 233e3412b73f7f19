// streaminfo's whole description of any stream, read in chunks the input
// chooses: no crash, no undefined behaviour, and never more samples than
// the bytes held.
#include "faults.hpp"

#include <describe.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t cap = data[0] % 64 + 1;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    streams::resetlibrary();
    faults::reset();
    FILE *in = tmpfile();
    if (in == nullptr || fwrite(input.data(), 1, input.size(), in) != input.size() || fflush(in) != 0 ||
        lseek(fileno(in), 0, SEEK_SET) != 0)
        std::abort();
    faults::watch(fileno(in));
    faults::capreads(cap);
    // The library's own diagnostics go to standard error; keep them quiet.
    std::string report;
    const streaminfo::Outcome outcome = streaminfo::describe(in, report);
    fclose(in);
    faults::reset();
    if (outcome != streaminfo::Outcome::Described)
        std::abort();
    // Pair lines start with two spaces, and a pair's own newlines are
    // escaped: only the count's line starts with "samples: ".
    const size_t at = report.find("\nsamples: ");
    if (at == std::string::npos || std::strtoull(report.c_str() + at + 10, nullptr, 10) > input.size())
        std::abort();
    return 0;
}
