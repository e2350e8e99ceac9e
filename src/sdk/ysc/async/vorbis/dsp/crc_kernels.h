// The Ogg page CRC-32 (generator 0x04C11DB7, MSB first, initial 0, no final
// inversion) over a byte run: the slicing-by-8 scalar twin and the
// carry-less-multiply form, which folds four 16-byte lanes across the run and
// hands the folded 16 bytes and the tail to the scalar twin. Both give the
// same value for every run; the tables are the caller's (built at load).
#ifndef ORV_DSP_CRC_KERNELS_H
#define ORV_DSP_CRC_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "dsp_select.h"

struct OggCrcTables {
    uint32_t entry[8][256];  // entry[k][b]: byte b followed by k zero bytes
};

inline uint32_t crc_slice8_scalar(const OggCrcTables &tables, uint32_t crc, const uint8_t *p, size_t n) {
    const auto &T = tables.entry;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t a = crc ^ (static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                  static_cast<uint32_t>(p[2]) << 8 | p[3]);
        crc = T[7][a >> 24] ^ T[6][(a >> 16) & 0xFF] ^ T[5][(a >> 8) & 0xFF] ^ T[4][a & 0xFF] ^ T[3][p[4]] ^
              T[2][p[5]] ^ T[1][p[6]] ^ T[0][p[7]];
    }
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ T[0][((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

// x^k mod the generator, for the fold distances.
constexpr uint32_t crc_x_pow_mod(int k) {
    uint32_t r = 1;
    for (int i = 0; i < k; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    return r;
}

#if ORV_DSP_CLMUL
// Runs shorter than this stay with the tables: the four lanes need 64 bytes.
// For processors where clmul_of_this_machine() holds.
constexpr size_t CRC_CLMUL_MIN_BYTES = 64;

// A 16-byte lane as a polynomial: the first byte's top bit is x^127.
ORV_CLMUL_TARGET inline __m128i crc_lane(const uint8_t *p) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

// s * x^(d + 128) + next, reduced to 128 bits, with k = (x^(d+128) mod g in
// the low half, x^(d+192) mod g in the high half).
ORV_CLMUL_TARGET inline __m128i crc_fold(__m128i s, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(s, k, 0x00), _mm_clmulepi64_si128(s, k, 0x11)), next);
}

// n >= CRC_CLMUL_MIN_BYTES.
ORV_CLMUL_TARGET inline uint32_t crc_clmul(const OggCrcTables &tables, uint32_t crc, const uint8_t *p, size_t n) {
    constexpr uint32_t k128 = crc_x_pow_mod(128), k192 = crc_x_pow_mod(192);
    constexpr uint32_t k512 = crc_x_pow_mod(512), k576 = crc_x_pow_mod(576);
    const __m128i by64 = _mm_set_epi32(0, static_cast<int>(k576), 0, static_cast<int>(k512));
    const __m128i by16 = _mm_set_epi32(0, static_cast<int>(k192), 0, static_cast<int>(k128));
    // The running CRC stands for the run's first 32 bits.
    __m128i s0 = _mm_xor_si128(crc_lane(p), _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(crc)), 12));
    __m128i s1 = crc_lane(p + 16), s2 = crc_lane(p + 32), s3 = crc_lane(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        s0 = crc_fold(s0, by64, crc_lane(p));
        s1 = crc_fold(s1, by64, crc_lane(p + 16));
        s2 = crc_fold(s2, by64, crc_lane(p + 32));
        s3 = crc_fold(s3, by64, crc_lane(p + 48));
    }
    __m128i s = crc_fold(crc_fold(crc_fold(s0, by16, s1), by16, s2), by16, s3);
    for (; n >= 16; n -= 16, p += 16) s = crc_fold(s, by16, crc_lane(p));
    // The folded lane is a 16-byte run with the same remainder as everything
    // before the tail; the tail (n < 16) follows it.
    uint8_t rest[32];
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(rest), _mm_shuffle_epi8(s, reverse));
    for (size_t i = 0; i < n; ++i) rest[16 + i] = p[i];
    return crc_slice8_scalar(tables, 0, rest, 16 + n);
}
#endif

#endif
