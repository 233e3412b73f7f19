/* relabel: the sample stream filter to copy.  It reads a stream of either
 * sample width on standard input, hands its header on to standard output
 * with each NAME set to its VALUE (in place, or before TAIL; a new header
 * when the input has none), and passes the samples on a block at a time.
 * To change the samples, change the two loops marked below.
 *
 *     hsum -L48000 440 0.5 0 | relabel RATE 48000 NAME tone | peak
 *
 * Built against an installed library, with pkg-config:
 *     cc relabel.c $(pkg-config --cflags --libs samplestream) -o relabel
 * or with CMake: find_package(samplestream REQUIRED) and
 *     target_link_libraries(relabel PRIVATE samplestream::samplestream)
 */
#include <samplestream.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void fail(const char *message)
{
    fprintf(stderr, "relabel: %s\n", message);
    exit(1);
}

/* What a block read or written that did not move every sample means. */
static void failread(int64_t n)
{
    if (n == SAMPLE_OTHERWIDTH)
        fail("the input's samples are of another width than this loop reads");
    fail("cannot read input (a read error, or it ends inside a sample)");
}

static void failwrite(int64_t n)
{
    if (n == SAMPLE_OTHERWIDTH)
        fail("a FORMAT given makes the output's samples another width than the input's");
    fail("cannot write output");
}

static void floats(void)
{
    float block[BUFFER_BYTES / sizeof(float)];
    int64_t n, written;
    while ((n = readsamples(block, BUFFER_BYTES / sizeof(float), stdin)) > 0) {
        /* Change the float samples block[0] to block[n - 1] here. */
        if ((written = emitsamples(block, (size_t)n, stdout)) != n)
            failwrite(written);
    }
    if (n < 0)
        failread(n);
}

static void shorts(void)
{
    int16_t block[BUFFER_BYTES / sizeof(int16_t)];
    int64_t n, written;
    while ((n = readshorts(block, BUFFER_BYTES / sizeof(int16_t), stdin)) > 0) {
        /* Change the 16-bit samples block[0] to block[n - 1] here. */
        if ((written = emitshorts(block, (size_t)n, stdout)) != n)
            failwrite(written);
    }
    if (n < 0)
        failread(n);
}

int main(int argc, char *argv[])
{
    if (argc % 2 == 0) {
        fputs("usage: relabel [NAME VALUE ...]\n", stderr);
        return 2;
    }
    /* Samples are bytes for programs: none are read from a keyboard or
     * written onto a screen. */
    if (isatty(0) || isatty(1))
        fail("will not read or write samples at a terminal");
    const Property *p = loadheader(stdin);
    if (brokenheader(stdin) > 0)
        fail("the input's header is not whole");
    for (; p != NULL; p = p->next)
        if (appendproperty(stdout, p->name, p->value) != 0)
            fail("cannot copy the header");
    for (int i = 1; i + 1 < argc; i += 2)
        if (setproperty(stdout, argv[i], argv[i + 1]) != 0)
            fail("cannot set a property (a name or value of 1024 bytes or more?)");
    if (samplewidth(stdin) == 2)
        shorts();
    else
        floats();
    /* Without the flush, the samples held in the buffer would be lost. */
    if (flushsamples(stdout) < 0)
        fail("cannot write output");
    return 0;
}
