// Audio packet writer. It walks the same loops a decoder walks (floor 1
// partitions, residue passes and partitions) and writes a codeword wherever
// the decoder will read one.
#include "forge_audio.h"

#include <algorithm>

namespace orv_forge {

namespace {

// Highest floor amplitude index (y * multiplier, 0..255) allowed for a block
// size; larger transforms sum more coefficients, so they get a lower cap.
int floor_cap(int blocksize) { return 200 - 6 * (ilog(blocksize) - 7); }

// Integer interpolation on the magnitude of the slope, with the sign applied afterwards, so rising
// and falling lines both round toward y0. From (0,10) to (4,7), x = 2 gives off = 3 * 2 / 4 = 1
// and y = 9. x0 and x1 must differ.
int render_point(int x0, int y0, int x1, int y1, int x) {
    int dy = y1 - y0, adx = x1 - x0;
    int ady = dy < 0 ? -dy : dy;
    int off = ady * (x - x0) / adx;
    return dy < 0 ? y0 - off : y0 + off;
}

// Final Y for a coded value, as floor 1 step 1 unwraps it.
int unwrap(int val, int predicted, int range) {
    int highroom = range - predicted, lowroom = predicted;
    // Values below room zigzag around the prediction; larger ones run on along the side with more
    // space. With range 128 and predicted 100, room is 56: 5 gives 97, 6 gives 103, and 60 gives
    // 100 - 60 + 28 - 1 = 67.
    int room = highroom < lowroom ? highroom * 2 : lowroom * 2;
    if (val == 0) return predicted;
    if (val >= room) return highroom > lowroom ? val - lowroom + predicted : predicted - val + highroom - 1;
    return (val & 1) ? predicted - (val + 1) / 2 : predicted + val / 2;
}

// Floor and residue append to one bit buffer, so call order is stream order: a floor call per
// channel first, then a residue call per submap.
class PacketWriter {
public:
    PacketWriter(Setup& s, Rng& rng, Stats& st) : s_(s), rng_(rng), st_(st) {}

    int pick(int book) {
        const Codebook& b = s_.books[static_cast<size_t>(book)];
        return b.emit[rng_.below(static_cast<uint32_t>(b.emit.size()))];
    }
    void emit(int book, int entry) { s_.books[static_cast<size_t>(book)].write_entry(w_, entry); }

    // Returns false when the floor is flagged unused.
    bool floor(const Floor1& f, int blocksize, bool nonzero) {
        st_.floors++;
        if (f.partition_class.empty()) st_.floor_zero_partitions++;
        st_.multipliers |= 1 << (f.multiplier - 1);
        w_.put(nonzero, 1);
        if (!nonzero) {
            st_.silent_floors++;
            return false;
        }
        const int range = f.range();
        // The cap is in coded units, hence the division. A floor_cap of 170 with multiplier 2 and
        // range 128 gives min(127, 85) = 85.
        const int cap = std::max(2, std::min(range - 1, floor_cap(blocksize) / f.multiplier));
        std::vector<int> y(f.xlist.size(), 0);
        y[0] = rng_.range(std::max(0, cap - 30 / f.multiplier), cap);
        y[1] = rng_.range(std::max(0, cap - 60 / f.multiplier), cap);
        const int ybits = ilog(range - 1);
        w_.put(static_cast<uint32_t>(y[0]), ybits);
        w_.put(static_cast<uint32_t>(y[1]), ybits);
        size_t offset = 2;
        for (int cls : f.partition_class) {
            const FloorClass& c = f.classes[static_cast<size_t>(cls)];
            const int csub = (1 << c.subclass_bits) - 1;
            int cval = 0;
            if (c.subclass_bits) {
                cval = pick(c.masterbook);
                emit(c.masterbook, cval);
            }
            for (int j = 0; j < c.dims; ++j, ++offset) {
                // The class value holds one subclass index per dimension, lowest bits first. With
                // 2 subclass bits, 13 selects subbooks 1, 3, then 0. Without subclass bits, cval
                // and csub are 0 and subbook 0 serves every dimension.
                int book = c.subbooks[static_cast<size_t>(cval & csub)];
                cval >>= c.subclass_bits;
                int pred = predicted(f, y, offset);
                if (book < 0) {
                    st_.unused_subclass_books++;
                    // Writing no codeword has the same effect as a coded 0, so the post sits on
                    // its prediction.
                    y[offset] = pred;
                    continue;
                }
                // Prefer values that keep the curve under the cap.
                const Codebook& b = s_.books[static_cast<size_t>(book)];
                std::vector<int> good, fallback;
                for (int e : b.emit)
                    if (e < range) (unwrap(e, pred, range) <= cap ? good : fallback).push_back(e);
                const std::vector<int>& from = good.empty() ? fallback : good;
                int val = from.empty() ? b.emit[0] : from[rng_.below(static_cast<uint32_t>(from.size()))];
                emit(book, val);
                // Store the final height, not the coded value, because predicted() reads it as a
                // neighbour of later posts.
                y[offset] = std::clamp(unwrap(val, pred, range), 0, range - 1);
            }
        }
        return true;
    }

