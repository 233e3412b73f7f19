// Sequences of calls against the models of the stream: output calls with
// writes that fall short, fail, are interrupted or find the descriptor not
// ready, and input calls on streams with and without headers read in pieces.
#include "callmodel.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{

// Runs a model on rounds of random inputs of shortest+[0, spread) bytes.
void agree(std::string (*model)(const uint8_t *, size_t), unsigned seed, size_t shortest, size_t spread)
{
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> input(shortest + random() % spread);
        for (uint8_t &b : input)
            b = static_cast<uint8_t>(random());
        const std::string problem = model(input.data(), input.size());
        ASSERT_EQ(problem, "") << "round " << round;
    }
}

TEST(CallSequences, AgreeWithTheModel)
{
    agree(callmodel::run, 20261212, 64, 1500);
}

TEST(CallSequences, InputAgreesWithTheModel)
{
    agree(callmodel::runinput, 20261213, 32, 800);
}

} // namespace
