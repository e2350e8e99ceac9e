// Memory requirement probe: the setup parse's walk over the three header
// packets, with every structure the parse will allocate counted, not built.
#include "probe.h"

#include <string.h>

#include "../codebook/codebook.h"
#include "../setup/config_records.h"
#include "../setup/setup_parse.h"
#include "../record/decoder.h"
#include "../ogg/ogg_reader.h"

namespace {

// Sets the error itself, so a caller only has to return 0. A total equal to the cap still passes.
inline bool over_cap(VorbisDecoder *d, uint64_t total) {
    if (total <= VD_MAX_BYTES_NEEDED) return false;
    d->last_error = VD_ERR_BAD_SETUP;
    return true;
}

// Sizes two separately rounded allocations. For n = 256 they are (256 + 64 + 128) * 4 + 16 = 1808
// and 2 * 32 = 64 bytes before rounding.
inline uint64_t transform_bytes(int32_t n) {
    const uint32_t un = static_cast<uint32_t>(n);
    return arena_round((un + un / 4 + un / 2) * 4u + 16u) + arena_round(2u * (un / 8u));
}

// Fields must be read in exactly the setup packet's order and widths: one bit too many or too few
// shifts everything after it. Returns 0 on failure, with the cause left in at_end or last_error.
int probe_walk(VorbisDecoder *d, uint64_t *total) {
    if (!read_leading_headers(d)) return 0;
    // An 8-bit count plus one is at most 256, so the array cannot overflow. The shapes are kept
    // because probe_residue needs them.
    CodebookShape books[256];
    d->setup.num_codebooks = static_cast<int32_t>(read_bits(d, 8) + 1);
    *total += arena_round(static_cast<uint32_t>(d->setup.num_codebooks) * static_cast<uint32_t>(sizeof(void *)));
    for (int32_t i = 0; i < d->setup.num_codebooks; ++i) {
        if (!probe_codebook(d, total, &books[i])) return 0;
        // Checked after each book, so an oversized header stops the walk early instead of after up
        // to 256 books.
        if (over_cap(d, *total)) return 0;
    }
    // Between 1 and 64 placeholder entries of 16 bits, each of which has to be zero.
    const int32_t times = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < times; ++i)
        if (read_bits(d, 16) != 0) return fail(d, VD_ERR_BAD_SETUP);

    d->setup.num_floors = static_cast<int32_t>(read_bits(d, 6) + 1);
    *total += arena_round(static_cast<uint32_t>(d->setup.num_floors) * static_cast<uint32_t>(sizeof(Floor1Config)));
    // The channel block at the end is sized for the floor with the most values.
    int32_t max_values = 0;
    for (int32_t i = 0; i < d->setup.num_floors; ++i) {
        int32_t values = 0;
        if (!probe_floor(d, i, &values)) return 0;
        if (values > max_values) max_values = values;
    }
    d->setup.num_residues = static_cast<int32_t>(read_bits(d, 6) + 1);
    *total += arena_round(static_cast<uint32_t>(d->setup.num_residues) * static_cast<uint32_t>(sizeof(ResidueConfig)));
    for (int32_t i = 0; i < d->setup.num_residues; ++i) {
        if (!probe_residue(d, i, books, total)) return 0;
        if (over_cap(d, *total)) return 0;
    }
    d->setup.num_mappings = static_cast<int32_t>(read_bits(d, 6) + 1);
    *total += arena_round(static_cast<uint32_t>(d->setup.num_mappings) * static_cast<uint32_t>(sizeof(MappingConfig)));
    for (int32_t i = 0; i < d->setup.num_mappings; ++i)
        if (!probe_mapping(d, i, total)) return 0;
    d->setup.num_modes = static_cast<int32_t>(read_bits(d, 6) + 1);
    for (int32_t i = 0; i < d->setup.num_modes; ++i)
        if (!parse_mode(d, i)) return 0;
    skip_packet_rest(d);

    *total += arena_round(channel_block_bytes(d->setup.audio_channels, d->setup.blocksize_1, max_values));
    *total += transform_bytes(d->setup.blocksize_0) + transform_bytes(d->setup.blocksize_1);
    // Floors, mappings, the channel block and the transforms were added without a check of their
    // own; this one covers them.
    return !over_cap(d, *total);
}

}  // namespace

// Works on a zeroed decoder on the stack. On failure only info->status is written; the other
// fields keep what the caller had in them.
int probe_stream(DecoderInfo *info, const uint8_t *input, int32_t length) {
    VorbisDecoder d;
    memset(static_cast<void *>(&d), 0, sizeof d);
    d.reader.in_pos = input;
    d.reader.in_end = input + (length > 0 ? length : 0);
    // Zero would mean a search that is running with no candidates yet, so off has to be set
    // explicitly.
    d.resync.candidates = VD_RESYNC_OFF;
    uint64_t total = sizeof(VorbisDecoder);
    if (!probe_walk(&d, &total)) {
        // Status 1 means the input ended too early and takes precedence over the error code. The
        // fallback below keeps a failure from ever reporting 0, the success status.
        info->status = d.reader.at_end ? 1 : d.last_error;
        if (info->status == 0) info->status = VD_ERR_BAD_SETUP;
        return 0;
    }
    info->audio_sample_rate = d.setup.audio_sample_rate;
    info->audio_channels = d.setup.audio_channels;
    info->bitrate_nominal = d.setup.bitrate_nominal;
    info->bytes_needed = static_cast<uint32_t>(total);
    info->status = 0;
    return 1;
}
