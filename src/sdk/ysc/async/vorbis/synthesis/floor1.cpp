// Floor 1: reading a channel's points from an audio packet (with the Vorbis I
// amplitude value synthesis) and multiplying the residue by the piecewise
// linear curve through the used points.
#include "floor1.h"

#include "../dsp/floor_kernels.h"
#include "../codebook/codeword_cursor.h"
#include "../ogg/ogg_reader.h"

namespace {

// Vorbis I floor1_inverse_dB_table, with seven unused entries on either side
// for the line kernels' table windows.
const float inverse_db_padded[7 + 256 + 7] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0649863e-07f, 1.1341951e-07f, 1.2079015e-07f, 1.2863978e-07f, 1.3699951e-07f, 1.4590251e-07f,
    1.5538408e-07f, 1.6548181e-07f, 1.7623575e-07f, 1.8768855e-07f, 1.9988561e-07f, 2.1287530e-07f,
    2.2670913e-07f, 2.4144197e-07f, 2.5713223e-07f, 2.7384213e-07f, 2.9163793e-07f, 3.1059021e-07f,
    3.3077411e-07f, 3.5226968e-07f, 3.7516214e-07f, 3.9954229e-07f, 4.2550680e-07f, 4.5315863e-07f,
    4.8260743e-07f, 5.1396998e-07f, 5.4737065e-07f, 5.8294187e-07f, 6.2082472e-07f, 6.6116941e-07f,
    7.0413592e-07f, 7.4989464e-07f, 7.9862701e-07f, 8.5052630e-07f, 9.0579828e-07f, 9.6466216e-07f,
    1.0273513e-06f, 1.0941144e-06f, 1.1652161e-06f, 1.2409384e-06f, 1.3215816e-06f, 1.4074654e-06f,
    1.4989305e-06f, 1.5963394e-06f, 1.7000785e-06f, 1.8105592e-06f, 1.9282195e-06f, 2.0535261e-06f,
    2.1869758e-06f, 2.3290978e-06f, 2.4804557e-06f, 2.6416497e-06f, 2.8133190e-06f, 2.9961443e-06f,
    3.1908506e-06f, 3.3982101e-06f, 3.6190449e-06f, 3.8542308e-06f, 4.1047004e-06f, 4.3714470e-06f,
    4.6555282e-06f, 4.9580707e-06f, 5.2802740e-06f, 5.6234160e-06f, 5.9888572e-06f, 6.3780469e-06f,
    6.7925283e-06f, 7.2339451e-06f, 7.7040476e-06f, 8.2047000e-06f, 8.7378876e-06f, 9.3057248e-06f,
    9.9104632e-06f, 1.0554501e-05f, 1.1240392e-05f, 1.1970856e-05f, 1.2748789e-05f, 1.3577278e-05f,
    1.4459606e-05f, 1.5399272e-05f, 1.6400004e-05f, 1.7465768e-05f, 1.8600792e-05f, 1.9809576e-05f,
    2.1096914e-05f, 2.2467911e-05f, 2.3928002e-05f, 2.5482978e-05f, 2.7139006e-05f, 2.8902651e-05f,
    3.0780908e-05f, 3.2781225e-05f, 3.4911534e-05f, 3.7180282e-05f, 3.9596466e-05f, 4.2169667e-05f,
    4.4910090e-05f, 4.7828601e-05f, 5.0936773e-05f, 5.4246931e-05f, 5.7772202e-05f, 6.1526565e-05f,
    6.5524908e-05f, 6.9783085e-05f, 7.4317983e-05f, 7.9147585e-05f, 8.4291040e-05f, 8.9768747e-05f,
    9.5602426e-05f, 0.00010181521f, 0.00010843174f, 0.00011547824f, 0.00012298267f, 0.00013097477f,
    0.00013948625f, 0.00014855085f, 0.00015820453f, 0.00016848555f, 0.00017943469f, 0.00019109536f,
    0.00020351382f, 0.00021673929f, 0.00023082423f, 0.00024582449f, 0.00026179955f, 0.00027881276f,
    0.00029693158f, 0.00031622787f, 0.00033677814f, 0.00035866388f, 0.00038197188f, 0.00040679456f,
    0.00043323036f, 0.00046138411f, 0.00049136745f, 0.00052329927f, 0.00055730621f, 0.00059352311f,
    0.00063209358f, 0.00067317058f, 0.00071691700f, 0.00076350630f, 0.00081312324f, 0.00086596457f,
    0.00092223983f, 0.00098217216f, 0.0010459992f, 0.0011139742f, 0.0011863665f, 0.0012634633f,
    0.0013455702f, 0.0014330129f, 0.0015261382f, 0.0016253153f, 0.0017309374f, 0.0018434235f,
    0.0019632195f, 0.0020908006f, 0.0022266726f, 0.0023713743f, 0.0025254795f, 0.0026895994f,
    0.0028643847f, 0.0030505286f, 0.0032487691f, 0.0034598925f, 0.0036847358f, 0.0039241906f,
    0.0041792066f, 0.0044507950f, 0.0047400328f, 0.0050480668f, 0.0053761186f, 0.0057254891f,
    0.0060975636f, 0.0064938176f, 0.0069158225f, 0.0073652516f, 0.0078438871f, 0.0083536271f,
    0.0088964928f, 0.009474637f, 0.010090352f, 0.010746080f, 0.011444421f, 0.012188144f,
    0.012980198f, 0.013823725f, 0.014722068f, 0.015678791f, 0.016697687f, 0.017782797f,
    0.018938423f, 0.020169149f, 0.021479854f, 0.022875735f, 0.024362330f, 0.025945531f,
    0.027631618f, 0.029427276f, 0.031339626f, 0.033376252f, 0.035545228f, 0.037855157f,
    0.040315199f, 0.042935108f, 0.045725273f, 0.048696758f, 0.051861348f, 0.055231591f,
    0.058820850f, 0.062643361f, 0.066714279f, 0.071049749f, 0.075666962f, 0.080584227f,
    0.085821044f, 0.091398179f, 0.097337747f, 0.10366330f, 0.11039993f, 0.11757434f,
    0.12521498f, 0.13335215f, 0.14201813f, 0.15124727f, 0.16107617f, 0.17154380f,
    0.18269168f, 0.19456402f, 0.20720788f, 0.22067342f, 0.23501402f, 0.25028656f,
    0.26655159f, 0.28387361f, 0.30232132f, 0.32196786f, 0.34289114f, 0.36517414f,
    0.38890521f, 0.41417847f, 0.44109412f, 0.46975890f, 0.50028648f, 0.53279791f,
    0.56742212f, 0.60429640f, 0.64356699f, 0.68538959f, 0.72993007f, 0.77736504f,
    0.82788260f, 0.88168307f, 0.9389798f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
};
// Index 0 lands on the first real entry, 1.0649863e-07, and index 255 on 1.0, so callers use plain
// 0..255 values and the padding stays reachable on both sides.
const float *const inverse_db_table = inverse_db_padded + 7;

