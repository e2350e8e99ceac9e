// Bit writer for hand-built Vorbis packets: fields go in least significant
// bit first, the way a Vorbis decoder unpacks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orv_test {

class BitWriter {
public:
    // Appends the low `bits` bits of `value` (0..64 bits), LSB first.
    void put(uint64_t value, int bits);
    // Appends a Huffman codeword: its first (most significant) bit is the
    // first one the decoder walks, so it is emitted first.
    void put_codeword(uint32_t code, int length);
    void put_bytes(const void* data, size_t n);
    void put_string(std::string_view s) { put_bytes(s.data(), s.size()); }
    size_t bit_count() const { return bits_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Hands over the bytes and leaves the writer empty.
    std::vector<uint8_t> take();

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Number of bits needed to hold x; 0 for x <= 0.
int ilog(int64_t x);

}  // namespace orv_test