    void residue(const Residue& r, int blocksize, const std::vector<bool>& skip_in) {
        const int n = blocksize / 2;
        std::vector<bool> skip = skip_in;
        int ch = static_cast<int>(skip.size());
        st_.residue_type[r.type]++;
        // Type 2 interleaves the channels into one vector, so two channels of a 256 block share
        // 256 positions instead of having 128 each.
        uint32_t actual = static_cast<uint32_t>(n) * (r.type == 2 ? static_cast<uint32_t>(ch) : 1u);
        if (r.type == 2) {
            // The shared vector is skipped only if every channel is; a silent channel beside an
            // active one is still coded.
            if (std::all_of(skip.begin(), skip.end(), [](bool b) { return b; })) return;
            skip.assign(1, false);
            ch = 1;
        }
        uint32_t lb = std::min(r.begin, actual), le = std::min(r.end, actual);
        if (le < r.end || le <= lb) st_.residue_out_of_range++;
        if (le <= lb || ch == 0) return;
        const int parts = static_cast<int>((le - lb) / static_cast<uint32_t>(r.partition_size));
        const Codebook& cb = s_.books[static_cast<size_t>(r.classbook)];
        const int cpw = cb.dims;
        long combos = 1;
        for (int i = 0; i < cpw; ++i) combos *= r.classifications;
        std::vector<int> class_entries;
        // Only entries below classifications^dims split into valid classes. The list must not end
        // up empty, since an index into it is drawn below; must_use_below in make_book can secure
        // such an entry.
        for (int e : cb.emit)
            if (e < combos) class_entries.push_back(e);
        // The spare cpw slots take the tail of the last classword: with 5 partitions and cpw 4,
        // the second classword fills slots 4 to 7.
        std::vector<std::vector<int>> cls(static_cast<size_t>(ch), std::vector<int>(static_cast<size_t>(parts + cpw), 0));
        for (int pass = 0; pass < 8; ++pass) {
            int pc = 0;
            while (pc < parts) {
                // Classes are sent in the first pass only; later passes reuse cls.
                if (pass == 0)
                    for (int j = 0; j < ch; ++j) {
                        if (skip[static_cast<size_t>(j)]) continue;
                        int e = class_entries[rng_.below(static_cast<uint32_t>(class_entries.size()))];
                        emit(r.classbook, e);
                        int t = e;
                        // The entry is a number in base classifications, with the first partition
                        // in the highest digit: for 3 classes and cpw 2, entry 7 gives 2, then 1.
                        for (int i = cpw - 1; i >= 0; --i) {
                            cls[static_cast<size_t>(j)][static_cast<size_t>(pc + i)] = t % r.classifications;
                            t /= r.classifications;
                        }
                    }
                for (int i = 0; i < cpw && pc < parts; ++i, ++pc)
                    for (int j = 0; j < ch; ++j) {
                        if (skip[static_cast<size_t>(j)]) continue;
                        int vq = cls[static_cast<size_t>(j)][static_cast<size_t>(pc)];
                        int book = r.books[static_cast<size_t>(vq)][static_cast<size_t>(pass)];
                        if (book < 0) continue;
                        int reads = r.partition_size / s_.books[static_cast<size_t>(book)].dims;
                        for (int k = 0; k < reads; ++k) emit(book, pick(book));
                    }
            }
        }
    }

