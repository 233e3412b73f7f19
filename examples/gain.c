/* gain: a sample stream filter.  Reads standard input's header, if it has
 * one, hands it on to standard output, then multiplies every sample by the
 * factor given (none: the samples pass unchanged).
 *
 *     hsum -L48000 440 0.5 0 | gain 0.5 > quieter.f32
 */
#include <samplestream.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char *argv[])
{
    const int scaled = argc > 1;
    const float factor = scaled ? strtof(argv[1], NULL) : 1.0f;
    float block[1024];
    int64_t n;

    loadheader(stdin);
    if (copyheader(stdin, stdout) != 0) {
        fputs("gain: cannot write the header\n", stderr);
        return 1;
    }
    while ((n = readsamples(block, 1024, stdin)) > 0) {
        if (scaled)
            for (int64_t i = 0; i < n; ++i)
                block[i] *= factor;
        if (emitsamples(block, (size_t)n, stdout) != n) {
            fputs("gain: cannot write output\n", stderr);
            return 1;
        }
    }
    if (n < 0) {
        fputs("gain: cannot read input\n", stderr);
        return 1;
    }
    if (flushsamples(stdout) < 0) {
        fputs("gain: cannot write output\n", stderr);
        return 1;
    }
    return 0;
}
