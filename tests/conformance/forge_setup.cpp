// Invents decoder configurations (books, floors, residues, mappings, modes)
// and writes the identification, comment and setup header packets.
#include "forge_setup.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <sstream>

namespace orv_forge {

namespace {

// Draws a random but decodable Setup from Options and an Rng, then turns it into the three Vorbis
// header packets or a text dump. make_setup drives a Builder, which adds codebooks to the Setup
// whenever a floor or residue needs one and hands back their indexes. Floors come first, then
// mappings, residues and modes, because later parts refer to earlier ones or depend on them. Each
// choice takes the next value from the shared Rng, so adding, dropping or reordering a draw
// changes the result for every seed.
int pct(Want w, int yes, int any) { return w == Want::yes ? yes : w == Want::no ? 0 : any; }

// Turns the wishes in Options into percentages: a yes raises the share without making it certain,
// a no makes it zero, and anything else gives a modest default.
BookStyle style_for(const Options& o) {
    BookStyle s;
    s.ordered_pct = pct(o.ordered_books, 70, 15);
    s.sparse_pct = pct(o.sparse_books, 70, 20);
    s.single_pct = pct(o.single_entry_books, 40, 4);
    s.deep_pct = pct(o.deep_codewords, 60, 8);
    s.sequence_p_pct = pct(o.sequence_p, 70, 20);
    const bool l1 = o.lookup1 != Want::no, l2 = o.lookup2 != Want::no;
    // A yes on one side beats a no or an open choice on the other, giving 100 or 0. Two yes
    // values, or two open ones, give an even split. If both are no, the result is 0, meaning
    // explicit tables.
    s.lookup1_pct = (o.lookup1 == Want::yes && o.lookup2 != Want::yes) ? 100
                    : (o.lookup2 == Want::yes && o.lookup1 != Want::yes) ? 0
                    : !l1 ? 0 : !l2 ? 100 : 50;
    return s;
}

// Keeps references to the Rng, the Options and the Setup, so all three must outlive it. The
// channel count has to be set in the Setup before residue or mapping runs, and the floors must
// exist before mapping picks among them.
class Builder {
public:
    Builder(Rng& rng, const Options& o, Setup& s) : rng_(rng), o_(o), s_(s), style_(style_for(o)) {}

    // Returns a book index: a compatible existing one, sometimes, or a new one.
    int book(const BookRequest& req, const std::function<bool(const Codebook&)>& fits) {
        // From 200 books on, reuse is tried every time rather than one time in four, which slows
        // growth towards the limit of 256. A new book is still made when none fits.
        const bool crowded = s_.books.size() >= 200;
        if (crowded || rng_.chance(1, 4)) {
            std::vector<int> ok;
            for (size_t i = 0; i < s_.books.size(); ++i)
                if (fits(s_.books[i])) ok.push_back(static_cast<int>(i));
            if (!ok.empty()) return ok[rng_.below(static_cast<uint32_t>(ok.size()))];
        }
        // A random book can be rejected by finish, so drawing repeats until one passes. finish
        // also fills the used list that the fits tests read, so it must run before the book is
        // stored.
        for (;;) {
            Codebook b = make_book(rng_, req, style_);
            if (b.finish(nullptr)) {
                s_.books.push_back(std::move(b));
                return static_cast<int>(s_.books.size() - 1);
            }
        }
    }

