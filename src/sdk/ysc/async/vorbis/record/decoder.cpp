// Decoder record lifecycle and the arena allocator.
#include "decoder.h"

#include <string.h>

#include "host_memory.h"

// Memory comes from one of two places, chosen at open and told apart afterwards by arena_base: a
// caller's block, with the record at its front and pieces cut off behind it, or separate host
// allocations. Pieces of a block are not released one by one, so decoder_close has work only in
// host mode. restart_decoding keeps the parsed setup and resets just the continuity, position and
// search fields.
void *arena_alloc(VorbisDecoder *d, uint32_t n) {
    // Rounding such a size up could wrap past 32 bits to a tiny one. With a granule of 8, a
    // request for 13 bytes takes 16.
    if (n > 0xFFFFFFFFu - VD_ARENA_GRANULE) return nullptr;
    const uint32_t size = arena_round(n);
    if (d->arena_base) {
        // arena_used stays within arena_size, so the room left cannot wrap, as the sum of
        // arena_used and size could.
        if (size > d->arena_size - d->arena_used) return nullptr;
        void *p = d->arena_base + d->arena_used;
        d->arena_used += size;
        return p;
    }
    d->heap_bytes += static_cast<int32_t>(size);
    return ZOR_mem_alloc_lock_info(size, ORV_TAG_ENGINE, ORV_LINE_ENGINE_ALLOC);
}

VorbisDecoder *decoder_open(const uint8_t *input, int32_t input_len, void *block, uint32_t block_size) {
    const uint32_t record = static_cast<uint32_t>(sizeof(VorbisDecoder));
    VorbisDecoder *d;
    if (block) {
        if (block_size < record) return nullptr;
        d = static_cast<VorbisDecoder *>(block);
    } else {
        d = static_cast<VorbisDecoder *>(ZOR_mem_alloc_lock_info(record, ORV_TAG_ENGINE, ORV_LINE_ENGINE_ALLOC));
        if (!d) return nullptr;
    }
    // Zeroed pointers and counts let decoder_close run on a setup that was only partly built.
    memset(static_cast<void *>(d), 0, sizeof *d);
    d->reader.in_pos = input;
    d->reader.in_end = input + (input_len > 0 ? input_len : 0);
    d->resync.candidates = VD_RESYNC_OFF;
    d->arena_base = static_cast<uint8_t *>(block);
    d->arena_size = block ? block_size : 0;
    d->arena_used = block ? record : 0;
    d->heap_bytes = block ? 0 : static_cast<int32_t>(record);
    d->setup.setup_pending = 1;
    return d;
}

static void host_free(void *p) {
    if (p) ZOR_mem_free_lock(p);
}

void decoder_close(VorbisDecoder *d) {
    if (!d || d->arena_base) return;
    // Residues go before the codebooks because the row count of partition_class_table is read from
    // the class codebook's record.
    if (d->setup.residues) {
        for (int32_t r = 0; r < d->setup.num_residues; ++r) {
            ResidueConfig &res = d->setup.residues[r];
            if (res.partition_class_table && d->setup.codebook_table &&
                res.residue_classbook < d->setup.num_codebooks && d->setup.codebook_table[res.residue_classbook]) {
                const int32_t entries = d->setup.codebook_table[res.residue_classbook]->codebook_entries;
                for (int32_t e = 0; e < entries; ++e) host_free(res.partition_class_table[e]);
            }
            host_free(res.partition_class_table);
            host_free(res.residue_books);
        }
    }
    if (d->setup.codebook_table) {
        for (int32_t i = 0; i < d->setup.num_codebooks; ++i) {
            CodebookRecord *b = d->setup.codebook_table[i];
            if (!b) continue;
            host_free(b->vector_values);
            host_free(const_cast<int32_t *>(b->leaf_entries));
            host_free(b);
        }
        host_free(d->setup.codebook_table);
    }
    host_free(d->setup.bitrev_table[0]);
    host_free(d->setup.bitrev_table[1]);
    if (d->setup.floors)
        for (int32_t i = 0; i < d->setup.num_floors; ++i) host_free(d->setup.floors[i].post_ratio);
    host_free(d->setup.floors);
    host_free(d->setup.residues);
    if (d->setup.mappings) {
        for (int32_t m = 0; m < d->setup.num_mappings; ++m) host_free(d->setup.mappings[m].channel_rows);
        host_free(d->setup.mappings);
    }
    host_free(d->synthesis.channel_block);
    host_free(d->setup.xform_block[0]);
    host_free(d->setup.xform_block[1]);
}

void restart_decoding(VorbisDecoder *d) {
    d->synthesis.overlap_len = 0;
    // Zero turns the page search on with no slot in use, unlike the VD_RESYNC_OFF set at open.
    d->resync.candidates = 0;
    d->positions.held_over = 0;
    d->positions.sample_pos_valid = VD_POS_UNKNOWN;
    d->positions.first_frame_pending = 0;
}

bool is_vorbis_signature(const uint8_t *six) { return memcmp(six, "vorbis", 6) == 0; }