// Indexed by the multiplier less one. Range times multiplier is 256, 256, 258 and 256, so the
// largest in-range values, 255, 127, 85 and 63, scale to 255, 254, 255 and 252 and stay inside the
// table.
const int32_t floor1_range[4] = {256, 128, 86, 64};

inline int32_t clamp_index(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Exact render_line values by error accumulation, for segments the 8.24
// stepper cannot take exactly (longer than 4096 samples).
void multiply_line_exact(float *target, int32_t x0, int32_t x1, int32_t y0, int32_t dy, int32_t adx) {
    // Working on the magnitude makes the division round towards y0 on rising and falling lines
    // alike. For dy = -3 over 5000 samples, base is 0 and rem is 3; err reaches 5001 after 1667
    // samples, so x0 + 1667 is the first sample one entry lower.
    const int32_t ady = dy < 0 ? -dy : dy;
    const int32_t base = ady / adx;
    const int32_t rem = ady - base * adx;
    const int32_t sign = dy < 0 ? -1 : 1;
    int32_t y = y0;
    int32_t err = 0;
    for (int32_t x = x0; x < x1; ++x) {
        // The sample is scaled before y moves, so x0 gets y0 itself and the end point x1 is left
        // to the next segment.
        target[x] *= inverse_db_table[y];
        y += sign * base;
        err += rem;
        // Both err and rem are below adx before the addition, so one subtraction brings err back
        // into range.
        if (err >= adx) {
            err -= adx;
            y += sign;
        }
    }
}

// Multiplies target[x0 .. x1) by the line from (lx, ly) with slope dy/adx;
// x0 = lx. The values are ly +- floor(|dy| k / adx) for k = x - lx.
void multiply_line(float *target, int32_t lx, int32_t x1, int32_t ly, int32_t dy, int32_t adx) {
    if (adx > 4096) {
        multiply_line_exact(target, lx, x1, ly, dy, adx);
        return;
    }
    // Both ends are clamped to 0..255 by the caller, so ady fits in eight bits and the shift by 24
    // cannot overflow.
    const uint32_t ady = static_cast<uint32_t>(dy < 0 ? -dy : dy);
    const bool pow2 = (adx & (adx - 1)) == 0;
    // Rounding up stops exact integer crossings from being missed. For dy = 2 over 6 samples the
    // truncated step, 5592405, gives 16777215 after three samples, one short of 2^24; 5592406
    // passes it. The excess after k samples is at most k / 2^24, under 1 / 4096 here, too little
    // to reach the next integer early. A power of two divides exactly and needs no correction.
    const uint32_t step = ((ady << 24) / static_cast<uint32_t>(adx)) + (pow2 ? 0u : 1u);
    // A falling line is ly minus a floored drop, so its accumulator starts at zero and ly is
    // passed apart; a rising one starts from ly in the top eight bits.
    if (dy >= 0)
        floor_line<false>(target + lx, x1 - lx, inverse_db_table, ly, static_cast<uint32_t>(ly) << 24, step);
    else
        floor_line<true>(target + lx, x1 - lx, inverse_db_table, ly, 0u, step);
}

}  // namespace

