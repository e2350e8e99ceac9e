// The identification, comment and setup header parse: the stream's whole
// configuration, its per-channel buffers and its transform tables; in sizing
// mode the same walk, with every allocation counted instead of made.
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
    // A byte is 0 to 255, so a negative result can only mean a failed read.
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

// The identification header (into the decoder's stream fields), the comment
// header, and the setup packet up to and including its "vorbis" signature,
// after confirming the packet lies wholly in the input and ends its page.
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

// Sizing mode's state: the count, what is kept of each codebook, and one
// record of each kind for the walk to read into.
struct Sizing {
    uint64_t *bytes;
    CodebookShape books[256];
    Floor1Config floor;
    ResidueConfig residue;
    MappingConfig mapping;
};

// A zeroed arena table of `count` records, or its bytes counted.
template <typename T>
bool take_table(VorbisDecoder *d, Sizing *sizing, int32_t count, T **out) {
    const uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(T));
    if (sizing) {
        *sizing->bytes += arena_round(bytes);
        return true;
    }
    *out = static_cast<T *>(arena_alloc(d, bytes));
    if (!*out) return fail(d, VD_ERR_OUT_OF_MEMORY) != 0;
    memset(static_cast<void *>(*out), 0, bytes);
    return true;
}

// The count is checked as it grows: a few header bytes can ask for gigabytes.
bool over_cap(VorbisDecoder *d, const Sizing *sizing) {
    if (!sizing || *sizing->bytes <= VD_MAX_BYTES_NEEDED) return false;
    d->last_error = VD_ERR_BAD_SETUP;
    return true;
}

int walk_codebooks(VorbisDecoder *d, Sizing *sizing) {
    d->setup.num_codebooks = static_cast<int32_t>(read_bits(d, 8) + 1);
    if (!take_table(d, sizing, d->setup.num_codebooks, &d->setup.codebook_table)) return 0;
    if (sizing) {
        for (int32_t i = 0; i < d->setup.num_codebooks; ++i)
            if (!probe_codebook(d, sizing->bytes, &sizing->books[i]) || over_cap(d, sizing)) return 0;
        return 1;
    }
    CodebookRecord *scratch = nullptr;
    if (!d->arena_base) {
        scratch = static_cast<CodebookRecord *>(ZOR_mem_alloc_lock_info(
            codebook_record_bytes(VD_CODEBOOK_SCRATCH_SLOTS), ORV_TAG_ENGINE, ORV_LINE_CODEBOOK_SCRATCH));
        if (!scratch) return fail(d, VD_ERR_OUT_OF_MEMORY);
    }
    int ok = 1;
    for (int32_t i = 0; ok && i < d->setup.num_codebooks; ++i) {
        d->setup.codebook_table[i] = parse_codebook(d, scratch);
        ok = d->setup.codebook_table[i] != nullptr;
    }
    if (scratch) ZOR_mem_free_lock(scratch);
    return ok;
}

// Floors, residues and mappings; *max_values: the largest floor1_values.
int walk_configurations(VorbisDecoder *d, Sizing *sizing, int32_t *max_values) {
    const int32_t times = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < times; ++i)
        if (read_bits(d, 16) != 0) return fail(d, VD_ERR_BAD_SETUP);

    d->setup.num_floors = static_cast<int32_t>(read_bits(d, 6) + 1);
    if (!take_table(d, sizing, d->setup.num_floors, &d->setup.floors)) return 0;
    for (int32_t i = 0; i < d->setup.num_floors; ++i) {
        Floor1Config *f = sizing ? &sizing->floor : &d->setup.floors[i];
        if (sizing) memset(static_cast<void *>(f), 0, sizeof *f);
        if (!parse_floor(d, i, f, sizing ? sizing->bytes : nullptr)) return 0;
        if (f->floor1_values > *max_values) *max_values = f->floor1_values;
    }

    d->setup.num_residues = static_cast<int32_t>(read_bits(d, 6) + 1);
    if (!take_table(d, sizing, d->setup.num_residues, &d->setup.residues)) return 0;
    for (int32_t i = 0; i < d->setup.num_residues; ++i) {
        ResidueConfig *r = sizing ? &sizing->residue : &d->setup.residues[i];
        if (sizing) memset(static_cast<void *>(r), 0, sizeof *r);
        if (!parse_residue(d, i, r, sizing ? sizing->books : nullptr, sizing ? sizing->bytes : nullptr)) return 0;
        if (over_cap(d, sizing)) return 0;
    }

    d->setup.num_mappings = static_cast<int32_t>(read_bits(d, 6) + 1);
    if (!take_table(d, sizing, d->setup.num_mappings, &d->setup.mappings)) return 0;
    for (int32_t i = 0; i < d->setup.num_mappings; ++i) {
        MappingConfig *m = sizing ? &sizing->mapping : &d->setup.mappings[i];
        if (sizing) memset(static_cast<void *>(m), 0, sizeof *m);
        if (!parse_mapping(d, m, sizing ? sizing->bytes : nullptr)) return 0;
    }
    return 1;
}

