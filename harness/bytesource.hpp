// Fuzz and model inputs read as a source of choices: bytes, small numbers
// and symbols.  Past the end every byte reads as 0.
#ifndef HARNESS_BYTESOURCE_HPP
#define HARNESS_BYTESOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace harness
{

struct ByteSource {
    const uint8_t *data;
    size_t size;

    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    unsigned word()
    {
        const unsigned low = byte();
        return low | static_cast<unsigned>(byte()) << 8;
    }
    // A symbol of up to most bytes, none of them NUL (which ends a symbol
    // in a header); long ones make headers of several blocks.
    std::string symbol(size_t most)
    {
        std::string s(word() % (most + 1), 'a');
        for (char &c : s)
            c = static_cast<char>(byte() % 255 + 1);
        return s;
    }
};

} // namespace harness

#endif