// Returns 0 both for a channel flagged as unused and for a packet that ends inside the floor;
// read_floors treats the two alike, and apply_floors then silences the channel without reading Y,
// which may be half written. After a return of 1, Y holds unscaled values, with -1 at posts the
// curve skips.
int unpack_floor1(VorbisDecoder *d, const Floor1Config *floor, int16_t *Y) {
    if (read_bits(d, 1) == 0) return 0;
    const int mult = floor->floor1_multiplier;
    const int32_t range = floor1_range[(mult >= 1 && mult <= 4) ? mult - 1 : 0];
    // The four ranges take 8, 7, 7 and 6 bits. With multiplier 3, seven bits can carry 127
    // although the range is 86; apply_floor1 clamps the product, 381, to 255.
    const int b = ilog(static_cast<uint32_t>(range - 1));
    Y[0] = static_cast<int16_t>(read_bits(d, b));
    Y[1] = static_cast<int16_t>(read_bits(d, b));
    bool ran_out = bits_exhausted(d);

    int32_t offset = 2;
    const int32_t values = floor->floor1_values;
    const uint32_t *ratio = floor->post_ratio;
    const uint8_t(*neighbor)[2] = floor->low_high_neighbor;
    uint8_t step2[256];
    // The two end posts are coded directly and always count as used; prediction starts at post 2.
    step2[0] = step2[1] = 1;
    // Amplitude value synthesis, as each value is read: it unwraps the coded
    // value against the point predicted from its neighbours, which are final
    // already, and this chain then runs beside the codewords' one.
    auto settle = [&](int32_t j, int32_t v) {
        const int lo = neighbor[j][0];
        const int hi = neighbor[j][1];
        const int32_t dy = Y[hi] - Y[lo];
        const uint32_t ady = static_cast<uint32_t>(dy < 0 ? -dy : dy);
        // floor(|dy| dx / adx): |dy| is below 2^16 (16-bit values).
        const int32_t off = static_cast<int32_t>((uint64_t{ady} * ratio[j]) >> 32);
        // The offset is floored before the sign is applied, so rounding is towards the low
        // neighbour. A third of the way from 10 to 20 gives 13, and from 20 to 10 gives 17.
        const int32_t predicted = dy >= 0 ? Y[lo] + off : Y[lo] - off;
        const int32_t val = static_cast<int16_t>(v);
        const int32_t highroom = range - predicted;
        const int32_t lowroom = predicted;
        // Below room, odd values step down and even ones up; from room on, only the roomier side
        // is left. With range 128 and predicted 100, room is 56: 5 gives 97, 6 gives 103, 55 gives
        // 72, and 56 carries on at 71.
        const int32_t room = highroom < lowroom ? 2 * highroom : 2 * lowroom;
        int32_t final_y;
        if (val != 0) {
            // A coded post also brings its two neighbours into the curve, even one that was marked
            // unused when it was settled.
            step2[j] = step2[hi] = step2[lo] = 1;
            if (val >= room)
                final_y = highroom > lowroom ? val - lowroom + predicted : predicted - val + highroom - 1;
            else
                final_y = (val & 1) ? predicted - (val + 1) / 2 : predicted + val / 2;
        } else {
            // Provisional: a later post may still set this flag. The predicted value is stored
            // because later posts interpolate from it.
            step2[j] = 0;
            final_y = predicted;
        }
        Y[j] = static_cast<int16_t>(final_y);
    };
    {
        // One cursor for all the floor's codewords: its state stays in registers.
        CodewordCursor bits(d);
        CodebookRecord *const *const books = d->setup.codebook_table;
        for (int p = 0; p < floor->floor1_partitions && !ran_out; ++p) {
            const int c = floor->floor1_partition_class_list[p];
            const int cdim = floor->floor1_class_dimensions[c];
            const int cbits = floor->floor1_class_subclasses[c];
            const int32_t csub = (1 << cbits) - 1;
            int32_t cval = 0;
            if (cbits > 0) {
                // One master codeword packs the subclass choices of the whole partition, lowest
                // bits first. With cbits 2, a value of 27 selects subclasses 3, 2, 1 and 0 in
                // turn. With cbits 0 nothing is read and each post uses subclass 0.
                cval = bits.value(books[floor->floor1_class_masterbooks[c]]);
                if (cval < 0) {
                    ran_out = true;
                    break;
                }
            }
            for (int k = 0; k < cdim && offset < values; ++k) {
                // Each class owns eight consecutive slots. An empty slot consumes no bits and
                // leaves v at 0, so the post takes its predicted value.
                const CodebookRecord *book = floor->subclass_records[c * 8 + (cval & csub)];
                cval >>= cbits;
                int32_t v = 0;
                if (book) {
                    v = bits.value(book);
                    if (v < 0) {
                        ran_out = true;
                        break;
                    }
                }
                settle(offset++, v);
            }
        }
    }
    // A floor cut short is dropped whole, including the posts already settled.
    if (ran_out || bits_exhausted(d)) return 0;
    // Unused posts become -1 without a branch per post (step2 is 0 or 1).
    for (int32_t j = 2; j < values; ++j) Y[j] = static_cast<int16_t>(Y[j] | (step2[j] - 1));
    return 1;
}

