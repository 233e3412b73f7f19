/* Writes a header and samples into a pipe and reads them back, with the
 * calls a filter makes. */
#define _POSIX_C_SOURCE 200809L /* fdopen, fileno, pipe */
#include <samplestream.h>

#include <string.h>
#include <unistd.h>

int main(void)
{
    /* The installed header and library are of one version. */
    if (strcmp(samplestreamversion(), SAMPLESTREAM_VERSION) != 0)
        return 1;
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    FILE *in = fdopen(fds[0], "r");
    FILE *out = fdopen(fds[1], "w");
    const float samples[3] = {0.25f, -0.5f, 1.0f};
    appendproperty(out, "HEAD", "");
    appendproperty(out, "FORMAT", "FLOATSAM");
    appendproperty(out, "RATE", "48000");
    appendproperty(out, "TAIL", "");
    if (emitsample(&samples[0], out) != 4 || emitsamples(samples + 1, 2, out) != 2)
        return 1;
    if (flushsamples(out) != 4 || releasestream(out) != 0)
        return 1;
    fclose(out);

    if (loadheader(in) == NULL || strcmp(propertyvalue(in, "RATE"), "48000") != 0)
        return 1;
    float back[3];
    if (nextsample(&back[0], in) != 4 || readsamples(back + 1, 5, in) != 2 || nextsample(&back[0], in) != 0)
        return 1;
    if (memcmp(back + 1, samples + 1, 2 * sizeof(float)) != 0)
        return 1;
    releasestream(in);
    fclose(in);
    puts("roundtrip (C): ok");
    return 0;
}
