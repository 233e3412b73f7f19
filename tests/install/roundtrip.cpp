// Writes a header and samples into a pipe and reads them back, from C++.
#include <samplestream.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <unistd.h>

int main()
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    FILE *in = fdopen(fds[0], "r");
    FILE *out = fdopen(fds[1], "w");
    const std::array<float, 4> samples{1.0f, -1.0f, 0.0f, 0.125f};
    for (const auto &[name, value] : {std::pair{"HEAD", "cxx"}, {"FORMAT", "FLOATSAM"}, {"TAIL", ""}})
        appendproperty(out, name, value);
    if (emitsamples(samples.data(), samples.size(), out) != 4 || flushsamples(out) != 4)
        return 1;
    releasestream(out);
    // The write end is closed before anything is read, so the reader below meets end of file after
    // the fourth sample.
    std::fclose(out);

    const Property *list = loadheader(in);
    // The list's first entry holds HEAD's value, cxx, so the header came back in the order it was
    // written.
    if (list == nullptr || std::string_view(list->value) != "cxx")
        return 1;
    std::array<float, 8> back{};
    // back has room for 8, so a count of exactly 4 shows that reading stopped at end of file, not
    // at the buffer's end.
    if (readsamples(back.data(), back.size(), in) != 4 ||
        !std::equal(samples.begin(), samples.end(), back.begin()))
        return 1;
    releasestream(in);
    std::fclose(in);
    std::puts("roundtrip (C++): ok");
    return 0;
}
