/* streamdump: what the library's reader makes of each file named (or of
 * standard input), in words a test can compare: the Python package's
 * reader is checked against it.  For each file:
 *     file NAME
 *     broken TAKEN PAIRS          (a header that began and is not whole)
 *     header PAIRS                (0 for none)
 *     pair HEXNAME HEXVALUE       (each pair read, in order)
 *     width 4|2
 *     samples COUNT HEXBYTES
 *     trailing HEXBYTES
 */
#define _POSIX_C_SOURCE 200809L
#include <samplestream.h>

#include <stdio.h>
#include <string.h>

static void hex(const unsigned char *bytes, size_t count)
{
    putchar(' ');
    if (count == 0)
        putchar('-');
    for (size_t i = 0; i < count; ++i)
        printf("%02x", bytes[i]);
}

static int dump(FILE *in)
{
    const Property *list = loadheader(in);
    const int64_t broken = brokenheader(in);
    const Property *read = streamtable[fileno(in)].properties;
    int pairs = 0;
    for (const Property *p = read; p != NULL; p = p->next)
        ++pairs;
    if (broken > 0)
        printf("broken %lld %d\n", (long long)broken, pairs);
    else
        printf("header %d\n", list != NULL ? pairs : 0);
    for (const Property *p = read; p != NULL; p = p->next) {
        printf("pair");
        hex((const unsigned char *)p->name, strlen(p->name));
        hex((const unsigned char *)p->value, strlen(p->value));
        putchar('\n');
    }
    if (broken > 0)
        return 0;
    const int width = samplewidth(in);
    printf("width %d\n", width);
    static unsigned char samples[1 << 24];
    size_t bytes = 0;
    int64_t n;
    if (width == 2) {
        int16_t block[2048];
        while ((n = readshorts(block, 2048, in)) > 0 && bytes + (size_t)n * 2 <= sizeof samples)
            memcpy(samples + bytes, block, (size_t)n * 2), bytes += (size_t)n * 2;
    } else {
        float block[1024];
        while ((n = readsamples(block, 1024, in)) > 0 && bytes + (size_t)n * 4 <= sizeof samples)
            memcpy(samples + bytes, block, (size_t)n * 4), bytes += (size_t)n * 4;
    }
    printf("samples %zu", bytes / (size_t)width);
    hex(samples, bytes);
    unsigned char rest[8];
    size_t trailing = 0;
    unsigned char byte;
    while (nextbyte(&byte, in) > 0 && trailing < sizeof rest)
        rest[trailing++] = byte;
    printf("\ntrailing");
    hex(rest, trailing);
    putchar('\n');
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc == 1) {
        printf("file -\n");
        return dump(stdin);
    }
    for (int i = 1; i < argc; ++i) {
        FILE *in = fopen(argv[i], "rb");
        if (in == NULL) {
            fprintf(stderr, "streamdump: cannot open %s\n", argv[i]);
            return 1;
        }
        printf("file %s\n", argv[i]);
        dump(in);
        releasestream(in);
        fclose(in);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
