// Pager and header field writers for the hostile-stream tests.
#include "mini_stream.h"

#include "ogg_page.h"
#include "ogg_pager.h"
#include "vorbis_headers.h"

namespace mini {

Bytes ogg_page(uint8_t flags, int64_t granule, uint32_t sequence, const std::vector<uint8_t> &lacing,
               const Bytes &body) {
    return orv_test::ogg_page(flags, granule, 0x1234u, sequence, lacing, body);
}

// The granule grows by granule_step before each packet is handed over, so with a step of 64 the
// first packet carries 64 and the second 128. The start-of-stream mark needs both first_is_bos and
// sequence 0. A packet with share_page set passes false to the pager, so the next one can join its
// page.
Bytes paginate(const std::vector<Packet> &packets, bool first_is_bos, uint32_t sequence, int64_t granule_step) {
    orv_test::OggPager pager(0x1234u, sequence, first_is_bos && sequence == 0);
    int64_t granule = 0;
    for (const Packet &pk : packets) {
        granule += granule_step;
        pager.packet(pk.data, granule, !pk.share_page);
    }
    return pager.take();
}

namespace {

orv_test::BookPlan book_plan(const Book &b) {
    orv_test::BookPlan p;
    p.dims = b.dims;
    p.entries = b.entries;
    p.sparse = false;
    // A dense book stores each length minus 1, so a length of 0 can be written only in the sparse
    // form, with its per-entry used flag.
    for (int L : b.lengths) p.sparse |= L == 0;
    // Entries past the given lengths are unused.
    p.lengths.assign(static_cast<size_t>(b.entries > 0 ? b.entries : 0), 0);
    for (size_t e = 0; e < p.lengths.size() && e < b.lengths.size(); ++e) p.lengths[e] = b.lengths[e];
    p.lookup = b.lookup;
    if (b.lookup == 0) return p;
    p.minimum = 0;
    p.delta = 0x62800001u;  // 1.0 (mantissa 1, exponent 788)
    p.value_bits = b.value_bits;
    long values = b.lookup == 2 ? static_cast<long>(b.entries) * b.dims : 0;
    // Finds the largest r whose power r^dims still fits in entries: 4 entries of 2 dimensions give
    // 2, as 2*2 fits and 3*3 does not. With 0 dimensions q would stay 1 and the search would not
    // end for a book with entries, so that case keeps 0 values. The inner loop stops once q passes
    // entries, which keeps the product small.
    if (b.lookup == 1 && b.dims > 0) {
        long r = 1;
        for (;;) {
            long q = 1;
            for (int i = 0; i < b.dims && q <= b.entries; ++i) q *= r + 1;
            if (q > b.entries) break;
            ++r;
        }
        values = r;
    }
    // Multiplicands the Book does not supply are written as 0, so the field count still matches
    // the lookup type.
    for (long i = 0; i < values; ++i)
        p.multiplicands.push_back(i < static_cast<long>(b.mults.size()) ? b.mults[static_cast<size_t>(i)] : 0);
    return p;
}

orv_test::SetupHeader setup_header(const Setup &s) {
    orv_test::SetupHeader h;
    h.books.clear();
    for (const Book &b : s.books) h.books.push_back(book_plan(b));
    orv_test::FloorPlan &f = h.floors[0];
    f.partition_class.assign(static_cast<size_t>(s.floor_partitions), 0);
    if (s.floor_partitions > 0) {
        orv_test::FloorClassPlan c;
        c.dims = s.floor_class_dims;
        c.subbooks = {s.floor_book};
        f.classes.push_back(c);
    }
    f.multiplier = s.floor_multiplier;
    f.rangebits = s.floor_rangebits;
    const uint32_t top = 1u << s.floor_rangebits;
    // Steps of 3 modulo a power of two keep the points distinct as long as there are no more than
    // top of them. With rangebits 15 they run 16385, 16388, 16391 and so on.
    for (int j = 0; j < s.floor_partitions; ++j)
        for (int k = 0; k < s.floor_class_dims; ++k)
            f.xs.push_back(static_cast<int>((top / 2 + 3u * static_cast<uint32_t>(j * s.floor_class_dims + k) + 1) % top));
    orv_test::ResiduePlan &r = h.residues[0];
    r.type = s.residue_type;
    r.begin = s.residue_begin;
    r.end = s.residue_end;
    r.partition_size = s.residue_partition;
    r.classbook = s.residue_classbook;
    // Cascade 1 sets only the lowest stage bit, so each class uses one book; a negative
    // residue_book gives cascade 0.
    r.cascade.assign(static_cast<size_t>(s.residue_classes), s.residue_book >= 0 ? 1 : 0);
    if (s.residue_book >= 0) r.books.assign(static_cast<size_t>(s.residue_classes), s.residue_book);
    h.mappings[0].submap_floor = {s.mapping_floor};
    h.mappings[0].submap_residue = {s.mapping_residue};
    orv_test::ModePlan m;
    m.blockflag = s.mode_blockflag;
    m.mapping = s.mode_mapping;
    h.modes.assign(static_cast<size_t>(s.modes), m);
    return h;
}

}  // namespace

void put_book(Bits &w, const Book &b) { orv_test::write_book(w, book_plan(b)); }

void put_setup_body(Bits &w, const Setup &s, int channels) { orv_test::write_setup_fields(w, setup_header(s), channels); }

// setup_body starts right after the packet type and "vorbis", at the codebook count. Nothing is
// appended after it, so a body that stops early yields a truncated setup packet.
Bytes headers(const Ident &id, const std::function<void(Bits &)> &setup_body) {
    orv_test::IdentHeader ih;
    ih.channels = id.channels;
    ih.rate = id.rate;
    ih.bitrate_nominal = 64000;
    ih.exponents = id.exponents;
    orv_test::CommentHeader ch;
    for (size_t i = 0; i < id.comment_bytes; ++i) ch.vendor.push_back("mini"[i % 4]);
    Bits setup;
    setup.put(5, 8);
    setup.put_string("vorbis");
    setup_body(setup);
    Bytes out = paginate({{orv_test::identification_packet(ih), false}}, true, 0, 0);
    // Numbering resumes at 1 because the identification packet took page 0 alone.
    const Bytes rest = paginate({{orv_test::comment_packet(ch), true}, {setup.take(), false}}, false, 1, 0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes headers(const Ident &id, const Setup &s) {
    return headers(id, [&](Bits &w) { orv_test::write_setup_fields(w, setup_header(s), id.channels); });
}

Bytes audio_packet(const std::function<void(Bits &)> &body) {
    Bits w;
    // A first bit of 0 marks an audio packet; header packets start with 1.
    w.put(0, 1);
    body(w);
    return w.take();
}

}  // namespace mini
