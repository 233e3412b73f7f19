/* relabel: a sample stream filter that changes the header it hands on.
 * Copies standard input's header pairs to standard output, sets each
 * name given to its value (in place, or before TAIL), then passes the
 * samples on unchanged.
 *
 *     hsum -L48000 440 0.5 0 | relabel RATE 48000 NAME tone | peak
 */
#include <samplestream.h>

#include <stdio.h>

int main(int argc, char *argv[])
{
    float block[1024];
    int64_t n;

    /* No header on input: the pairs set below make a whole one. */
    for (const Property *p = loadheader(stdin); p != NULL; p = p->next)
        if (appendproperty(stdout, p->name, p->value) != 0)
            return 1;
    for (int i = 1; i + 1 < argc; i += 2)
        if (setproperty(stdout, argv[i], argv[i + 1]) != 0) {
            fputs("relabel: cannot set a property\n", stderr);
            return 1;
        }
    while ((n = readsamples(block, 1024, stdin)) > 0)
        if (emitsamples(block, (size_t)n, stdout) != n) {
            fputs("relabel: cannot write output\n", stderr);
            return 1;
        }
    if (n < 0) {
        fputs("relabel: cannot read input\n", stderr);
        return 1;
    }
    /* Without the flush, the samples held in the buffer would be lost. */
    if (flushsamples(stdout) < 0) {
        fputs("relabel: cannot write output\n", stderr);
        return 1;
    }
    return 0;
}
