// Codebook model for the forge: codeword lengths, the canonical codewords a
// decoder derives from them, VQ lookup tables, and the packed header form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "forge_rng.h"
#include "vorbis_headers.h"

namespace orv_forge {

using orv_test::BitWriter;
using orv_test::ilog;

struct Codebook {
    int dims = 1;
    int entries = 1;
    std::vector<uint8_t> lengths;  // 0 marks an unused entry
    bool ordered = false;          // lengths sent as run counts (ascending)
    bool sparse = false;           // unordered with a used flag per entry
    int lookup_type = 0;           // 0 none, 1 lattice, 2 explicit
    int64_t min_mantissa = 0;      // minimum = min_mantissa * 2^min_exp
    int min_exp = 0;
    int64_t delta_mantissa = 0;    // delta = delta_mantissa * 2^delta_exp
    int delta_exp = 0;
    int value_bits = 1;
    bool sequence_p = false;
    std::vector<uint32_t> multiplicands;

    // Derived by finish().
    std::vector<uint32_t> codewords;
    std::vector<int> used;  // entries with a codeword
    // Entries the audio writer may emit (defaults to `used`); rewrites that
    // add entries keep the emitted bits unchanged through this list.
    std::vector<int> emit;
    bool written = false;   // set once an audio packet used the book

    bool is_single() const { return used.size() == 1; }
    int lookup_values() const;
    double minimum() const;
    double delta() const;
    // Vector a VQ read of `entry` returns; empty when lookup_type == 0.
    std::vector<double> vector(int entry) const;
    // Computes codewords/used; returns false if the lengths do not form a
    // complete prefix code (a single used entry of length 1 is accepted).
    bool finish(std::string* why);
    // The book as the setup header sends it.
    orv_test::BookPlan header() const;
    void write_entry(BitWriter& w, int entry);
};

// Greatest r with r^dims <= entries.
int lookup1_values(int entries, int dims);

// Packs a value mantissa * 2^exp in the 32-bit codebook float format;
// |mantissa| must be below 2^21.
uint32_t pack_float32(int64_t mantissa, int exp);

struct BookStyle {
    int ordered_pct = 15;
    int sparse_pct = 20;
    int single_pct = 5;
    int deep_pct = 10;        // skewed trees with long codewords (up to 32 bits)
    int lookup1_pct = 50;     // share of VQ books with lattice lookup (rest explicit)
    int sequence_p_pct = 20;
    int scalar_lookup_pct = 20;  // scalar-only books that still carry a lookup table
};

struct BookRequest {
    int dims = 1;
    int entries = 2;
    bool vq = false;            // needs a lookup table
    int must_use_below = 0;     // at least one used entry < this (0: no need)
    bool allow_single = true;
    // Largest absolute scalar a VQ vector element should reach.
    double value_span = 1.0;
};

Codebook make_book(Rng& rng, const BookRequest& req, const BookStyle& style);

}  // namespace orv_forge
