// Sequences of calls chosen by the input, checked against the models of
// the stream: output calls with write faults (every result, every write,
// every byte), or input calls on a stream the input makes, read in pieces.
#include "callmodel.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string problem =
        data[0] % 2 == 0 ? callmodel::run(data + 1, size - 1) : callmodel::runinput(data + 1, size - 1);
    if (!problem.empty()) {
        std::fprintf(stderr, "model disagrees: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
