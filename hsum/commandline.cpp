#include "commandline.hpp"

#include <cstdlib>
#include <cstring>

namespace hsum
{

Layout readlayout(char *const argv[])
{
    const char *arg = argv[2];
    if (std::strcmp(arg, "-c") == 0)
        return {true, 3};
    // A sign before a digit or a point starts a number; "-" alone reads as
    // the number 0.
    if (arg[0] == '-' && arg[1] != '\0' && std::strchr("0123456789.", arg[1]) == nullptr)
        return {false, 3};
    return {false, 2};
}

float readnumber(const char *text)
{
    // strtod is atof without the undefined behaviour on out-of-range text.
    return static_cast<float>(std::strtod(text, nullptr));
}

} // namespace hsum
