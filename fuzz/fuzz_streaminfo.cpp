// streaminfo's whole description of any stream, read in chunks the input
// chooses: no crash, no undefined behaviour, and never more samples than
// the bytes held.
#include "faults.hpp"

#include <describe.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // A stream that began a header and did not finish it is said to be
    // that, and no more; any other is measured.  Pair lines start with two
    // spaces, and a pair's own newlines are escaped: only the count's line
    // starts with "samples: ".
    const bool broken = report.rfind("header: not whole: ", 0) == 0;
    if (outcome != (broken ? streaminfo::Outcome::Broken : streaminfo::Outcome::Described))
        std::abort();
    const char *count = broken ? "\nbytes after it: " : "\nsamples: ";
    const size_t at = report.find(count);
    if (at == std::string::npos ||
        std::strtoull(report.c_str() + at + std::strlen(count), nullptr, 10) > input.size())
        std::abort();
    return 0;
}