// Walks the posts by rising X and draws a segment between each used post and the one before it. Y
// must come from an unpack_floor1 call that returned 1; limit is the channel's residue extent,
// past which the buffer is already zero.
void apply_floor1(int n, const Floor1Config *floor, float *target, const int16_t *Y, int32_t limit) {
    const int32_t half = n / 2 < limit ? n / 2 : limit;
    const int32_t mult = floor->floor1_multiplier;
    const uint16_t *X = floor->floor1_X_list;
    int32_t lx = 0;
    // Products outside 0..255 come only from corrupt data; they are clamped
    // to the table.
    int32_t ly = clamp_index(Y[0] * mult);
    for (int32_t i = 1; i < floor->floor1_values; ++i) {
        const int j = floor->x_sort_order[i];
        // Skipping a post leaves lx and ly alone, so the next segment spans the gap in one
        // straight line.
        if (Y[j] < 0) continue;
        const int32_t hx = X[j];
        const int32_t hy = clamp_index(Y[j] * mult);
        const int32_t adx = hx - lx;
        // A zero-width segment (equal X values) draws nothing.
        if (adx > 0 && lx < half) multiply_line(target, lx, hx < half ? hx : half, ly, hy - ly, adx);
        lx = hx;
        ly = hy;
    }
    // When the last used post lies before the end, its value is held flat over the remaining
    // samples.
    if (lx < half) {
        const float v = inverse_db_table[ly];
        for (int32_t x = lx; x < half; ++x) target[x] *= v;
    }
}
