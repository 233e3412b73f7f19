// The floating-point rules every table is computed under.  Tables are
// compared bit for bit, so a build that would change a bit is refused
// here rather than producing other numbers.
#ifndef TABLECLI_FLOATRULES_HPP
#define TABLECLI_FLOATRULES_HPP

#include <cfloat>
#include <limits>

// Reassociation, contraction or flushed denormals change tables.
#if defined(__FAST_MATH__)
#error "the tables must be built without -ffast-math"
#endif

// Each float operation must round to float when it happens: a unit that
// keeps intermediates wider (x87 without -msse2 -mfpmath=sse) rounds once
// at the end instead, and gives other values.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the tables need float and double arithmetic evaluated in their own precision (FLT_EVAL_METHOD 0)"
#endif

// Division by zero must give an infinity, rounding must be IEEE 754's.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "the tables need IEEE 754 single and double precision");

#endif
