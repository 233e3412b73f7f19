// rtab: a function table of unseeded pseudo-random values in [-1, 1].
#include "randmap.hpp"

#include <cli.hpp>

#include <cstdlib>

namespace
{

constexpr cli::Messages messages{
    .usage = "Usage: rtab -Llength\n",
    .illegallength = "RTAB: Illegal length expression\n",
    .noalloc = "RTAB: Cannot allocate table\n",
    .nowrite = "RTAB: Cannot write output\n",
    .allzero = {},
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        cli::fail(messages.usage);
    const int32_t length = cli::lengthargument(argv[1], messages);
    // Every element is assigned below, so the table need not be cleared.
    const std::span<float> table = cli::allocatetable(length, cli::Start::Uncleared, messages);
    // One rand() per element in index order: a shorter table is always a
    // prefix of a longer one.
    for (float &value : table)
        value = rtab::randomvalue(std::rand());
    cli::writetable(table, messages);
    std::exit(0);
}
