// Stream assembly: resolves options, builds the setup, lays out the block
// sequence with exact granule positions and pages everything.
#include "forge.h"

#include <algorithm>
#include <sstream>

#include "forge_audio.h"
#include "forge_ogg.h"
#include "forge_setup.h"

namespace orv_forge {

namespace {

// Turns a seed and options into a finished Ogg Vorbis stream. forge lets resolve fill in the open
// options, makes a setup, applies the requested rewrite, then writes the headers and audio packets
// from that setup, tracks their granule positions and hands all packets to paginate. Setup, audio
// and paging each have their own generator derived from the seed, so extra draws in one stage do
// not disturb the others. The rewrite must come after make_setup and before any packet is written,
// so that headers and audio agree on the books.
Options resolve(Options o, Rng& rng) {
    static const int kChannels[] = {1, 1, 2, 2, 2, 3, 4, 5, 6, 7, 8};
    static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    // Repeated entries are weights: stereo comes up 3 times in 11. A given value skips its draw,
    // so fixing one option can change later picks for the same seed.
    if (o.channels <= 0) o.channels = kChannels[rng.below(sizeof kChannels / sizeof kChannels[0])];
    if (o.rate == 0) o.rate = kRates[rng.below(sizeof kRates / sizeof kRates[0])];
    // If only the long size is given, it caps the short one; the long size is picked afterwards
    // because its range starts at the short one.
    if (o.block0_log2 == 0) o.block0_log2 = o.block1_log2 ? rng.range(6, o.block1_log2) : rng.range(6, 11);
    if (o.block1_log2 == 0) o.block1_log2 = rng.range(o.block0_log2, std::min(13, o.block0_log2 + 5));
    if (o.audio_packets <= 0) {
        // Keeps the decoded size bounded: stereo with 2048-sample long blocks allows 120000 / 4096
        // = 29 packets, and the clamp keeps the limit between 4 and 120.
        int most = std::clamp(120000 / ((1 << o.block1_log2) * std::max(2, o.channels / 2)), 4, 120);
        o.audio_packets = rng.range(3, most);
    }
    if (o.max_page_bytes <= 0) {
        static const int kPages[] = {200, 1000, 4096, 4096, 8192, 65025};
        o.max_page_bytes = kPages[rng.below(sizeof kPages / sizeof kPages[0])];
    }
    if (o.comment_bytes < 0) o.comment_bytes = rng.chance(1, 10) ? rng.range(1000, 90000) : rng.range(0, 200);
    return o;
}

// Rewrites a lattice table as the explicit table it stands for.
void expand_lattice(Codebook& b) {
    std::vector<uint32_t> values;
    const int lv = b.lookup_values();
    for (int e = 0; e < b.entries; ++e) {
        // Each dimension reads one base-lv digit of the entry number, lowest first. With lv = 3,
        // entry 5 takes multiplicands 2 and 1.
        long divisor = 1;
        for (int i = 0; i < b.dims; ++i, divisor *= lv)
            values.push_back(b.multiplicands[static_cast<size_t>((e / divisor) % lv)]);
    }
    b.lookup_type = 2;
    b.multiplicands = values;
}

void apply_rewrite(Setup& s, Rewrite rw) {
    for (auto& b : s.books) {
        switch (rw) {
            case Rewrite::ordered_as_unordered:
                if (b.ordered) b.ordered = false, b.sparse = false;
                break;
            case Rewrite::lookup1_as_lookup2:
                if (b.lookup_type == 1) expand_lattice(b);
                break;
            case Rewrite::single_as_pair:
                if (b.is_single()) {
                    // A second used entry numbered above the single one makes
                    // that one's codeword '0', the bit the writer already
                    // sends; the writer keeps emitting only the old entry.
                    const int only = b.used[0];
                    // When the single entry is the last one, there is no higher number to use, so
                    // an entry is added. A lattice is expanded first because its size depends on
                    // the entry count; the explicit table just gains a copy of the old entry's
                    // row.
                    if (only == b.entries - 1) {
                        if (b.lookup_type == 1) expand_lattice(b);
                        b.entries++;
                        b.lengths.push_back(0);
                        if (b.lookup_type == 2)
                            for (int i = 0; i < b.dims; ++i)
                                b.multiplicands.push_back(b.multiplicands[static_cast<size_t>(only * b.dims + i)]);
                    }
                    b.lengths[static_cast<size_t>(only + 1)] = 1;
                    b.ordered = false;
                    // With exactly two entries both are used; a larger book has unused ones, which
                    // need the sparse form.
                    b.sparse = b.entries > 2;
                    b.emit.clear();
                    b.finish(nullptr);
                    b.emit = {only};
                }
                break;
            default:
                break;
        }
    }
    // With one channel there is nothing to interleave, so types 1 and 2 carry the same vector.
    if (rw == Rewrite::residue1_as_residue2 && s.channels == 1)
        for (auto& r : s.residues)
            if (r.type == 1) r.type = 2;
}

}  // namespace

Stream forge(const Options& in) {
    Rng rng(in.seed);
    const Options o = resolve(in, rng);
    Rng setup_rng(in.seed ^ 0x5E7u);
    Setup s = make_setup(setup_rng, o);
    apply_rewrite(s, o.rewrite);
    // Cleared here so that after the packet loop the flag marks the books the audio used, which
    // the statistics rely on.
    for (auto& b : s.books) b.written = false;

    // Block sequence: mode per packet, with the long/short start forced on
    // request (modes 0 and 1 are short and long).
    Rng audio_rng(in.seed ^ 0xA0D10u);
    const int npk = o.audio_packets;
    std::vector<int> modes(static_cast<size_t>(npk));
    for (auto& m : modes) m = audio_rng.range(0, static_cast<int>(s.modes.size()) - 1);
    const bool ls = o.long_then_short == Want::yes || (o.long_then_short == Want::any && audio_rng.chance(1, 5));
    // Needs two packets and two modes; otherwise the request has no effect.
    if (ls && npk >= 2 && s.modes.size() >= 2) modes[0] = 1, modes[1] = 0;
    auto is_long = [&](int k) { return s.modes[static_cast<size_t>(modes[static_cast<size_t>(k)])].blockflag; };

    const int silent_pct = o.silent_channels == Want::yes ? 40 : o.silent_channels == Want::no ? 0 : 4;
    const int short_pct = o.short_packets == Want::yes ? 30 : o.short_packets == Want::no ? 0 : 2;

    Stream out;
    std::vector<OggPacketIn> packets(3);
    packets[0].data = identification_packet(s);
    // The identification header must have the first page to itself, and the flush after the setup
    // header makes audio start on a fresh page.
    packets[0].flush_after = true;
    packets[1].data = comment_packet(rng, o.comment_bytes);
    packets[2].data = setup_packet(s);
    packets[2].flush_after = true;

    int64_t granule = 0;
    int64_t last_step = 0;
    for (int k = 0; k < npk; ++k) {
        PacketPlan p;
        p.mode = modes[static_cast<size_t>(k)];
        // The first and last packets lack a neighbour on one side, so that window flag is drawn at
        // random.
        p.prev_long = k > 0 ? is_long(k - 1) : audio_rng.chance(1, 2);
        p.next_long = k + 1 < npk ? is_long(k + 1) : audio_rng.chance(1, 2);
        p.cut_short = audio_rng.chance(short_pct, 100);
        p.silent_pct = silent_pct;
        OggPacketIn pk;
        uint32_t bits = 0;
        pk.data = audio_packet(s, audio_rng, p, out.stats, &bits);
        out.packet_bits.push_back(bits);
        if (k > 0) {
            // A packet completes a quarter of the previous block plus a quarter of its own: 256
            // then 2048 gives 64 + 512 = 576 frames. The first packet only primes the overlap and
            // adds none.
            last_step = s.blocksize(is_long(k - 1)) / 4 + s.blocksize(is_long(k)) / 4;
            granule += last_step;
        }
        pk.granule = granule;
        packets.push_back(std::move(pk));
    }
    int64_t trim = 0;
    // The trim stays below the last packet's own frames, so the end never falls before that
    // packet: a request for 1000 against 576 becomes 575. A lone packet has no frames to cut.
    if (last_step > 1) {
        if (o.end_trim >= 0) trim = std::min<int64_t>(o.end_trim, last_step - 1);
        else if (audio_rng.chance(1, 2)) trim = audio_rng.range(1, static_cast<int>(last_step - 1));
    }
    // Only the final granule carries the trim; out.frames subtracts the same amount and must stay
    // in step.
    packets.back().granule = granule - trim;

    PagePolicy policy;
    policy.max_body_bytes = o.max_page_bytes;
    Rng page_rng(in.seed ^ 0x9A6Eu);
    OggOutput ogg = paginate(packets, static_cast<uint32_t>(rng.next()), policy, page_rng);

    out.bytes = std::move(ogg.bytes);
    out.channels = s.channels;
    out.rate = s.rate;
    out.block_sizes[0] = s.blocksize(false);
    out.block_sizes[1] = s.blocksize(true);
    out.frames = static_cast<uint64_t>(granule - trim);
    out.audio_packets = static_cast<size_t>(npk);
    out.pages = ogg.pages;
    // The page index where the setup packet ends, plus one, is the number of header pages.
    out.stats.header_pages = ogg.packet_end_page[2] + 1;
    // Measured from the modes in use, so a chance long-short start counts too.
    out.stats.long_then_short = npk >= 2 && is_long(0) && !is_long(1);
    Stats& st = out.stats;
    for (const auto& b : s.books) {
        if (!b.written) continue;
        st.books++;
        st.ordered += b.ordered;
        st.sparse += b.sparse;
        st.single += b.is_single();
        st.lookup[b.lookup_type]++;
        st.sequence_p += b.lookup_type && b.sequence_p;
        // A book counts as deep when its longest codeword exceeds 24 bits.
        st.deep += *std::max_element(b.lengths.begin(), b.lengths.end()) > 24;
    }
    if (o.dump_setup) out.setup_dump = dump(s);
    std::ostringstream sum;
    sum << "seed=" << in.seed << " ch=" << s.channels << " rate=" << s.rate << " blocks=" << out.block_sizes[0] << "/"
        << out.block_sizes[1] << " packets=" << npk << " frames=" << out.frames << " pages=" << out.pages
        << " books=" << st.books << " res=" << st.residue_type[0] << "/" << st.residue_type[1] << "/"
        << st.residue_type[2] << " submaps<=" << st.max_submaps << " coupling<=" << st.coupling_steps
        << " short=" << st.short_packets << " trim=" << trim;
    out.summary = sum.str();
    return out;
}

}  // namespace orv_forge
