// LSB-first bit writer for hand-built Vorbis packets.
#include "bit_writer.h"

#include <utility>

namespace orv_test {

// Packs fields into a growing byte vector; bits_ counts the bits written, and its low three bits
// give the next position in the last byte.
void BitWriter::put(uint64_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
        if ((bits_ & 7) == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bits_ & 7)));
        ++bits_;
    }
}

void BitWriter::put_codeword(uint32_t code, int length) {
    // Code 6 of length 3 goes out as 1, 1, 0.
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1u, 1);
}

void BitWriter::put_bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) put(p[i], 8);
}

std::vector<uint8_t> BitWriter::take() {
    // Cleared along with bytes_ so that the next put starts a new byte.
    bits_ = 0;
    return std::exchange(bytes_, {});
}

// Counts the shifts until x is zero: 7 gives 3, 8 gives 4.
int ilog(int64_t x) {
    int r = 0;
    while (x > 0) {
        ++r;
        x >>= 1;
    }
    return r;
}

}  // namespace orv_test
