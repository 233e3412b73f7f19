/* gain: a sample stream filter.  Reads standard input's header, if it has
 * one, hands it on to standard output, then multiplies every sample by the
 * factor given (none: the samples pass unchanged).  Float samples are
 * multiplied in single precision; 16-bit samples (a FORMAT other than
 * FLOATSAM) too, then rounded to the nearest integer, halves away from
 * zero, and clamped to -32768..32767 (a product that is not a number
 * gives 0).
 *
 *     hsum -L48000 440 0.5 0 | gain 0.5 > quieter.f32
 */
#include <samplestream.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int scaled = 0;
static float factor = 1.0f;

static void fail(const char *message)
{
    fprintf(stderr, "gain: %s\n", message);
    exit(1);
}

static int16_t scaleshort(int16_t x)
{
    const float y = roundf((float)x * factor);
    if (y >= 32767.0f)
        return 32767;
    if (y <= -32768.0f)
        return -32768;
    return y == y ? (int16_t)y : 0;
}

static void floats(void)
{
    float block[1024];
    int64_t n;
    while ((n = readsamples(block, 1024, stdin)) > 0) {
        if (scaled)
            for (int64_t i = 0; i < n; ++i)
                block[i] *= factor;
        if (emitsamples(block, (size_t)n, stdout) != n)
            fail("cannot write output");
    }
    if (n < 0)
        fail("cannot read input");
}

static void shorts(void)
{
    int16_t block[2048];
    int64_t n;
    while ((n = readshorts(block, 2048, stdin)) > 0) {
        for (int64_t i = 0; i < n; ++i)
            block[i] = scaleshort(block[i]);
        if (emitshorts(block, (size_t)n, stdout) != n)
            fail("cannot write output");
    }
    if (n < 0)
        fail("cannot read input");
}

int main(int argc, char *argv[])
{
    scaled = argc > 1;
    if (scaled)
        factor = strtof(argv[1], NULL);
    if (isatty(0) || isatty(1))
        fail("will not read or write samples at a terminal");
    loadheader(stdin);
    if (brokenheader(stdin) > 0)
        fail("the input's header is not whole");
    if (copyheader(stdin, stdout) != 0)
        fail("cannot write the header");
    if (samplewidth(stdin) == 2)
        shorts();
    else
        floats();
    if (flushsamples(stdout) < 0)
        fail("cannot write output");
    return 0;
}