    Floor1 floor(int blocksize) {
        Floor1 f;
        f.multiplier = o_.floor_multiplier > 0 ? o_.floor_multiplier : rng_.range(1, 4);
        f.rangebits = ilog(blocksize / 2) - 1;  // 2^rangebits == blocksize / 2
        // One floor in eight gets an x range twice or half as wide as its block.
        if (rng_.chance(1, 8)) f.rangebits += rng_.chance(1, 2) ? 1 : -1;
        f.rangebits = std::clamp(f.rangebits, 2, 15);
        // Vorbis allows 65 floor points, two of which are the implied ends. Positions must also be
        // distinct: with rangebits 2 only x = 1, 2 and 3 are free, so the cap is 3.
        const int max_points = std::min(63, (1 << f.rangebits) - 1);
        int parts = o_.floor_partitions >= 0 ? o_.floor_partitions
                    : rng_.chance(1, 10) ? 0
                    : rng_.chance(1, 6) ? rng_.range(9, 31) : rng_.range(1, 8);
        // Each partition adds at least one point, so there can be no more partitions than points.
        // The trimming loop below relies on this to finish.
        parts = std::min({parts, 31, max_points});
        const int nclasses = parts ? rng_.range(1, std::min(parts, rng_.chance(1, 5) ? 16 : 4)) : 0;
        for (int i = 0; i < parts; ++i) f.partition_class.push_back(rng_.range(0, nclasses - 1));
        int max_class = -1;
        for (int c : f.partition_class) max_class = std::max(max_class, c);
        // The list runs up to the highest class in use. A lower class that no partition picked
        // still gets an entry, so class numbers stay valid as indexes.
        f.classes.resize(static_cast<size_t>(max_class + 1));
        for (auto& c : f.classes) c.dims = rng_.range(1, rng_.chance(1, 3) ? 8 : 3);
        auto total = [&] {
            int t = 0;
            for (int c : f.partition_class) t += f.classes[static_cast<size_t>(c)].dims;
            return t;
        };
        // Shaves the largest class until the points fit. With a cap of 3, two partitions of one
        // 3-dimensional class go from 6 points to 4 to 2. No class drops to 0, because once all
        // are at 1 the total equals the partition count, which fits.
        while (total() > max_points) {
            auto it = std::max_element(f.classes.begin(), f.classes.end(),
                                       [](const FloorClass& a, const FloorClass& b) { return a.dims < b.dims; });
            it->dims--;
        }
        const int range = f.range();
        const int unused_pct = pct(o_.unused_subclass_books, 40, 10);
        for (auto& c : f.classes) {
            c.subclass_bits = rng_.range(0, 3);
            if (c.subclass_bits) {
                // One masterbook entry packs a subclass choice for every dimension: 2 bits over 3
                // dimensions need 64 values. The inner min keeps the shift small and the outer one
                // limits the book to 128 entries.
                int cap = std::min(1 << std::min(16, c.subclass_bits * c.dims), 128);
                BookRequest rq;
                rq.entries = rng_.range(1, cap);
                c.masterbook = book(rq, [](const Codebook&) { return true; });
            }
            c.subbooks.assign(static_cast<size_t>(1 << c.subclass_bits), -1);
            for (auto& sb : c.subbooks) {
                // The slot stays at -1, which marks a subclass without a book.
                if (rng_.chance(unused_pct, 100)) continue;
                BookRequest rq;
                rq.entries = rng_.range(1, std::min(range, rng_.chance(1, 4) ? 64 : 16));
                rq.must_use_below = range;
                // A decoded entry number serves as a floor value and must stay below range. A
                // reused book may be larger than that, so the test asks that its first used entry
                // is low enough.
                sb = book(rq, [range](const Codebook& b) { return !b.used.empty() && b.used[0] < range; });
            }
        }
        // The two ends must stay in front, since setup_packet skips the first two elements when it
        // sends the list.
        f.xlist = {0, 1 << f.rangebits};
        std::set<int> seen(f.xlist.begin(), f.xlist.end());
        for (int i = 0, n = total(); i < n; ++i) {
            int x;
            // Redraws until the position is new. This ends because the total was trimmed to no
            // more than the number of free positions.
            do x = rng_.range(1, (1 << f.rangebits) - 1);
            while (seen.count(x));
            seen.insert(x);
            f.xlist.push_back(x);
        }
        return f;
    }