    BitWriter w_;

private:
    static int predicted(const Floor1& f, const std::vector<int>& y, size_t i) {
        // Posts 0 and 1 are the outer ends, so they serve as starting neighbours. Only posts
        // before i are searched, as later ones have no height yet. With xlist 0, 128, 64, 32, post
        // 3 lies between posts 0 and 2.
        size_t lo = 0, hi = 1;
        const int x = f.xlist[i];
        for (size_t k = 0; k < i; ++k) {
            if (f.xlist[k] < x && f.xlist[k] > f.xlist[lo]) lo = k;
            if (f.xlist[k] > x && f.xlist[k] < f.xlist[hi]) hi = k;
        }
        return render_point(f.xlist[lo], y[lo], f.xlist[hi], y[hi], x);
    }

    Setup& s_;
    Rng& rng_;
    Stats& st_;
};

}  // namespace

std::vector<uint8_t> audio_packet(Setup& s, Rng& rng, const PacketPlan& plan, Stats& stats, uint32_t* bits) {
    PacketWriter pw(s, rng, stats);
    const Mode& mode = s.modes[static_cast<size_t>(plan.mode)];
    const Mapping& map = s.mappings[static_cast<size_t>(mode.mapping)];
    const int blocksize = s.blocksize(mode.blockflag);
    pw.w_.put(0, 1);
    // With a single mode, ilog(0) is 0 and no mode bits are sent.
    pw.w_.put(static_cast<uint32_t>(plan.mode), ilog(static_cast<int>(s.modes.size()) - 1));
    if (mode.blockflag) {
        pw.w_.put(plan.prev_long, 1);
        pw.w_.put(plan.next_long, 1);
    }
    const size_t header_bits = pw.w_.bit_count();

    std::vector<bool> no_residue(static_cast<size_t>(s.channels));
    for (int c = 0; c < s.channels; ++c) {
        const int submap = map.mux[static_cast<size_t>(c)];
        const Floor1& f = s.floors[static_cast<size_t>(map.submap_floor[static_cast<size_t>(submap)])];
        no_residue[static_cast<size_t>(c)] = !pw.floor(f, blocksize, !rng.chance(plan.silent_pct, 100));
    }
    // Undoing the coupling needs both vectors of a pair, so one active channel switches residue on
    // for both.
    for (auto [mag, ang] : map.coupling) {
        if (!no_residue[static_cast<size_t>(mag)] || !no_residue[static_cast<size_t>(ang)])
            no_residue[static_cast<size_t>(mag)] = no_residue[static_cast<size_t>(ang)] = false;
    }
    stats.coupling_steps = std::max(stats.coupling_steps, static_cast<int>(map.coupling.size()));
    stats.max_submaps = std::max(stats.max_submaps, map.submaps);
    for (int sm = 0; sm < map.submaps; ++sm) {
        std::vector<bool> skip;
        for (int c = 0; c < s.channels; ++c)
            if (map.mux[static_cast<size_t>(c)] == sm) skip.push_back(no_residue[static_cast<size_t>(c)]);
        pw.residue(s.residues[static_cast<size_t>(map.submap_residue[static_cast<size_t>(sm)])], blocksize, skip);
    }
    *bits = static_cast<uint32_t>(pw.w_.bit_count());
    std::vector<uint8_t> bytes = pw.w_.take();
    const size_t keep_min = (header_bits + 7) / 8;
    // The cut drops at least one byte but keeps the header bytes: 50 bytes with keep_min 1 leave 1
    // to 49. A bit count of 0 makes the forge check skip its comparison for this packet.
    if (plan.cut_short && bytes.size() > keep_min) {
        bytes.resize(keep_min + rng.below(static_cast<uint32_t>(bytes.size() - keep_min)));
        stats.short_packets++;
        *bits = 0;
    }
    return bytes;
}

}  // namespace orv_forge
