// Named forge profiles: each bundles options that push one feature, with the
// seed choosing the variant (block pair, channel count, multiplier, ...).
#include <functional>

#include "forge.h"

namespace orv_forge {

namespace {

// Pairs each profile's name and description with a function that edits Options. table holds the
// pairs, profiles copies out the descriptive half for listing, and apply_profile finds a name,
// resets the options, derives the random seed and then runs the function. The functions change
// only the fields their feature needs, so the other options keep their defaults. Both lists are
// built once, on first use.
struct Entry {
    Profile p;
    std::function<void(uint64_t, Options&)> apply;
};

const std::vector<Entry>& table() {
    static const std::vector<Entry> t = {
        {{"mixed", "everything left to the seed"}, [](uint64_t, Options&) {}},
        {{"res0", "every residue is type 0 (interleaved partitions)"}, [](uint64_t, Options& o) { o.residue_type = 0; }},
        {{"res1", "every residue is type 1"}, [](uint64_t, Options& o) { o.residue_type = 1; }},
        {{"res2", "every residue is type 2 (channels interleaved), 2-6 channels"},
         [](uint64_t s, Options& o) {
             o.residue_type = 2;
             // Five consecutive seeds cover 2 to 6 channels; seed 7 gives 4.
             o.channels = 2 + static_cast<int>(s % 5);
         }},
        {{"blocks", "block size pair picked by seed from all 36 pairs 64..8192, equal sizes included"},
         [](uint64_t s, Options& o) {
             // k counts down over the pairs in loop order and the pair reached at zero is taken.
             // Seed 8 passes the eight pairs with a = 6 and lands on a = 7, b = 7. Afterwards k is
             // negative and cannot match again, so the loops may run on.
             int k = static_cast<int>(s % 36);
             for (int a = 6; a <= 13; ++a)
                 for (int b = a; b <= 13; ++b)
                     if (k-- == 0) o.block0_log2 = a, o.block1_log2 = b;
             o.channels = 1 + static_cast<int>(s % 2);
         }},
        {{"equal_blocks", "short and long blocks of the same size"},
         [](uint64_t s, Options& o) { o.block0_log2 = o.block1_log2 = 6 + static_cast<int>(s % 8); }},
        {{"channels", "1 to 16 channels by seed"},
         [](uint64_t s, Options& o) {
             // 7 and 16 share no factor, so 16 consecutive seeds hit every count from 1 to 16, in
             // a scattered order: seeds 0, 1, 2 give 1, 8, 15.
             o.channels = 1 + static_cast<int>((s * 7) % 16);
             o.block1_log2 = 11;
         }},
        {{"submaps", "several submaps (up to 16, some without channels)"},
         [](uint64_t s, Options& o) {
             o.channels = 2 + static_cast<int>(s % 7);
             // Gives 2 to 16 submaps against 2 to 8 channels, so submaps often outnumber channels
             // and some must stay empty.
             o.submaps = 2 + static_cast<int>(s % 15);
         }},
        {{"coupling", "many coupling steps, channels silent in turn"},
         [](uint64_t s, Options& o) {
             o.channels = 2 + static_cast<int>(s % 6);
             // Gives 1, 4, 7 and so on up to 34 steps. With few channels the same pair must then
             // be coupled repeatedly.
             o.coupling_steps = 1 + static_cast<int>(s % 12) * 3;
             o.silent_channels = Want::yes;
         }},
        {{"ordered_books", "codebooks with run-length (ordered) lengths"},
         [](uint64_t, Options& o) { o.ordered_books = Want::yes; }},
        {{"sparse_books", "codebooks with unused entries"}, [](uint64_t, Options& o) { o.sparse_books = Want::yes; }},
        {{"single_entry", "single-entry codebooks (one codeword of length 1)"},
         [](uint64_t, Options& o) { o.single_entry_books = Want::yes; }},
        {{"deep_codes", "codewords up to 32 bits long"}, [](uint64_t, Options& o) { o.deep_codewords = Want::yes; }},
        {{"lookup1", "VQ books with lattice lookup only"},
         [](uint64_t, Options& o) {
             // Both fields are needed for a strict choice in each lookup profile: yes asks for one
             // kind and no rules out the other.
             o.lookup1 = Want::yes;
             o.lookup2 = Want::no;
         }},
        {{"lookup2", "VQ books with explicit lookup only"},
         [](uint64_t, Options& o) {
             o.lookup1 = Want::no;
             o.lookup2 = Want::yes;
         }},
        {{"sequence_p", "VQ books whose vector elements accumulate"},
         [](uint64_t, Options& o) { o.sequence_p = Want::yes; }},
        {{"floor_no_partitions", "floors with zero partitions (two points only)"},
         [](uint64_t, Options& o) { o.floor_partitions = 0; }},
        {{"floor_unused_books", "floor subclass book number -1"},
         [](uint64_t, Options& o) { o.unused_subclass_books = Want::yes; }},
        {{"multiplier", "floor multiplier 1..4 by seed"},
         [](uint64_t s, Options& o) { o.floor_multiplier = 1 + static_cast<int>(s % 4); }},
        {{"residue_range", "residue begin/end past the vector, or empty ranges"},
         [](uint64_t, Options& o) { o.residue_out_of_range = Want::yes; }},
        {{"short_packets", "audio packets whose data ends early"},
         [](uint64_t, Options& o) { o.short_packets = Want::yes; }},
        {{"silent", "channels whose floor is unused in many packets"},
         [](uint64_t, Options& o) { o.silent_channels = Want::yes; }},
        {{"long_comment", "comment header spread across several pages"},
         [](uint64_t s, Options& o) {
             // Gives 70000 to 150000 bytes. Even the smallest exceeds the 65025 bytes one Ogg page
             // can hold, so the comment header has to continue over a page break.
             o.comment_bytes = 70000 + static_cast<long>(s % 5) * 20000;
             o.max_page_bytes = 4096;
         }},
        {{"small_pages", "tiny pages: packets span many pages"},
         [](uint64_t s, Options& o) { o.max_page_bytes = 20 + static_cast<int>(s % 5) * 40; }},
        {{"long_short_start", "first audio packet long, second short"},
         [](uint64_t s, Options& o) {
             o.long_then_short = Want::yes;
             // Both exponents move with the same s % 3, so the long block is 16 times the short
             // one: 128/2048, 256/4096 or 512/8192.
             o.block0_log2 = 7 + static_cast<int>(s % 3);
             o.block1_log2 = 11 + static_cast<int>(s % 3);
         }},
        {{"end_trim", "final granule cuts the last block short"},
         [](uint64_t s, Options& o) { o.end_trim = 1 + static_cast<long>((s * 97) % 500); }},
        {{"many_modes", "up to 64 modes"},
         [](uint64_t s, Options& o) { o.mode_count = 5 + static_cast<int>((s * 13) % 60); }},
        {{"tiny", "two or three audio packets of short blocks"},
         [](uint64_t s, Options& o) {
             o.audio_packets = 2 + static_cast<int>(s % 2);
             o.block0_log2 = 6;
             // When s % 3 is 0 both block sizes are 64.
             o.block1_log2 = 6 + static_cast<int>(s % 3);
         }},
        {{"wide", "16 channels, 8192-sample long blocks"},
         [](uint64_t, Options& o) {
             o.channels = 16;
             o.block0_log2 = 9;
             o.block1_log2 = 13;
             o.audio_packets = 6;
         }},
    };
    return t;
}

}  // namespace

const std::vector<Profile>& profiles() {
    static const std::vector<Profile> p = [] {
        std::vector<Profile> v;
        for (const auto& e : table()) v.push_back(e.p);
        return v;
    }();
    return p;
}

bool apply_profile(const std::string& name, uint64_t seed, Options& opts) {
    for (const auto& e : table())
        if (name == e.p.name) {
            // Clears everything the caller had set, so caller overrides must come after this call.
            // An unknown name never gets here and leaves opts untouched.
            opts = Options{};
            // Mixing in the name keeps profiles from sharing one setup per seed.
            uint64_t h = 1469598103934665603ull;
            for (const char* c = e.p.name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
            opts.seed = seed ^ h;
            // The function gets the plain seed, not the mixed one, so consecutive seeds step
            // through a profile's variants in order while opts.seed still differs between
            // profiles.
            e.apply(seed, opts);
            return true;
        }
    return false;
}

}  // namespace orv_forge