    // may_stray permits a begin and end beyond the vector. align is the number that partition size
    // and begin must be multiples of; 1 imposes nothing.
    Residue residue(int type, int blocksize, bool may_stray, int align) {
        Residue r;
        r.type = type;
        static const int sizes[] = {1, 2, 3, 4, 6, 8, 10, 12, 16, 24, 32, 48, 64};
        r.partition_size = sizes[rng_.below(sizeof sizes / sizeof sizes[0])];
        if (rng_.chance(1, 10)) r.partition_size = rng_.range(1, 200);
        // Tiny partitions would make packets huge on long blocks.
        while (r.partition_size * 64 < blocksize / 2 && r.partition_size < 16) r.partition_size *= 2;
        // Size 6 with align 4 becomes 24. This must come before the list of dims, which is taken
        // from the final size.
        if (r.partition_size % align) r.partition_size *= align;
        // A value book must fill a partition with whole vectors, so its dimension has to divide
        // the partition size. 1 always does, so the list is never empty.
        std::vector<int> dims;
        for (int d = 1; d <= std::min(16, r.partition_size); ++d)
            if (r.partition_size % d == 0) dims.push_back(d);
        r.classifications = rng_.chance(1, 10) ? rng_.range(9, 64) : rng_.range(1, 6);
        int cdims = 1;
        // Grows the number of partitions classified by one codeword while the combinations stay
        // within 1024. With 10 classes, 3 partitions give 1000 and a fourth would give 10000, so
        // growth stops at 3.
        while (cdims < 4 && rng_.chance(1, 2)) {
            long p = 1;
            for (int i = 0; i <= cdims; ++i) p *= r.classifications;
            if (p > 1024) break;
            ++cdims;
        }
        long combos = 1;
        for (int i = 0; i < cdims; ++i) combos *= r.classifications;
        {
            BookRequest rq;
            rq.dims = cdims;
            // Sometimes adds up to five entries that stand for no class combination.
            // must_use_below then ensures that at least one entry with a real meaning has a
            // codeword.
            rq.entries = static_cast<int>(combos) + (rng_.chance(1, 4) ? rng_.range(1, 5) : 0);
            rq.must_use_below = static_cast<int>(combos);
            r.classbook = book(rq, [&](const Codebook& b) {
                return b.dims == cdims && b.entries >= combos && !b.used.empty() && b.used[0] < combos;
            });
        }
        r.books.assign(static_cast<size_t>(r.classifications), {-1, -1, -1, -1, -1, -1, -1, -1});
        for (auto& row : r.books) {
            if (rng_.chance(1, 8)) continue;  // a class that codes nothing
            for (int pass = 0; pass < 8; ++pass) {
                // A class has a first-pass book three times in four and a book for each later pass
                // one time in four.
                if (!rng_.chance(pass == 0 ? 3 : 1, 4)) continue;
                BookRequest rq;
                rq.vq = true;
                rq.dims = dims[rng_.below(static_cast<uint32_t>(dims.size()))];
                rq.entries = rng_.range(1, rng_.chance(1, 4) ? 256 : 32);
                // The first pass carries the larger values and later passes add smaller
                // corrections.
                rq.value_span = pass == 0 ? 1.5 : 0.5;
                const int d = rq.dims;
                row[static_cast<size_t>(pass)] =
                    book(rq, [d](const Codebook& b) { return b.lookup_type != 0 && b.dims == d; });
            }
        }
        // libvorbis skips the classification words of a residue whose
        // classes have no book at all (the Vorbis I text reads them), so
        // give one class a pass-0 book; streams must decode alike in both.
        bool any_book = false;
        for (const auto& row : r.books)
            for (int bk : row) any_book = any_book || bk >= 0;
        if (!any_book && !o_.allow_libvorbis_divergence) {
            BookRequest rq;
            rq.vq = true;
            rq.dims = dims[rng_.below(static_cast<uint32_t>(dims.size()))];
            rq.entries = rng_.range(1, 32);
            rq.value_span = 1.5;
            const int d = rq.dims;
            r.books[rng_.below(static_cast<uint32_t>(r.books.size()))][0] =
                book(rq, [d](const Codebook& b) { return b.lookup_type != 0 && b.dims == d; });
        }
        // Length of the vector the residue codes: half a block, times the channel count for type
        // 2, which interleaves all channels. 2048-sample blocks with 2 channels give 2048 for type
        // 2 and 1024 otherwise.
        const uint32_t full = static_cast<uint32_t>(blocksize / 2) * (type == 2 ? static_cast<uint32_t>(s_.channels) : 1u);
        if (may_stray && rng_.chance(pct(o_.residue_out_of_range, 60, 10), 100)) {
            switch (rng_.below(4)) {
                case 0: r.begin = 0, r.end = 0xFFFFFF; break;                       // end far past
                case 1: r.begin = r.end = rng_.range(0, static_cast<int>(full)); break;  // empty
                case 2: r.begin = full + rng_.below(1000), r.end = r.begin + rng_.below(5000); break;
                default: r.begin = rng_.below(full), r.end = full + 1 + rng_.below(100000); break;
            }
        } else {
            r.begin = rng_.chance(1, 4) ? rng_.below(full / 4 + 1) : 0;
            // The bound is at least 1 because begin is at most a quarter of full, so below never
            // gets 0. An end equal to begin is possible.
            r.end = rng_.chance(1, 3) ? r.begin + rng_.below(full - r.begin + 1) : full;
        }
        // Rounding down never moves begin past end. An empty range may widen by less than align,
        // which is still less than one partition, so it codes nothing.
        r.begin -= r.begin % static_cast<uint32_t>(align);
        return r;
    }

