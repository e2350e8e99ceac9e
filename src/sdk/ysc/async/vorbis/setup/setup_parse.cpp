// The identification, comment and setup header parse: the stream's whole
// configuration, its per-channel buffers and its transform tables.
#include "setup_parse.h"

#include <string.h>

#include "transform_tables.h"
#include "../record/host_memory.h"
#include "../ogg/link_boundary.h"
#include "../ogg/ogg_reader.h"
#include "../codebook/codebook.h"
#include "config_records.h"

namespace {

// Raw reads are bounded and record VD_ERR_TRUNCATED themselves; these tell
// whether the value is real.
inline bool raw_byte(VorbisDecoder *d, int *v) {
    *v = read_raw_byte(d);
    return *v >= 0;
}

inline bool raw_u32(VorbisDecoder *d, uint32_t *v) {
    const int32_t before = d->reader.at_end;
    *v = read_raw_u32(d);
    return d->reader.at_end == before;
}

int read_identification(VorbisDecoder *d) {
    if (!read_page_header(d)) return 0;
    if ((d->reader.page_header_type & (OGG_PAGE_CONTINUED | OGG_PAGE_FIRST | OGG_PAGE_LAST)) != OGG_PAGE_FIRST ||
        d->reader.lacing_count != 1 || d->reader.lacing[0] != 30)
        return fail(d, VD_ERR_BAD_FIRST_PAGE);
    int b;
    uint32_t v;
    if (!raw_byte(d, &b)) return 0;
    if (b != 1) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    uint8_t sig[6];
    if (!read_raw_bytes(d, sig, 6)) return fail(d, VD_ERR_TRUNCATED);
    if (!is_vorbis_signature(sig)) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    if (!raw_u32(d, &v)) return 0;
    if (v != 0) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    if (!raw_byte(d, &b)) return 0;
    if (b == 0) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    if (b > VD_MAX_CHANNELS) return fail(d, VD_ERR_TOO_MANY_CHANNELS);
    d->setup.audio_channels = b;
    if (!raw_u32(d, &v)) return 0;
    if (v == 0) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    d->setup.audio_sample_rate = v;
    if (!raw_u32(d, &v)) return 0;  // bitrate_maximum
    if (!raw_u32(d, &v)) return 0;
    d->setup.bitrate_nominal = static_cast<int32_t>(v);
    if (!raw_u32(d, &v)) return 0;  // bitrate_minimum
    if (!raw_byte(d, &b)) return 0;
    const int e0 = b & 15, e1 = b >> 4;
    d->setup.blocksize_0 = 1 << e0;
    d->setup.blocksize_1 = 1 << e1;
    if (e0 < 6 || e0 > 13 || e1 < 6 || e1 > 13 || e0 > e1) return fail(d, VD_ERR_BAD_SETUP);
    if (!raw_byte(d, &b)) return 0;
    if (!(b & 1)) return fail(d, VD_ERR_BAD_FIRST_PAGE);
    return 1;
}

}  // namespace

int read_leading_headers(VorbisDecoder *d) {
    if (!read_identification(d)) return 0;
    // Comment header: passed over segment by segment, its bytes unread.
    if (!read_page_header(d)) return 0;
    if (!start_packet(d)) return 0;
    const int32_t error_before = d->last_error;
    skip_packet_segments(d);
    if (d->reader.at_end) return fail(d, VD_ERR_TRUNCATED);
    if (d->last_error != error_before) return 0;  // a page of the comment packet was bad
    if (!start_packet(d)) return 0;
    if (!packet_is_whole(d, 1)) {
        if (d->last_error == VD_ERR_BAD_STREAM) d->last_error = VD_ERR_BAD_SETUP;
        return 0;
    }
    if (read_packet_byte(d) != 5) return fail(d, VD_ERR_BAD_SETUP);
    uint8_t sig[6];
    for (int i = 0; i < 6; ++i) {
        const int b = read_packet_byte(d);
        if (b < 0) return fail(d, VD_ERR_BAD_SETUP);
        sig[i] = static_cast<uint8_t>(b);
    }
    if (!is_vorbis_signature(sig)) return fail(d, VD_ERR_BAD_SETUP);
    return 1;
}

