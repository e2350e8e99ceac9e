// Configuration records built by the setup header parse and read by synthesis:
// codebooks, floor 1, residues, mappings and modes.
#ifndef ORV_RECORD_RECORDS_H
#define ORV_RECORD_RECORDS_H

#include <stddef.h>
#include <stdint.h>

// One codebook. lookup_slots (slot_count 32-bit words) follow the fixed fields
// in the same allocation; codebook_slots() reaches them.
struct CodebookRecord {
    // Vectors by leaf value: entries x dimensions floats, or for a lookup type 1
    // book with unused entries only those with codewords, in entry order (the
    // leaves then hold that rank). Null for lookup type 0.
    float *vector_values;
    const int32_t *leaf_entries;     // entry of each leaf rank; null when leaves hold entries
    int32_t codebook_dimensions;
    uint32_t dimensions_reciprocal;  // fixed_reciprocal(codebook_dimensions)
    int32_t codebook_entries;
    int32_t codebook_lookup_values;
    float codebook_minimum_value;
    float codebook_delta_value;
    uint8_t codebook_value_bits;
    uint8_t codebook_lookup_type;    // 0 or 2 after setup
    uint8_t codebook_sequence_p;     // 0 after setup
    uint32_t slot_count;             // 2^first_bits + 4 x nodes
    // The lookup's first level: codewords of up to first_bits (8 or more) bits
    // resolve in it, indexed by that many bits under first_mask. The last two
    // words before the slots, for the reads that hold only those.
    uint32_t first_mask;
    int32_t first_bits;
};
static_assert(sizeof(CodebookRecord) == offsetof(CodebookRecord, first_bits) + 4 &&
                  offsetof(CodebookRecord, first_mask) + 4 == offsetof(CodebookRecord, first_bits),
              "the first level's mask and bits just before the slots");

inline int32_t *codebook_slots(CodebookRecord *book) { return reinterpret_cast<int32_t *>(book + 1); }
inline const int32_t *codebook_slots(const CodebookRecord *book) {
    return reinterpret_cast<const int32_t *>(book + 1);
}
// Bytes of a record with the given number of lookup slots.
inline uint32_t codebook_record_bytes(uint32_t slot_count) {
    return static_cast<uint32_t>(sizeof(CodebookRecord)) + 4u * slot_count;
}

constexpr int32_t CODEBOOK_SLOT_EMPTY = -1;  // 0xFFFFFFFF

struct Floor1Config {
    int32_t floor1_values;
    // floor1_values entries in the arena; from post 2 on,
    // post_ratio(X[j] - X[low], X[high] - X[low]): the prediction from the
    // neighbours takes a multiply, not a division.
    uint32_t *post_ratio;
    // In the same block: floor1_subclass_books as the books themselves,
    // [class * 8 + subclass], null for none. The value's book then takes one
    // load after the class value, not two.
    CodebookRecord **subclass_records;
    int16_t floor1_subclass_books[16][8];
    uint16_t floor1_X_list[250];
    uint8_t floor1_partition_class_list[32];
    uint8_t floor1_class_dimensions[16];
    uint8_t floor1_class_subclasses[16];
    uint8_t floor1_class_masterbooks[16];
    uint8_t x_sort_order[250];
    uint8_t low_high_neighbor[250][2];
    uint8_t floor1_partitions;
    uint8_t floor1_multiplier;
    uint8_t rangebits;
};

struct ResidueConfig {
    uint8_t **partition_class_table;  // one class-number row per classbook entry
    int32_t residue_begin;
    int32_t residue_end;
    int32_t residue_partition_size;
    uint32_t partition_size_reciprocal;
    int32_t vector_overrun;           // most values a type 2 vector can add past its partition's end
    int16_t (*residue_books)[8];      // [classification][pass], -1 = no book
    uint8_t residue_classifications;
    uint8_t residue_classbook;
};

struct MappingConfig {
    uint8_t (*channel_rows)[3];  // row j: magnitude, angle of step j; mux of channel j
    uint16_t vorbis_mapping_coupling_steps;
    uint8_t vorbis_mapping_submaps;
    uint8_t vorbis_mapping_submap_floor[16];
    uint8_t vorbis_mapping_submap_residue[16];
};

struct ModeConfig {
    uint8_t vorbis_mode_blockflag;
    uint8_t vorbis_mode_mapping;
    uint16_t vorbis_mode_windowtype;
    uint16_t vorbis_mode_transformtype;
};

#endif
