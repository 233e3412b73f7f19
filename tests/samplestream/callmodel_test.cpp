// Sequences of output calls against the model of the stream, with writes
// that fall short, fail, are interrupted or find the descriptor not ready.
#include "callmodel.hpp"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

TEST(CallSequences, AgreeWithTheModel)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> input(64 + random() % 1500);
        for (uint8_t &b : input)
            b = static_cast<uint8_t>(random());
        const std::string problem = callmodel::run(input.data(), input.size());
        ASSERT_EQ(problem, "") << "round " << round;
    }
}

// Sequences of input calls on streams with and without headers, read in
// pieces, against the model of the format.
TEST(CallSequences, InputAgreesWithTheModel)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> input(32 + random() % 800);
        for (uint8_t &b : input)
            b = static_cast<uint8_t>(random());
        const std::string problem = callmodel::runinput(input.data(), input.size());
        ASSERT_EQ(problem, "") << "round " << round;
    }
}

} // namespace