int parse_setup_headers(VorbisDecoder *d) {
    d->setup.setup_pending = 0;
    // The link's serial number, for telling its pages from another link's.
    if (d->reader.in_end - d->reader.in_pos >= 18) d->link.serial = page_serial(d->reader.in_pos);
    if (!read_leading_headers(d)) return 0;
    // The CRC and byte-reversal tables are compile-time constants: nothing to fill.

    d->setup.num_codebooks = static_cast<int32_t>(read_bits(d, 8) + 1);
    const uint32_t table_bytes = static_cast<uint32_t>(d->setup.num_codebooks) * static_cast<uint32_t>(sizeof(void *));
    d->setup.codebook_table = static_cast<CodebookRecord **>(arena_alloc(d, table_bytes));
    if (!d->setup.codebook_table) return fail(d, VD_ERR_OUT_OF_MEMORY);
    memset(static_cast<void *>(d->setup.codebook_table), 0, table_bytes);
    CodebookRecord *scratch = nullptr;
    if (!d->arena_base) {
        scratch = static_cast<CodebookRecord *>(ZOR_mem_alloc_lock_info(
            codebook_record_bytes(VD_CODEBOOK_SCRATCH_SLOTS), ORV_TAG_ENGINE, ORV_LINE_CODEBOOK_SCRATCH));
        if (!scratch) return fail(d, VD_ERR_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < d->setup.num_codebooks; ++i) {
        d->setup.codebook_table[i] = parse_codebook(d, scratch);
        if (!d->setup.codebook_table[i]) {
            if (scratch) ZOR_mem_free_lock(scratch);
            return 0;
        }
    }
    if (scratch) ZOR_mem_free_lock(scratch);

    const int32_t times = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < times; ++i)
        if (read_bits(d, 16) != 0) return fail(d, VD_ERR_BAD_SETUP);

    d->setup.num_floors = static_cast<int32_t>(read_bits(d, 6) + 1);
    const uint32_t floors_bytes =
        static_cast<uint32_t>(d->setup.num_floors) * static_cast<uint32_t>(sizeof(Floor1Config));
    d->setup.floors = static_cast<Floor1Config *>(arena_alloc(d, floors_bytes));
    if (!d->setup.floors) return fail(d, VD_ERR_OUT_OF_MEMORY);
    memset(static_cast<void *>(d->setup.floors), 0, floors_bytes);
    int32_t max_values = 0;
    for (int32_t i = 0; i < d->setup.num_floors; ++i) {
        if (!parse_floor(d, i)) return 0;
        if (d->setup.floors[i].floor1_values > max_values) max_values = d->setup.floors[i].floor1_values;
    }

    d->setup.num_residues = static_cast<int32_t>(read_bits(d, 6) + 1);
    const uint32_t res_bytes =
        static_cast<uint32_t>(d->setup.num_residues) * static_cast<uint32_t>(sizeof(ResidueConfig));
    d->setup.residues = static_cast<ResidueConfig *>(arena_alloc(d, res_bytes));
    if (!d->setup.residues) return fail(d, VD_ERR_OUT_OF_MEMORY);
    memset(static_cast<void *>(d->setup.residues), 0, res_bytes);
    for (int32_t i = 0; i < d->setup.num_residues; ++i)
        if (!parse_residue(d, i)) return 0;

    d->setup.num_mappings = static_cast<int32_t>(read_bits(d, 6) + 1);
    const uint32_t map_bytes =
        static_cast<uint32_t>(d->setup.num_mappings) * static_cast<uint32_t>(sizeof(MappingConfig));
    d->setup.mappings = static_cast<MappingConfig *>(arena_alloc(d, map_bytes));
    if (!d->setup.mappings) return fail(d, VD_ERR_OUT_OF_MEMORY);
    memset(static_cast<void *>(d->setup.mappings), 0, map_bytes);
    for (int32_t i = 0; i < d->setup.num_mappings; ++i)
        if (!parse_mapping(d, i)) return 0;

    d->setup.num_modes = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < d->setup.num_modes; ++i)
        if (!parse_mode(d, i)) return 0;
    skip_packet_rest(d);

    d->synthesis.overlap_len = 0;
    const int32_t ch = d->setup.audio_channels;
    const int32_t n1 = d->setup.blocksize_1;
    d->synthesis.channel_block = arena_alloc(d, channel_block_bytes(ch, n1, max_values));
    if (!d->synthesis.channel_block) return fail(d, VD_ERR_OUT_OF_MEMORY);
    uintptr_t p = (reinterpret_cast<uintptr_t>(d->synthesis.channel_block) + 15u) & ~static_cast<uintptr_t>(15u);
    for (int32_t c = 0; c < ch; ++c, p += static_cast<uintptr_t>(n1) * 4u + 128u)
        d->synthesis.channel_work[c] = reinterpret_cast<float *>(p);
    for (int32_t c = 0; c < ch; ++c, p += static_cast<uintptr_t>(n1) * 2u + 128u)
        d->synthesis.overlap_buf[c] = reinterpret_cast<float *>(p);
    const uintptr_t floor_bytes = ((static_cast<uintptr_t>(max_values) * 2u + 15u) & ~static_cast<uintptr_t>(15u)) + 128u;
    for (int32_t c = 0; c < ch; ++c, p += floor_bytes) d->synthesis.floor_y[c] = reinterpret_cast<int16_t *>(p);

    if (!make_transform_tables(d, 0, d->setup.blocksize_0)) return 0;
    if (!make_transform_tables(d, 1, d->setup.blocksize_1)) return 0;
    d->positions.first_frame_pending = 1;
    return 1;
}
