// Sequences of output calls and write faults chosen by the input, checked
// against the model of the stream: every result, every write, every byte.
#include "callmodel.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string problem = callmodel::run(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "model disagrees: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
