// One audio packet into one block of time samples per channel: mode and window
// boundaries, floors, channel flags, residues, inverse coupling, floor product,
// transform, the samples a long block holds over for the next frame, and the
// running sample position with the last-frame trim.
#include "audio_packet.h"

#include <string.h>

#include "../dsp/coupling_kernels.h"
#include "../ogg/ogg_reader.h"
#include "floor1.h"
#include "imdct.h"
#include "overlap_add.h"
#include "residue.h"

namespace {

// Places the held-over samples of the previous block in front of this one,
// then does the position bookkeeping. Positions follow libvorbisfile: every
// frame ends at its block's centre, the stream starts at the first block's
// centre, and the final frame ends at the last page's granule position (never
// before the start of its own samples, never past its centre). A first granule
// position below the count from the stream start means the stream starts
// later: the difference is dropped from the front of that packet's output.
void finish_positions(VorbisDecoder *d, int32_t n, int32_t L, int32_t RS, int32_t RE, PacketWindow *w) {
    const int32_t half = n / 2;
    int32_t H = d->positions.held_over;
    d->positions.held_over = 0;
    const int32_t tail = d->synthesis.overlap_len;
    if (tail <= 0) H = 0;
    // A short block has no room before its mix: shift it right by s.
    int32_t s = H > L ? H - L : 0;
    if (H > 0 && RE + s > d->setup.blocksize_1) H = s = 0;  // only with mismatched windows
    if (H > 0) {
        for (int c = 0; c < d->setup.audio_channels; ++c) {
            float *work = d->synthesis.channel_work[c];
            float *ob = d->synthesis.overlap_buf[c];
            if (s) memmove(work + s, work, sizeof(float) * static_cast<size_t>(RE));
            memcpy(work + L + s - H, ob, sizeof(float) * static_cast<size_t>(H));
            memmove(ob, ob + H, sizeof(float) * static_cast<size_t>(tail));
        }
    }
    const int32_t own_end = RS < half ? RS : half;
    w->left = L + s;
    w->right = own_end + s;
    w->len = RE + s;
    w->out_start = L + s - H;
    w->held = RS - own_end;
    w->skip = 0;
    const int32_t count = own_end - L + H;  // what the frame yields untrimmed

    // sample_pos: position of the frame's first sample, then of its end.
    if (d->positions.first_frame_pending) {
        d->positions.sample_pos = 0u - static_cast<uint32_t>(count);  // the first centre is position 0
        d->positions.sample_pos_valid = VD_POS_FROM_START;
        d->positions.first_frame_pending = 0;
    }
    if (packet_has_granule(d)) {
        if (d->positions.sample_pos_valid && packet_on_last_page(d)) {
            const int32_t to_granule = static_cast<int32_t>(packet_granule(d) - d->positions.sample_pos);
            const int32_t allowed = to_granule < 0 ? 0 : (to_granule < count ? to_granule : count);
            if (allowed < count) {
                w->len = w->out_start + allowed;
                w->held = 0;
                d->positions.sample_pos += static_cast<uint32_t>(allowed);
                return;
            }
        }
        // Counted from a seek, the count is far below any granule position
        // but near the start; the sign test keeps wrapped positions out.
        if (d->positions.sample_pos_valid == VD_POS_FROM_START &&
            static_cast<int32_t>(packet_granule(d)) >= 0) {
            const int32_t ahead = static_cast<int32_t>(d->positions.sample_pos + static_cast<uint32_t>(count) -
                                                       packet_granule(d));
            if (ahead > 0) w->skip = ahead;
        }
        d->positions.sample_pos = packet_granule(d);
        d->positions.sample_pos_valid = VD_POS_FROM_GRANULE;
    } else if (d->positions.sample_pos_valid) {
        d->positions.sample_pos += static_cast<uint32_t>(count);
    }
}

// The packet's mode and the window boundaries it implies.
struct PacketShape {
    const ModeConfig *mode;
    int blockflag;
    int32_t n;   // block size
    int32_t L;   // left window start
    int32_t RS;  // right window start
    int32_t RE;  // right window end
};

// Type bit, mode number and, for a long block, the neighbours' window flags.
int read_packet_header(VorbisDecoder *d, PacketShape *p) {
    if (reader_at_end(d)) return 0;
    if (!start_audio_packet(d)) return 0;
    const uint32_t type_bit = read_bits(d, 1);
    // An empty packet has no type bit; like a header packet it carries no audio.
    if (type_bit != 0 || bits_exhausted(d)) {
        d->last_error = VD_ERR_BAD_PACKET_TYPE;
        return 0;
    }
    const int32_t mode_no = static_cast<int32_t>(read_bits(d, ilog(static_cast<uint32_t>(d->setup.num_modes - 1))));
    if (mode_no >= d->setup.num_modes) return 0;
    const ModeConfig &mode = d->setup.modes[mode_no];
    const int blockflag = mode.vorbis_mode_blockflag ? 1 : 0;
    const int32_t n = blockflag ? d->setup.blocksize_1 : d->setup.blocksize_0;
    const int32_t bs0 = d->setup.blocksize_0;
    uint32_t prev_flag = 0, next_flag = 0;
    if (blockflag) {
        prev_flag = read_bits(d, 1);
        next_flag = read_bits(d, 1);
    }
    int32_t L = (blockflag && !prev_flag) ? (n - bs0) / 4 : 0;
    int32_t RS, RE;
    if (blockflag && !next_flag) {
        RS = (3 * n - bs0) / 4;
        RE = (3 * n + bs0) / 4;
    } else {
        RS = n / 2;
        RE = n;
    }
    *p = PacketShape{&mode, blockflag, n, L, RS, RE};
    return 1;
}

// Every channel's floor, in channel order; then the coupling steps decide
// which channels are decoded (no_floor) apart from which are output (silent).
void read_floors(VorbisDecoder *d, const MappingConfig &map, uint8_t *no_floor, uint8_t *silent) {
    const int channels = d->setup.audio_channels;
    for (int c = 0; c < channels; ++c) {
        const int submap = map.channel_rows[c][2];
        const Floor1Config *floor = &d->setup.floors[map.vorbis_mapping_submap_floor[submap]];
        no_floor[c] = static_cast<uint8_t>(1 - unpack_floor1(d, floor, d->synthesis.floor_y[c]));
    }
    memcpy(silent, no_floor, VD_MAX_CHANNELS);
    for (int i = 0; i < map.vorbis_mapping_coupling_steps; ++i) {
        const int m = map.channel_rows[i][0], a = map.channel_rows[i][1];
        if (!no_floor[m] || !no_floor[a]) no_floor[m] = no_floor[a] = 0;
    }
}

// Each submap's residue into its channels' buffers. How far each channel's
// vector can be non-zero goes to extent: residues end where their
// residue_end does, and beyond that the floor product would only multiply
// zeros (exactly +0, which the buffers already hold).
void read_residues(VorbisDecoder *d, const MappingConfig &map, int32_t half, const uint8_t *no_floor,
                   int32_t *extent) {
    const int channels = d->setup.audio_channels;
    for (int s = 0; s < map.vorbis_mapping_submaps; ++s) {
        float *bufs[VD_MAX_CHANNELS];
        uint8_t skip[VD_MAX_CHANNELS];
        int count = 0;
        for (int c = 0; c < channels; ++c) {
            if (map.channel_rows[c][2] != s) continue;
            skip[count] = no_floor[c];
            bufs[count] = no_floor[c] ? nullptr : d->synthesis.channel_work[c];
            ++count;
        }
        const int r = map.vorbis_mapping_submap_residue[s];
        unpack_residue(d, bufs, count, half, r, skip);
        int32_t reach = d->setup.residues[r].residue_end;
        if (d->setup.residue_type[r] == 2) {
            // A vector that does not fit its partition spills into what follows.
            const int64_t total = int64_t{count > 1 ? count : 1} * half;
            int64_t interleaved = int64_t{reach} + d->setup.residues[r].vector_overrun;
            if (interleaved > total) interleaved = total;
            reach = static_cast<int32_t>((interleaved + count - 1) / (count > 1 ? count : 1));
        }
        if (reach > half) reach = half;
        if (reach < 0) reach = 0;
        for (int c = 0; c < channels; ++c)
            if (map.channel_rows[c][2] == s && reach > extent[c]) extent[c] = reach;
    }
}

// Inverse coupling, last step first; a coupled pair shares its extent.
void undo_coupling(VorbisDecoder *d, const MappingConfig &map, int32_t half, int32_t *extent) {
    for (int i = map.vorbis_mapping_coupling_steps - 1; i >= 0; --i) {
        const int m = map.channel_rows[i][0], a = map.channel_rows[i][1];
        extent[m] = extent[a] = extent[m] > extent[a] ? extent[m] : extent[a];
        // Beyond both reaches the pair is +0 and +0, which coupling keeps;
        // whole groups of eight keep the vector kernels' length rule.
        const int32_t reach = (extent[m] + 7) & ~7;
        inverse_coupling(d->synthesis.channel_work[m], d->synthesis.channel_work[a], reach < half ? reach : half);
    }
}

// The floor curve times the residue, or silence for a channel without a floor.
void apply_floors(VorbisDecoder *d, const MappingConfig &map, int32_t n, const uint8_t *silent,
                  const int32_t *extent) {
    const int channels = d->setup.audio_channels;
    const int32_t half = n / 2;
    for (int c = 0; c < channels; ++c) {
        if (silent[c]) {
            memset(d->synthesis.channel_work[c], 0, sizeof(float) * static_cast<size_t>(half));
        } else {
            const int submap = map.channel_rows[c][2];
            apply_floor1(n, &d->setup.floors[map.vorbis_mapping_submap_floor[submap]], d->synthesis.channel_work[c],
                         d->synthesis.floor_y[c], extent[c]);
        }
    }
}

// The inverse MDCT of every channel. A block whose rising slope is half its
// size, after a tail of that size with nothing held over, has its overlap-add
// done by the transform: only the finished half and its second half, as the
// next tail, are written (its right slope only decides how much of that tail
// is kept). Returns whether it was.
bool transform_channels(VorbisDecoder *d, int32_t n, int blockflag, int32_t L) {
    const int channels = d->setup.audio_channels;
    const int32_t half = n / 2;
    const bool mixed = d->synthesis.overlap_len == half && d->positions.held_over == 0 && L == 0;
    if (mixed) {
        const float *W = tail_slope(d, half);
        for (int c = 0; c < channels; ++c)
            imdct_transform_mixed(d->synthesis.channel_work[c], d->synthesis.overlap_buf[c], W, d, n, blockflag);
    } else {
        for (int c = 0; c < channels; ++c) imdct_transform(d->synthesis.channel_work[c], d, n, blockflag);
    }
    return mixed;
}

}  // namespace

int decode_audio_packet_window(VorbisDecoder *d, PacketWindow *w) {
    PacketShape p;
    if (!read_packet_header(d, &p)) return 0;
    const MappingConfig &map = d->setup.mappings[p.mode->vorbis_mode_mapping];
    const int32_t half = p.n / 2;
    uint8_t no_floor[VD_MAX_CHANNELS];
    uint8_t silent[VD_MAX_CHANNELS];
    read_floors(d, map, no_floor, silent);
    int32_t extent[VD_MAX_CHANNELS] = {};
    read_residues(d, map, half, no_floor, extent);
    undo_coupling(d, map, half, extent);
    apply_floors(d, map, p.n, silent, extent);
    const bool mixed = transform_channels(d, p.n, p.blockflag, p.L);
    skip_packet_rest(d);

    finish_positions(d, p.n, p.L, p.RS, p.RE, w);
    w->mixed = mixed;
    return 1;
}
