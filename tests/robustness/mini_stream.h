// Hand-built hostile streams: a small Ogg pager and writers for the header
// fields, so each test bends exactly one field of an otherwise minimal stream
// (one channel, blocks of 64, one floor, residue, mapping and mode) and can
// append audio packets of its own bits.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "bit_writer.h"

namespace mini {

using Bytes = std::vector<uint8_t>;
using Bits = orv_test::BitWriter;

// Packets into pages: each packet ends its page unless `share` is set; pages
// carry granule `granule` (the running count of 32-sample frames by default).
struct Packet {
    Bytes data;
    bool share_page = false;
};
Bytes paginate(const std::vector<Packet> &packets, bool first_is_bos, uint32_t first_sequence, int64_t granule_step);
// One page of this stream's serial number.
Bytes ogg_page(uint8_t flags, int64_t granule, uint32_t sequence, const std::vector<uint8_t> &lacing,
               const Bytes &body);

struct Ident {
    int channels = 1;
    uint32_t rate = 8000;
    int exponents = 0x66;  // blocks of 64 and 64
    size_t comment_bytes = 4;  // length of the comment header's vendor string
};

// Codebook with per-entry lengths (0 = unused, sparse when any is 0).
struct Book {
    int dims = 1;
    int entries = 2;
    std::vector<int> lengths = {1, 1};
    int lookup = 0;
    int value_bits = 1;
    std::vector<uint32_t> mults;  // lookup values; empty = all 0 (delta 1, minimum 0)
};
void put_book(Bits &w, const Book &b);

// The setup packet body after the type byte and "vorbis" is written by `body`;
// defaults() writes the standard minimal configuration with hooks per part.
struct Setup {
    std::vector<Book> books = {Book{}};
    // floor 1: multiplier 1..4, rangebits, partitions with one class of `dims` points read through `book`
    int floor_multiplier = 1;
    int floor_rangebits = 6;
    int floor_partitions = 0;
    int floor_class_dims = 2;
    int floor_book = 0;
    int residue_type = 1;
    uint32_t residue_begin = 0, residue_end = 32, residue_partition = 4;
    int residue_classbook = 0;
    int residue_classes = 1;
    int residue_book = -1;  // pass 0 book of every class, -1 = none
    int modes = 1;
    int mode_blockflag = 0;
    int mode_mapping = 0;
    int mapping_floor = 0, mapping_residue = 0;
};
void put_setup_body(Bits &w, const Setup &s, int channels);

// The three header packets on pages (identification alone on the first).
Bytes headers(const Ident &id, const std::function<void(Bits &)> &setup_body);
Bytes headers(const Ident &id, const Setup &s);

// An audio packet: type bit 0, then the caller's bits.
Bytes audio_packet(const std::function<void(Bits &)> &body);

}  // namespace mini
