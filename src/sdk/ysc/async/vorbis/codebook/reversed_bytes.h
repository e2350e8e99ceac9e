// Bit-reversed bytes, used to build the transform's bit-reverse table.
// Built at compile time: no thread writes it.
#ifndef ORV_CODEBOOK_REVERSED_BYTES_H
#define ORV_CODEBOOK_REVERSED_BYTES_H

#include <stdint.h>

struct ReversedByteTable {
    uint8_t entry[256];
};

constexpr ReversedByteTable make_reversed_byte_table() {
    ReversedByteTable t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t.entry[i] = static_cast<uint8_t>(r);
    }
    return t;
}

inline constexpr ReversedByteTable reversed_byte_table = make_reversed_byte_table();

inline uint32_t reverse32(uint32_t v) {
    const uint8_t *T = reversed_byte_table.entry;
    return static_cast<uint32_t>(T[v & 255]) << 24 | static_cast<uint32_t>(T[(v >> 8) & 255]) << 16 |
           static_cast<uint32_t>(T[(v >> 16) & 255]) << 8 | static_cast<uint32_t>(T[v >> 24]);
}

#endif
