/* lowpass: a one-pole low-pass filter for float sample streams.  Hands
 * standard input's header on, then makes each output y = y + k * (x - y),
 * y starting at 0, for a k above 0 and at most 1: the smaller k, the
 * softer and quieter the sound.
 *
 *     rtab -L48000 | lowpass 0.1 > softnoise.f32
 */
#include <samplestream.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void fail(const char *message)
{
    fprintf(stderr, "lowpass: %s\n", message);
    exit(1);
}

int main(int argc, char *argv[])
{
    const float k = argc > 1 ? strtof(argv[1], NULL) : 1.0f;
    float block[1024];
    float y = 0.0f;
    int64_t n;

    if (!(k > 0.0f && k <= 1.0f))
        fail("k must lie above 0 and at most 1");
    if (isatty(0) || isatty(1))
        fail("will not read or write samples at a terminal");
    loadheader(stdin);
    if (brokenheader(stdin) > 0)
        fail("the input's header is not whole");
    if (samplewidth(stdin) != 4)
        fail("the input's samples are 16-bit: this filter reads floats");
    if (copyheader(stdin, stdout) != 0)
        fail("cannot write the header");
    while ((n = readsamples(block, 1024, stdin)) > 0) {
        for (int64_t i = 0; i < n; ++i)
            block[i] = y += k * (block[i] - y);
        if (emitsamples(block, (size_t)n, stdout) != n)
            fail("cannot write output");
    }
    if (n < 0)
        fail("cannot read input");
    if (flushsamples(stdout) < 0)
        fail("cannot write output");
    return 0;
}
