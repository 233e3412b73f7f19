// The version this library was built as, for programs to compare with the
// header they were compiled with.
#include "samplestream.h"

const char *samplestreamversion(void)
{
    return SAMPLESTREAM_VERSION;
}