int carve_channel_block(VorbisDecoder *d, int32_t max_values) {
    const int32_t ch = d->setup.audio_channels;
    const ChannelBlockLayout l = channel_block_layout(ch, d->setup.blocksize_1, max_values);
    d->synthesis.channel_block = arena_alloc(d, l.bytes);
    if (!d->synthesis.channel_block) return fail(d, VD_ERR_OUT_OF_MEMORY);
    uintptr_t p = (reinterpret_cast<uintptr_t>(d->synthesis.channel_block) + 15u) & ~static_cast<uintptr_t>(15u);
    for (int32_t c = 0; c < ch; ++c, p += l.work_stride) d->synthesis.channel_work[c] = reinterpret_cast<float *>(p);
    d->synthesis.scratch = reinterpret_cast<float *>(p);
    d->synthesis.scratch_floats = l.scratch_floats;
    p += static_cast<uintptr_t>(l.scratch_floats) * 4u;
    for (int32_t c = 0; c < ch; ++c, p += l.overlap_stride) d->synthesis.overlap_buf[c] = reinterpret_cast<float *>(p);
    for (int32_t c = 0; c < ch; ++c, p += l.floor_stride) d->synthesis.floor_y[c] = reinterpret_cast<int16_t *>(p);
    return 1;
}

// The one walk: sizing null builds, else counts. Once per stream, and the
// codebooks' and records' own readers do the work: compiled for size.
#if defined(__GNUC__)
__attribute__((cold))
#endif
int walk_setup_headers(VorbisDecoder *d, Sizing *sizing) {
    if (!read_leading_headers(d)) return 0;
    // The CRC and byte-reversal tables are compile-time constants: nothing to fill.
    if (!walk_codebooks(d, sizing)) return 0;
    int32_t max_values = 0;
    if (!walk_configurations(d, sizing, &max_values)) return 0;
    d->setup.num_modes = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < d->setup.num_modes; ++i)
        if (!parse_mode(d, i)) return 0;
    skip_packet_rest(d);

    if (sizing) {
        *sizing->bytes += arena_round(
            channel_block_layout(d->setup.audio_channels, d->setup.blocksize_1, max_values).bytes);
        *sizing->bytes += transform_tables_bytes(d->setup.blocksize_0) + transform_tables_bytes(d->setup.blocksize_1);
        return !over_cap(d, sizing);
    }
    d->synthesis.overlap_len = 0;
    if (!carve_channel_block(d, max_values)) return 0;
    if (!make_transform_tables(d, 0, d->setup.blocksize_0)) return 0;
    if (!make_transform_tables(d, 1, d->setup.blocksize_1)) return 0;
    d->positions.first_frame_pending = 1;
    return 1;
}

}  // namespace

int parse_setup_headers(VorbisDecoder *d) {
    d->setup.setup_pending = 0;
    // The link's serial number, for telling its pages from another link's.
    if (d->reader.in_end - d->reader.in_pos >= 18) d->link.serial = page_serial(d->reader.in_pos);
    return walk_setup_headers(d, nullptr);
}

int size_setup_headers(VorbisDecoder *d, uint64_t *bytes) {
    Sizing sizing;
    sizing.bytes = bytes;
    return walk_setup_headers(d, &sizing);
}
