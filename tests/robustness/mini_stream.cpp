// Pager and header field writers for the hostile-stream tests.
#include "mini_stream.h"

#include "ogg_page.h"

namespace mini {

Bytes ogg_page(uint8_t flags, int64_t granule, uint32_t sequence, const std::vector<uint8_t> &lacing,
               const Bytes &body) {
    return orv_test::ogg_page(flags, granule, 0x1234u, sequence, lacing, body);
}

Bytes paginate(const std::vector<Packet> &packets, bool first_is_bos, uint32_t sequence, int64_t granule_step) {
    Bytes out;
    std::vector<uint8_t> lacing;
    Bytes body;
    bool continued = false;
    int64_t granule = 0;
    auto emit = [&](bool ends_packet) {
        uint8_t flags = continued ? 1 : 0;
        if (first_is_bos && sequence == 0) flags |= 2;
        const Bytes page = ogg_page(flags, ends_packet ? granule : -1, sequence++, lacing, body);
        out.insert(out.end(), page.begin(), page.end());
        continued = !ends_packet;
        lacing.clear();
        body.clear();
    };
    for (const Packet &pk : packets) {
        size_t pos = 0;
        for (;;) {
            if (lacing.size() == 255) emit(false);
            const size_t n = pk.data.size() - pos < 255 ? pk.data.size() - pos : 255;
            lacing.push_back(static_cast<uint8_t>(n));
            body.insert(body.end(), pk.data.begin() + static_cast<long>(pos),
                        pk.data.begin() + static_cast<long>(pos + n));
            pos += n;
            if (n < 255) break;
        }
        granule += granule_step;
        if (!pk.share_page) emit(true);
    }
    if (!lacing.empty()) emit(true);
    return out;
}

void put_book(Bits &w, const Book &b) {
    w.put(0x564342, 24);
    w.put(static_cast<uint32_t>(b.dims), 16);
    w.put(static_cast<uint32_t>(b.entries), 24);
    w.put(0, 1);  // unordered
    bool sparse = false;
    for (int L : b.lengths) sparse |= L == 0;
    w.put(sparse ? 1 : 0, 1);
    for (int e = 0; e < b.entries; ++e) {
        const int L = e < static_cast<int>(b.lengths.size()) ? b.lengths[e] : 0;
        if (sparse) w.put(L ? 1 : 0, 1);
        if (!sparse || L) w.put(static_cast<uint32_t>(L - 1), 5);
    }
    w.put(static_cast<uint32_t>(b.lookup), 4);
    if (b.lookup == 0) return;
    w.put(0, 32);           // minimum 0
    w.put(0x62800001u, 32); // delta 1.0 (mantissa 1, exponent 788)
    w.put(static_cast<uint32_t>(b.value_bits - 1), 4);
    w.put(0, 1);  // sequence_p
    long values = b.lookup == 2 ? static_cast<long>(b.entries) * b.dims : 0;
    if (b.lookup == 1 && b.dims > 0) {
        long r = 1;
        for (;;) {
            long p = 1;
            for (int i = 0; i < b.dims && p <= b.entries; ++i) p *= r + 1;
            if (p > b.entries) break;
            ++r;
        }
        values = r;
    }
    for (long i = 0; i < values; ++i)
        w.put(i < static_cast<long>(b.mults.size()) ? b.mults[static_cast<size_t>(i)] : 0, b.value_bits);
}

void put_setup_body(Bits &w, const Setup &s, int channels) {
    w.put(static_cast<uint32_t>(s.books.size() - 1), 8);
    for (const Book &b : s.books) put_book(w, b);
    w.put(0, 6);
    w.put(0, 16);  // one time placeholder
    w.put(0, 6);   // one floor
    w.put(1, 16);
    w.put(static_cast<uint32_t>(s.floor_partitions), 5);
    for (int j = 0; j < s.floor_partitions; ++j) w.put(0, 4);
    if (s.floor_partitions > 0) {
        w.put(static_cast<uint32_t>(s.floor_class_dims - 1), 3);
        w.put(0, 2);  // no subclasses
        w.put(static_cast<uint32_t>(s.floor_book + 1), 8);
    }
    w.put(static_cast<uint32_t>(s.floor_multiplier - 1), 2);
    w.put(static_cast<uint32_t>(s.floor_rangebits), 4);
    const uint32_t top = 1u << s.floor_rangebits;
    for (int j = 0; j < s.floor_partitions; ++j)
        for (int k = 0; k < s.floor_class_dims; ++k)
            w.put((top / 2 + 3u * static_cast<uint32_t>(j * s.floor_class_dims + k) + 1) % top, s.floor_rangebits);
    w.put(0, 6);  // one residue
    w.put(static_cast<uint32_t>(s.residue_type), 16);
    w.put(s.residue_begin, 24);
    w.put(s.residue_end, 24);
    w.put(s.residue_partition - 1, 24);
    w.put(static_cast<uint32_t>(s.residue_classes - 1), 6);
    w.put(static_cast<uint32_t>(s.residue_classbook), 8);
    for (int c = 0; c < s.residue_classes; ++c) {
        w.put(s.residue_book >= 0 ? 1 : 0, 3);
        w.put(0, 1);
    }
    for (int c = 0; c < s.residue_classes; ++c)
        if (s.residue_book >= 0) w.put(static_cast<uint32_t>(s.residue_book), 8);
    w.put(0, 6);   // one mapping
    w.put(0, 16);  // type 0
    w.put(0, 1);   // one submap
    w.put(0, 1);   // no coupling
    w.put(0, 2);
    w.put(0, 8);
    w.put(static_cast<uint32_t>(s.mapping_floor), 8);
    w.put(static_cast<uint32_t>(s.mapping_residue), 8);
    (void)channels;
    w.put(static_cast<uint32_t>(s.modes - 1), 6);
    for (int m = 0; m < s.modes; ++m) {
        w.put(static_cast<uint32_t>(s.mode_blockflag), 1);
        w.put(0, 16);
        w.put(0, 16);
        w.put(static_cast<uint32_t>(s.mode_mapping), 8);
    }
    w.put(1, 1);  // framing
}

Bytes headers(const Ident &id, const std::function<void(Bits &)> &setup_body) {
    Bits ident;
    ident.put(1, 8);
    ident.put_string("vorbis");
    ident.put(0, 32);
    ident.put(static_cast<uint32_t>(id.channels), 8);
    ident.put(id.rate, 32);
    ident.put(0, 32);
    ident.put(64000, 32);
    ident.put(0, 32);
    ident.put(static_cast<uint32_t>(id.exponents), 8);
    ident.put(1, 8);
    Bits comment;
    comment.put(3, 8);
    comment.put_string("vorbis");
    comment.put(static_cast<uint32_t>(id.comment_bytes), 32);
    for (size_t i = 0; i < id.comment_bytes; ++i) comment.put(static_cast<uint8_t>("mini"[i % 4]), 8);
    comment.put(0, 32);
    comment.put(1, 8);
    Bits setup;
    setup.put(5, 8);
    setup.put_string("vorbis");
    setup_body(setup);
    Bytes out = paginate({{ident.take(), false}}, true, 0, 0);
    const Bytes rest = paginate({{comment.take(), true}, {setup.take(), false}}, false, 1, 0);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes headers(const Ident &id, const Setup &s) {
    return headers(id, [&](Bits &w) { put_setup_body(w, s, id.channels); });
}

Bytes audio_packet(const std::function<void(Bits &)> &body) {
    Bits w;
    w.put(0, 1);
    body(w);
    return w.take();
}

}  // namespace mini
