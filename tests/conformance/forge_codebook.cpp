// Codebook model for the forge: canonical codeword assignment, VQ values and
// the packed codebook header.
#include "forge_codebook.h"

#include <algorithm>
#include <cmath>

namespace orv_forge {

namespace {

// Binary trie used to hand out, entry by entry, the lowest-valued codeword of
// the requested length that keeps the code prefix-free.
class CodeTrie {
public:
    CodeTrie() { nodes_.push_back(Node{}); }
    // Returns false when no free node of that length is left. The code's bits are set as the
    // recursion unwinds.
    bool take(int length, uint32_t& code) {
        code = 0;
        return take_at(0, 0, length, code);
    }

private:
    struct Node {
        int child[2] = {-1, -1};
        // Nothing more fits at or below a full node: it is a codeword itself, or both its children
        // are full.
        bool full = false;
    };
    bool take_at(int node, int depth, int length, uint32_t& code) {
        if (nodes_[static_cast<size_t>(node)].full) return false;
        if (depth == length) {
            Node& n = nodes_[static_cast<size_t>(node)];
            // A node with children is the prefix of a longer codeword, so it cannot become one.
            if (n.child[0] != -1 || n.child[1] != -1) return false;
            n.full = true;
            return true;
        }
        // Trying branch 0 first yields the lowest code. Lengths 2, 1, 2 in that order get 00, 1
        // and 01.
        for (int b = 0; b < 2; ++b) {
            if (nodes_[static_cast<size_t>(node)].child[b] == -1) {
                // push_back may move the nodes, so they are reached by index and no reference is
                // held across it or the recursive call.
                nodes_.push_back(Node{});
                nodes_[static_cast<size_t>(node)].child[b] = static_cast<int>(nodes_.size() - 1);
            }
            int c = nodes_[static_cast<size_t>(node)].child[b];
            if (take_at(c, depth + 1, length, code)) {
                if (b) code |= 1u << (length - 1 - depth);
                Node& n = nodes_[static_cast<size_t>(node)];
                n.full = n.child[0] != -1 && n.child[1] != -1 && nodes_[static_cast<size_t>(n.child[0])].full &&
                         nodes_[static_cast<size_t>(n.child[1])].full;
                return true;
            }
        }
        return false;
    }
    std::vector<Node> nodes_;
};

// Depths of the leaves of a random full binary tree with `leaves` leaves,
// none deeper than 32. `deep` grows one branch so codewords get long.
std::vector<uint8_t> random_tree_lengths(Rng& rng, int leaves, bool deep) {
    // Each step splits a leaf into two that are one deeper, so the sum of 2^-depth stays 1, as
    // finish() demands.
    std::vector<uint8_t> depth{0};
    while (static_cast<int>(depth.size()) < leaves) {
        size_t pick = 0;
        if (deep && !rng.chance(1, 8)) {
            int best = -1;
            for (size_t i = 0; i < depth.size(); ++i)
                if (depth[i] < 32 && depth[i] > best) best = depth[i], pick = i;
        } else {
            // The redraw can end because some leaf stays shallower than 32 until there are 2^32
            // leaves.
            do pick = rng.below(static_cast<uint32_t>(depth.size()));
            while (depth[pick] >= 32);
        }
        uint8_t d = static_cast<uint8_t>(depth[pick] + 1);
        depth[pick] = d;
        depth.push_back(d);
    }
    if (leaves == 1) depth[0] = 1;
    return depth;
}

template <class T>
void shuffle(Rng& rng, std::vector<T>& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(static_cast<uint32_t>(i))]);
}

}  // namespace

// Finds the largest r with r^dims <= entries: 30 entries in 3 dimensions give 3, as 27 fits and 64
// does not. dims must be at least 1, or p stays 1 and the loop never ends.
int lookup1_values(int entries, int dims) {
    int r = 0;
    for (;;) {
        double p = 1;
        for (int i = 0; i < dims; ++i) p *= r + 1;
        if (p > entries) return r;
        ++r;
    }
}

