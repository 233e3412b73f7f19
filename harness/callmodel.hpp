// Sequences of calls on a stream, checked against a model of it: the
// output model (outputmodel.cpp, run) and the input model (inputmodel.cpp,
// runinput).
#ifndef TESTS_CALLMODEL_HPP
#define TESTS_CALLMODEL_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace callmodel
{

// Makes the calls that data encodes (setdefaultsize, appendproperty,
// setproperty, emitheader, emitbyte, emitproperty, emitsample,
// emitsamples, drainstream, releasestream, and the input calls, which a
// slot that wrote must refuse) on a stream over a real descriptor, each write of which
// data also makes pass, fall short, fail, be interrupted or find the
// descriptor not ready (waited for when data made it non-blocking, a
// failure when not).  Every result is checked against the model, every
// write against the bytes the model holds accepted and not yet sent (no
// byte twice, none out of order, blocks of 4096 bytes), and at the end the
// descriptor's bytes against the model's.  Returns "" when all agree, else
// what differed first.
std::string run(const uint8_t *data, size_t size);

// The input side: a stream that data chooses (a header whole, cut short or
// none, then any bytes), read through reads that data caps, by a sequence
// of loadheader, nextsample, readsamples and nextbyte calls that data
// chooses; every result and every byte delivered against a model of the
// format.  Returns "" when all agree, else what differed first.
std::string runinput(const uint8_t *data, size_t size);

} // namespace callmodel

#endif