    Mapping mapping(int nresidues) {
        Mapping m;
        const int ch = s_.channels;
        // The upper bound allows one submap more than there are channels, so even a mono stream
        // can have a submap without any.
        m.submaps = o_.submaps > 0 ? o_.submaps : rng_.chance(3, 5) ? 1 : rng_.range(2, std::min(16, ch + 1));
        for (int c = 0; c < ch; ++c) m.mux.push_back(m.submaps > 1 ? rng_.range(0, m.submaps - 1) : 0);
        for (int i = 0; i < m.submaps; ++i) {
            m.submap_floor.push_back(rng_.range(0, static_cast<int>(s_.floors.size()) - 1));
            // The residues do not exist yet, so their planned number is passed in; make_setup must
            // then create exactly that many.
            m.submap_residue.push_back(rng_.range(0, nresidues - 1));
        }
        int steps = 0;
        // Coupling needs two different channels. With one channel the redraw below would never
        // end.
        if (ch >= 2) {
            steps = o_.coupling_steps >= 0 ? o_.coupling_steps : rng_.chance(1, 2) ? 0 : rng_.range(1, std::min(2 * ch, 24));
            // 256 is the most steps the Vorbis mapping header can express.
            steps = std::min(steps, 256);
        }
        for (int i = 0; i < steps; ++i) {
            int a = rng_.range(0, ch - 1), b;
            do b = rng_.range(0, ch - 1);
            while (b == a);
            m.coupling.push_back({a, b});
        }
        return m;
    }

private:
    Rng& rng_;
    const Options& o_;
    Setup& s_;
    BookStyle style_;
};

}  // namespace

// Number of values a floor point can take. multiplier must be 1 to 4, since it indexes the table
// directly.
int Floor1::range() const {
    static const int r[4] = {256, 128, 86, 64};
    return r[multiplier - 1];
}

Setup make_setup(Rng& rng, const Options& o) {
    // Starts over with an empty Setup if more than 256 books pile up, the most a setup header can
    // count. The Rng is not rewound, so the next attempt differs.
    for (;;) {
        Setup s;
        s.channels = o.channels;
        s.rate = o.rate;
        s.block_log[0] = o.block0_log2;
        s.block_log[1] = o.block1_log2;
        Builder b(rng, o, s);
        int nfloors = rng.range(1, 3);
        for (int i = 0; i < nfloors; ++i) s.floors.push_back(b.floor(s.blocksize(i % 2 == 1)));
        const int nres = rng.range(1, 3);
        int nmodes = o.mode_count > 0 ? o.mode_count : rng.range(2, 4);
        int nmaps = rng.range(1, std::min(3, nmodes));
        // Mappings precede residues because a residue's alignment depends on how many channels
        // each mapping sends to it.
        for (int i = 0; i < nmaps; ++i) s.mappings.push_back(b.mapping(nres));
        for (int i = 0; i < nres; ++i) {
            int type = o.residue_type >= 0 ? o.residue_type : rng.range(0, 2);
            // libvorbis reads type 2 partitions whole frames at a time, so
            // it only follows the Vorbis I text when partition size and
            // begin are multiples of every channel count the residue sees.
            int align = 1;
            if (type == 2 && !o.allow_libvorbis_divergence)
                for (const auto& m : s.mappings)
                    for (int sm = 0; sm < m.submaps; ++sm) {
                        if (m.submap_residue[static_cast<size_t>(sm)] != i) continue;
                        int n = static_cast<int>(std::count(m.mux.begin(), m.mux.end(), sm));
                        // If submaps with 2 and 3 channels share this residue, align becomes 6.
                        // Empty submaps are left out, as a zero would turn the multiple into 0.
                        if (n > 0) align = std::lcm(align, n);
                    }
            // Residue 0 stays in range unless asked, so few streams are all silence.
            s.residues.push_back(b.residue(type, s.blocksize(true), i > 0 || o.residue_out_of_range == Want::yes, align));
        }
        for (int i = 0; i < nmodes; ++i) {
            Mode m;
            // The first two modes give one short and one long block kind.
            m.blockflag = i < 2 ? i == 1 : rng.chance(1, 2);
            m.mapping = rng.range(0, nmaps - 1);
            s.modes.push_back(m);
        }
        if (s.books.size() <= 256) return s;
    }
}

std::vector<uint8_t> identification_packet(const Setup& s) {
    orv_test::IdentHeader h;
    h.channels = s.channels;
    h.rate = s.rate;
    h.bitrate_nominal = static_cast<int32_t>(static_cast<uint32_t>(s.channels) * 64000u);
    // The short exponent goes in the low four bits and the long one in the high four: 8 and 11
    // give 0xB8.
    h.exponents = s.block_log[0] | s.block_log[1] << 4;
    return orv_test::identification_packet(h);
}

std::vector<uint8_t> comment_packet(Rng& rng, long comment_bytes) {
    orv_test::CommentHeader h;
    h.vendor = "orvelogg forge";
    h.comments = {"TITLE=forged stream", "ENCODER=orv_forge"};
    long left = comment_bytes;
    while (left > 0) {
        // Splits the filler into comments of at most 40000 letters. The min makes the total come
        // out at exactly comment_bytes, not counting the tags and the two fixed comments; zero or
        // less adds no filler.
        long n = std::min<long>(left, rng.range(1, 40000));
        std::string c = "FILLER=";
        for (long i = 0; i < n; ++i) c.push_back(static_cast<char>('a' + rng.below(26)));
        left -= n;
        h.comments.push_back(c);
    }
    return orv_test::comment_packet(h);
}

std::vector<uint8_t> setup_packet(const Setup& s) {
    orv_test::SetupHeader h;
    // Each list is cleared first so that only parts of this Setup are sent, whatever a new
    // SetupHeader holds.
    h.books.clear();
    for (const auto& b : s.books) h.books.push_back(b.header());
    h.floors.clear();
    for (const auto& f : s.floors) {
        orv_test::FloorPlan p;
        p.partition_class = f.partition_class;
        for (const auto& c : f.classes) {
            orv_test::FloorClassPlan q;
            q.dims = c.dims;
            q.subclass_bits = c.subclass_bits;
            q.masterbook = c.masterbook;
            q.subbooks = c.subbooks;
            p.classes.push_back(q);
        }
        p.multiplier = f.multiplier;
        p.rangebits = f.rangebits;
        p.xs.assign(f.xlist.begin() + 2, f.xlist.end());  // the implicit end points are not sent
        h.floors.push_back(p);
    }
    h.residues.clear();
    for (const auto& r : s.residues) {
        orv_test::ResiduePlan p;
        p.type = r.type;
        p.begin = r.begin;
        p.end = r.end;
        p.partition_size = static_cast<uint32_t>(r.partition_size);
        p.classbook = r.classbook;
        p.cascade.clear();
        for (const auto& row : r.books) {
            // One bit per pass that has a book: books in passes 0 and 2 give 1 + 4 = 5.
            int cascade = 0;
            for (int pass = 0; pass < 8; ++pass)
                if (row[static_cast<size_t>(pass)] >= 0) cascade |= 1 << pass;
            p.cascade.push_back(cascade);
        }
        // Book numbers go class by class in rising pass order, without the -1 slots. A decoder
        // matches them to the cascade bits in that order, so both loops must use the same test.
        for (const auto& row : r.books)
            for (int bk : row)
                if (bk >= 0) p.books.push_back(bk);
        h.residues.push_back(p);
    }
    h.mappings.clear();
    for (const auto& m : s.mappings) {
        orv_test::MappingPlan p;
        p.submap_flag = m.submaps > 1;
        // The count is sent as one less, so 16 submaps become 15; the flag tells whether it is
        // sent.
        p.submap_field = m.submaps - 1;
        p.coupling = m.coupling;
        p.mux = m.mux;
        p.submap_floor.assign(m.submap_floor.begin(), m.submap_floor.begin() + m.submaps);
        p.submap_residue.assign(m.submap_residue.begin(), m.submap_residue.begin() + m.submaps);
        p.submap_time.assign(static_cast<size_t>(m.submaps), 0);
        h.mappings.push_back(p);
    }
    h.modes.clear();
    for (const auto& m : s.modes) {
        orv_test::ModePlan p;
        p.blockflag = m.blockflag ? 1 : 0;
        p.mapping = m.mapping;
        h.modes.push_back(p);
    }
    return orv_test::setup_packet(h, s.channels);
}

std::string dump(const Setup& s) {
    std::ostringstream o;
    o << "channels " << s.channels << " rate " << s.rate << " blocks " << s.blocksize(false) << "/" << s.blocksize(true) << "\n";
    for (size_t i = 0; i < s.books.size(); ++i) {
        const Codebook& b = s.books[i];
        o << "book " << i << ": dims " << b.dims << " entries " << b.entries << " used " << b.used.size()
          << (b.ordered ? " ordered" : "") << (b.sparse ? " sparse" : "") << " lookup " << b.lookup_type;
        if (b.lookup_type) o << " min " << b.minimum() << " delta " << b.delta() << " bits " << b.value_bits << (b.sequence_p ? " seq" : "");
        o << (b.written ? " (written)" : "") << " lengths";
        // Shows at most 24 lengths to keep large books readable. The cast matters because a
        // uint8_t would print as a character.
        for (int e = 0; e < std::min(b.entries, 24); ++e) o << " " << int(b.lengths[static_cast<size_t>(e)]);
        o << "\n";
    }
    for (size_t i = 0; i < s.floors.size(); ++i) {
        const Floor1& f = s.floors[i];
        o << "floor " << i << ": multiplier " << f.multiplier << " rangebits " << f.rangebits << " partitions";
        for (int c : f.partition_class) o << " " << c;
        o << " x";
        for (int x : f.xlist) o << " " << x;
        o << "\n";
        for (size_t c = 0; c < f.classes.size(); ++c) {
            o << "  class " << c << ": dims " << f.classes[c].dims << " subclass bits " << f.classes[c].subclass_bits
              << " master " << f.classes[c].masterbook << " books";
            for (int x : f.classes[c].subbooks) o << " " << x;
            o << "\n";
        }
    }
    for (size_t i = 0; i < s.residues.size(); ++i) {
        const Residue& r = s.residues[i];
        o << "residue " << i << ": type " << r.type << " begin " << r.begin << " end " << r.end << " partition "
          << r.partition_size << " classes " << r.classifications << " classbook " << r.classbook << "\n";
        for (size_t c = 0; c < r.books.size(); ++c) {
            o << "  class " << c << ":";
            // Prints all eight passes, with -1 for a pass without a book.
            for (int x : r.books[c]) o << " " << x;
            o << "\n";
        }
    }
    for (size_t i = 0; i < s.mappings.size(); ++i) {
        const Mapping& m = s.mappings[i];
        o << "mapping " << i << ": submaps " << m.submaps << " mux";
        for (int x : m.mux) o << " " << x;
        o << " floors";
        for (int x : m.submap_floor) o << " " << x;
        o << " residues";
        for (int x : m.submap_residue) o << " " << x;
        o << " coupling";
        for (auto [a, b] : m.coupling) o << " " << a << ">" << b;
        o << "\n";
    }
    for (size_t i = 0; i < s.modes.size(); ++i)
        o << "mode " << i << ": " << (s.modes[i].blockflag ? "long" : "short") << " mapping " << s.modes[i].mapping << "\n";
    return o.str();
}

}  // namespace orv_forge