// The sign goes in bit 31, the exponent plus 788 in the next ten bits and the magnitude in the low
// 21. Mantissa -3 with exponent -12 packs to 0xE1000003. A larger magnitude loses its high bits to
// the mask.
uint32_t pack_float32(int64_t mantissa, int exp) {
    uint32_t sign = mantissa < 0 ? 0x80000000u : 0u;
    uint32_t mag = static_cast<uint32_t>(mantissa < 0 ? -mantissa : mantissa) & 0x1FFFFFu;
    uint32_t e = static_cast<uint32_t>(exp + 788) & 0x3FFu;
    return sign | (e << 21) | mag;
}

int Codebook::lookup_values() const {
    if (lookup_type == 1) return lookup1_values(entries, dims);
    if (lookup_type == 2) return entries * dims;
    return 0;
}

double Codebook::minimum() const { return std::ldexp(static_cast<double>(min_mantissa), min_exp); }
double Codebook::delta() const { return std::ldexp(static_cast<double>(delta_mantissa), delta_exp); }

std::vector<double> Codebook::vector(int entry) const {
    std::vector<double> v;
    if (lookup_type == 0) return v;
    double last = 0;
    const int lv = lookup_values();
    long divisor = 1;
    for (int i = 0; i < dims; ++i) {
        // Type 1 reads the entry as base-lv digits, lowest first: with lv 3 and 2 dimensions,
        // entry 5 uses offsets 2 and 1. Type 2 has separate values for each entry.
        size_t off = lookup_type == 1 ? static_cast<size_t>((entry / divisor) % lv)
                                      : static_cast<size_t>(entry) * static_cast<size_t>(dims) + static_cast<size_t>(i);
        double x = multiplicands[off] * delta() + minimum() + last;
        v.push_back(x);
        // With sequence_p each value builds on the one before, so the vector is a running sum.
        if (sequence_p) last = x;
        divisor *= lv;
    }
    return v;
}

// Checks the lengths, then assigns the codewords. It must succeed before write_entry(), which
// reads them.
bool Codebook::finish(std::string* why) {
    codewords.assign(static_cast<size_t>(entries), 0);
    used.clear();
    uint64_t kraft = 0;
    for (int e = 0; e < entries; ++e)
        if (lengths[static_cast<size_t>(e)]) {
            used.push_back(e);
            // The sum is in units of 2^-32: a length of 1 adds 2^31, and a full tree reaches
            // exactly 2^32. Lengths must not exceed 32.
            kraft += uint64_t{1} << (32 - lengths[static_cast<size_t>(e)]);
        }
    if (used.empty()) {
        if (why) *why = "codebook has no used entry";
        return false;
    }
    // A lone entry of length 1 fills only half the tree, so it is exempt from the sum check.
    if (used.size() == 1) {
        if (lengths[static_cast<size_t>(used[0])] != 1) {
            if (why) *why = "single-entry codebook needs length 1";
            return false;
        }
    } else if (kraft != (uint64_t{1} << 32)) {
        if (why) *why = "codeword lengths do not fill the tree";
        return false;
    }
    CodeTrie trie;
    for (int e : used)
        if (!trie.take(lengths[static_cast<size_t>(e)], codewords[static_cast<size_t>(e)])) {
            if (why) *why = "codeword assignment failed";
            return false;
        }
    // An emit list set beforehand is kept, which lets a caller restrict the entries that are
    // drawn.
    if (emit.empty()) emit = used;
    return true;
}

orv_test::BookPlan Codebook::header() const {
    orv_test::BookPlan p;
    p.dims = dims;
    p.entries = entries;
    p.ordered = ordered;
    p.sparse = sparse;
    p.lengths.assign(lengths.begin(), lengths.end());
    p.lengths.resize(static_cast<size_t>(entries));
    if (ordered) {
        // Lengths ascend; each run of one length is sent as its count.
        p.first_length = lengths[0];
        int current = 0;
        int length = lengths[0];
        while (current < entries) {
            int number = 0;
            while (current + number < entries && lengths[static_cast<size_t>(current + number)] == length) ++number;
            p.run_counts.push_back(number);
            current += number;
            // The length steps by one even after an empty run: lengths 1, 3, 3, 3, 3 give counts
            // 1, 0, 4. A descending length would never match again and the loop would not end.
            ++length;
        }
    }
    p.lookup = lookup_type;
    if (lookup_type == 0) return p;
    p.minimum = pack_float32(min_mantissa, min_exp);
    p.delta = pack_float32(delta_mantissa, delta_exp);
    p.value_bits = value_bits;
    p.sequence_p = sequence_p;
    p.multiplicands = multiplicands;
    return p;
}

