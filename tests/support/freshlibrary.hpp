// A test fixture: each test starts and ends with the library as at
// process start and no fault planned; and a comparison of byte strings.
#ifndef TESTS_FRESHLIBRARY_HPP
#define TESTS_FRESHLIBRARY_HPP

#include "faults.hpp"

#include <gtest/gtest.h>
#include <string>

namespace streams
{

// Whether two byte strings are equal; when not, their sizes and the first
// difference, instead of megabytes of bytes.
inline ::testing::AssertionResult samebytes(const std::string &got, const std::string &want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return ::testing::AssertionFailure()
           << got.size() << " bytes instead of " << want.size() << ", the first difference at byte " << at;
}

class FreshLibrary : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetlibrary();
        faults::reset();
    }
    void TearDown() override
    {
        faults::reset();
        resetlibrary();
    }
};

} // namespace streams

#endif
