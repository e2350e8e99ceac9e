// What a forge run is asked for (options, rewrites) and what it reports
// having built (stats): the types every stage of the forge shares.
#pragma once

#include <cstdint>

namespace orv_forge {

// Tri-state switch: leave to the seed, force on, force off.
enum class Want { any, yes, no };

// Rewrites that change the setup header but not what a correct decoder
// outputs; forging the same seed with and without one must decode the same.
enum class Rewrite {
    none,
    ordered_as_unordered,  // ordered books re-sent as per-entry lengths
    lookup1_as_lookup2,    // lattice tables expanded to explicit values
    single_as_pair,        // single-entry books become two-entry books
    residue1_as_residue2,  // mono streams: residue type 1 sent as type 2
};

struct Options {
    uint64_t seed = 1;
    int channels = 0;              // 1..255; 0 picks 1..8
    uint32_t rate = 0;             // 0 picks one of 8000..96000
    int block0_log2 = 0;           // 6..13 (64..8192); 0 picks
    int block1_log2 = 0;           // >= block0_log2; 0 picks
    int audio_packets = 0;         // >= 1; 0 picks (scaled to block size)
    int residue_type = -1;         // 0, 1 or 2 forces all residues; -1 mixes
    int submaps = 0;               // 1..16; 0 picks
    int coupling_steps = -1;       // -1 picks, 0 none; needs >= 2 channels
    int mode_count = 0;            // 1..64; 0 picks
    int floor_partitions = -1;     // 0..31 for every floor; -1 picks
    int floor_multiplier = 0;      // 1..4 for every floor; 0 picks
    Want unused_subclass_books = Want::any;  // subclass book number -1
    Want ordered_books = Want::any;
    Want sparse_books = Want::any;
    Want single_entry_books = Want::any;
    Want deep_codewords = Want::any;   // codewords up to 32 bits long
    Want lookup1 = Want::any;          // VQ books use lattice lookup
    Want lookup2 = Want::any;          // VQ books use explicit lookup
    Want sequence_p = Want::any;
    Want residue_out_of_range = Want::any;  // begin/end past the vector or empty
    Want short_packets = Want::any;    // audio packets whose data ends early
    Want silent_channels = Want::any;  // floors flagged unused in some packets
    Want long_then_short = Want::any;  // first audio packet long, next short
    long comment_bytes = -1;           // user comment payload; -1 picks (small)
    int max_page_bytes = 0;            // page body target; 0 picks
    long end_trim = -1;                // samples cut by the final granule; -1 picks
    Rewrite rewrite = Rewrite::none;
    bool dump_setup = false;           // fill Stream::setup_dump
    // Also emit layouts where libvorbis departs from the Vorbis I text
    // (residues whose classes have no books; type 2 partitions not a
    // multiple of the channel count). Such streams are valid but have no
    // oracle: use them for robustness only.
    bool allow_libvorbis_divergence = false;
};

// What a forged stream actually contains (only books used by audio count).
struct Stats {
    int books = 0, ordered = 0, sparse = 0, single = 0, deep = 0;
    int lookup[3] = {0, 0, 0};
    int sequence_p = 0;
    int residue_type[3] = {0, 0, 0};
    int residue_out_of_range = 0;   // begin/end clamped or range empty
    int floors = 0, floor_zero_partitions = 0, unused_subclass_books = 0;
    int multipliers = 0;            // bit mask: 1 << (multiplier - 1)
    int max_submaps = 0, coupling_steps = 0;
    int short_packets = 0, silent_floors = 0;
    int header_pages = 0;           // pages before the first audio page
    bool long_then_short = false;
};

}  // namespace orv_forge