void Codebook::write_entry(BitWriter& w, int entry) {
    w.put_codeword(codewords[static_cast<size_t>(entry)], lengths[static_cast<size_t>(entry)]);
    written = true;
}

// Chooses lengths and lookup values only; finish() must still assign the codewords and fill emit.
Codebook make_book(Rng& rng, const BookRequest& req, const BookStyle& style) {
    Codebook b;
    b.dims = req.dims;
    b.entries = std::max(1, req.entries);
    b.lengths.assign(static_cast<size_t>(b.entries), 0);
    const bool single = req.allow_single && (b.entries == 1 || rng.chance(style.single_pct, 100));
    const bool deep = rng.chance(style.deep_pct, 100);
    if (single) {
        b.sparse = b.entries > 1;
        b.ordered = b.entries == 1 && rng.chance(style.ordered_pct, 100);
        int limit = req.must_use_below > 0 ? std::min(req.must_use_below, b.entries) : b.entries;
        b.lengths[rng.below(static_cast<uint32_t>(limit))] = 1;
    } else {
        // Two leaves are the fewest that fill the tree outside the single-entry case.
        if (b.entries < 2) b.entries = 2, b.lengths.assign(2, 0);
        b.ordered = rng.chance(style.ordered_pct, 100);
        b.sparse = !b.ordered && rng.chance(style.sparse_pct, 100);
        int used = b.sparse ? rng.range(2, b.entries) : b.entries;
        std::vector<uint8_t> lens = random_tree_lengths(rng, used, deep);
        if (b.ordered) {
            // header() counts runs and needs ascending lengths.
            std::sort(lens.begin(), lens.end());
            b.lengths = lens;
        } else {
            shuffle(rng, lens);
            std::vector<int> slots(static_cast<size_t>(b.entries));
            for (int i = 0; i < b.entries; ++i) slots[static_cast<size_t>(i)] = i;
            shuffle(rng, slots);
            if (req.must_use_below > 0) {
                // Move an entry below the bound to the front so it is used.
                for (size_t i = 0; i < slots.size(); ++i)
                    if (slots[i] < req.must_use_below) {
                        // At least two slots get a length, so the front slot is always among them.
                        std::swap(slots[0], slots[i]);
                        break;
                    }
            }
            // Slots from used onward keep length 0, which marks their entries unused.
            for (int i = 0; i < used; ++i) b.lengths[static_cast<size_t>(slots[static_cast<size_t>(i)])] = lens[static_cast<size_t>(i)];
        }
    }

    bool lookup = req.vq || rng.chance(style.scalar_lookup_pct, 100);
    if (lookup) {
        b.lookup_type = rng.chance(style.lookup1_pct, 100) ? 1 : 2;
        if (b.lookup_type == 1 && lookup1_values(b.entries, b.dims) < 1) b.lookup_type = 2;
        b.sequence_p = rng.chance(style.sequence_p_pct, 100);
        b.value_bits = rng.range(1, b.lookup_type == 1 ? 8 : 5);
        const int maxm = (1 << b.value_bits) - 1;
        // sequence_p adds up dims values, so each gets a share of the span: 8 over 4 dimensions
        // leaves 2 per value.
        double span = req.value_span / (b.sequence_p ? b.dims : 1);
        // Fixed 2^-12 grid keeps min and delta exact in the packed format.
        b.delta_exp = -12;
        b.min_exp = -12;
        // The maxm steps cover -span to span: span 1 with 3 value bits gives delta 1170 and a
        // minimum near -4095, so values run from about -1 to 1.
        b.delta_mantissa = std::max<int64_t>(1, std::llround(2.0 * span / std::max(1, maxm) * 4096.0));
        b.min_mantissa = -(b.delta_mantissa * maxm) / 2 + rng.range(-2, 2);
        size_t n = static_cast<size_t>(b.lookup_values());
        b.multiplicands.resize(n);
        for (auto& m : b.multiplicands) m = rng.below(static_cast<uint32_t>(maxm + 1));
    }
    return b;
}

}  // namespace orv_forge
