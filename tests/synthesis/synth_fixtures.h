// Small fixtures for the synthesis tests: a decoder record whose reader is
// positioned on one in-memory packet, and codebooks built from codeword
// lengths with their codewords known to the test.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "bit_writer.h"
#include "vorbis/codebook/codebook.h"
#include "vorbis/record/decoder.h"
#include "vorbis/ogg/ogg_reader.h"

namespace synth {

using orv_test::BitWriter;

// A zeroed decoder record; the reader is pointed at packets with load().
struct Dec {
    std::unique_ptr<VorbisDecoder> d{new VorbisDecoder()};
    std::vector<uint8_t> data;
    VorbisDecoder* operator->() { return d.get(); }
    VorbisDecoder* get() { return d.get(); }
    // Lays `bytes` out as one packet on a page that is already entered.
    void load(const std::vector<uint8_t>& bytes) {
        data = bytes;
        const size_t n = data.size();
        int segs = 0;
        for (size_t left = n;; left -= 255) {
            d->reader.lacing[segs++] = static_cast<uint8_t>(left >= 255 ? 255 : left);
            if (left < 255) break;
        }
        d->reader.lacing_count = segs;
        d->reader.next_lacing = 0;
        d->reader.granule_lacing = VD_NO_GRANULE_LACING;
        d->reader.in_pos = data.data();
        d->reader.in_end = data.data() + n;
        d->reader.at_end = 0;
        d->last_error = 0;
        start_packet(d.get());
    }
};

// Vorbis I codeword assignment by its definition, independent of the engine:
// each entry in order takes the numerically smallest codeword of its length
// that is neither a prefix of nor prefixed by one already taken. codes[e] is
// read first bit first from its top (length-th) bit.
inline std::vector<uint32_t> assign_codes(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    std::vector<std::pair<uint64_t, int>> taken;
    for (size_t e = 0; e < lengths.size(); ++e) {
        const int L = lengths[e];
        if (L == 255) continue;
        uint64_t c = 0;
        for (bool clash = true; clash && c < (uint64_t{1} << L);) {
            clash = false;
            for (const auto& t : taken) {
                const int m = L < t.second ? L : t.second;
                if ((c >> (L - m)) == (t.first >> (t.second - m))) {
                    c = t.second <= L ? ((c >> (L - t.second)) + 1) << (L - t.second) : c + 1;
                    clash = true;
                    break;
                }
            }
        }
        codes[e] = static_cast<uint32_t>(c);
        taken.emplace_back(c, L);
    }
    return codes;
}

struct Book {
    std::vector<uint8_t> storage;
    std::vector<float> values;
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    CodebookRecord* rec() { return reinterpret_cast<CodebookRecord*>(storage.data()); }
    const CodebookRecord* rec() const { return reinterpret_cast<const CodebookRecord*>(storage.data()); }
    void write(BitWriter& w, int entry) const { w.put_codeword(codes[static_cast<size_t>(entry)], lengths[static_cast<size_t>(entry)]); }
};

// values: entries x dims floats (empty for a scalar-only book).
inline std::unique_ptr<Book> make_book(const std::vector<uint8_t>& lengths, int dims, std::vector<float> values) {
    auto b = std::make_unique<Book>();
    const uint32_t cap = 4096;
    b->storage.assign(codebook_record_bytes(cap) + 16, 0);
    CodebookRecord* r = b->rec();
    b->lengths = lengths;
    b->codes = assign_codes(lengths);
    b->values = std::move(values);
    r->codebook_dimensions = dims;
    r->dimensions_reciprocal = fixed_reciprocal(static_cast<uint32_t>(dims));
    r->codebook_entries = static_cast<int32_t>(lengths.size());
    r->codebook_lookup_type = b->values.empty() ? 0 : 2;
    r->vector_values = b->values.empty() ? nullptr : b->values.data();
    if (!build_codeword_lookup(r, lengths.data(), static_cast<int32_t>(lengths.size()), cap)) return nullptr;
    return b;
}

}  // namespace synth
