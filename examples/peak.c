/* peak: a sample stream reader.  Prints the header's pairs, if the stream
 * on standard input has a header, then how many samples follow and the
 * largest magnitude among them: floats as they are, 16-bit samples (a
 * FORMAT other than FLOATSAM) as integers.
 *
 *     hsum -L4096 1 0.5 0 3 0.25 0 | peak
 */
#include <samplestream.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    double peak = 0.0;
    long long count = 0;
    int64_t n;

    if (isatty(0)) {
        fputs("peak: will not read samples from a terminal\n", stderr);
        return 1;
    }
    const Property *list = loadheader(stdin);
    if (brokenheader(stdin) > 0) {
        fputs("peak: the input's header is not whole\n", stderr);
        return 1;
    }
    for (const Property *p = list; p != NULL; p = p->next)
        printf("%s=%s\n", p->name, p->value);
    if (samplewidth(stdin) == 2) {
        int16_t block[2048];
        while ((n = readshorts(block, 2048, stdin)) > 0) {
            for (int64_t i = 0; i < n; ++i)
                if (abs(block[i]) > peak)
                    peak = abs(block[i]);
            count += n;
        }
    } else {
        float block[1024];
        while ((n = readsamples(block, 1024, stdin)) > 0) {
            for (int64_t i = 0; i < n; ++i)
                if (fabsf(block[i]) > peak)
                    peak = fabsf(block[i]);
            count += n;
        }
    }
    if (n < 0) {
        fputs("peak: cannot read input\n", stderr);
        return 1;
    }
    printf("%lld samples, peak %g\n", count, peak);
    return 0;
}
