// Ogg pager and header packet writer for the setup tests.
#include "stream_forge.h"

#include "ogg_page.h"

namespace setup_forge {

using orv_test::ilog;

void OggWriter::packet(const Bytes &p, bool end_page, int64_t granule) {
    size_t pos = 0;
    for (;;) {
        if (static_cast<int>(lacing_.size()) == max_lacing_) emit();
        const size_t n = p.size() - pos < 255 ? p.size() - pos : 255;
        lacing_.push_back(static_cast<uint8_t>(n));
        body_.insert(body_.end(), p.begin() + static_cast<long>(pos), p.begin() + static_cast<long>(pos + n));
        pos += n;
        if (n < 255) break;
    }
    granule_ = granule;
    if (end_page) emit();
}

void OggWriter::flush() {
    if (!lacing_.empty()) emit();
}

void OggWriter::emit() {
    uint8_t flags = 0;
    if (continued_) flags |= 1;
    if (pages_ == 0 && starts_stream_) flags |= 2;
    // A page on which no packet ends carries granule -1.
    const int64_t g = !lacing_.empty() && lacing_.back() == 255 ? -1 : granule_;
    const Bytes page = orv_test::ogg_page(flags, g, 0x5E7A9u, sequence_, lacing_, body_);
    out_.insert(out_.end(), page.begin(), page.end());
    continued_ = !lacing_.empty() && lacing_.back() == 255;
    lacing_.clear();
    body_.clear();
    ++pages_;
    ++sequence_;
}

Bytes OggWriter::take() {
    flush();
    return std::move(out_);
}

Bytes identification_packet(const StreamPlan &s) {
    BitPacker w;
    w.put(static_cast<uint32_t>(s.ident_type), 8);
    w.put_string(s.ident_signature);
    w.put(s.version, 32);
    w.put(static_cast<uint32_t>(s.channels), 8);
    w.put(s.rate, 32);
    w.put(static_cast<uint32_t>(s.bitrate_max), 32);
    w.put(static_cast<uint32_t>(s.bitrate_nominal), 32);
    w.put(static_cast<uint32_t>(s.bitrate_min), 32);
    w.put(static_cast<uint32_t>(s.exponents), 8);
    w.put(static_cast<uint32_t>(s.framing), 8);
    return w.bytes();
}

Bytes comment_packet(int total_bytes) {
    BitPacker w;
    w.put(3, 8);
    w.put_string("vorbis");
    const std::string vendor = "setup-forge";
    w.put(static_cast<uint32_t>(vendor.size()), 32);
    w.put_string(vendor);
    const int fixed = 7 + 4 + static_cast<int>(vendor.size()) + 4 + 4 + 1;
    const int text = total_bytes > fixed + 2 ? total_bytes - fixed : 2;
    w.put(1, 32);
    w.put(static_cast<uint32_t>(text), 32);
    w.put_string("A=");
    for (int i = 2; i < text; ++i) w.put('x', 8);
    w.put(1, 8);  // framing
    return w.bytes();
}

void write_book(BitPacker &w, const BookPlan &b) {
    w.put(b.sync, 24);
    w.put(static_cast<uint32_t>(b.dims), 16);
    w.put(static_cast<uint32_t>(b.entries), 24);
    w.put(b.ordered ? 1 : 0, 1);
    if (b.ordered) {
        w.put(static_cast<uint32_t>(b.first_length - 1), 5);
        int entry = 0;
        for (int n : b.run_counts) {
            w.put(static_cast<uint32_t>(n), ilog(static_cast<uint32_t>(b.entries - entry)));
            entry += n;
        }
    } else {
        w.put(b.sparse ? 1 : 0, 1);
        for (int len : b.lengths) {
            if (b.sparse) {
                w.put(len ? 1 : 0, 1);
                if (!len) continue;
            }
            w.put(static_cast<uint32_t>(len - 1), 5);
        }
    }
    w.put(static_cast<uint32_t>(b.lookup), 4);
    if (b.lookup == 1 || b.lookup == 2) {
        w.put(b.minimum, 32);
        w.put(b.delta, 32);
        w.put(static_cast<uint32_t>(b.value_bits - 1), 4);
        w.put(b.sequence_p ? 1 : 0, 1);
        for (int m : b.multiplicands) w.put(static_cast<uint32_t>(m), b.value_bits);
    }
}

void write_floor(BitPacker &w, const FloorPlan &f) {
    w.put(static_cast<uint32_t>(f.type), 16);
    if (f.type != 1) return;
    w.put(static_cast<uint32_t>(f.partition_class.size()), 5);
    for (int c : f.partition_class) w.put(static_cast<uint32_t>(c), 4);
    for (const FloorClassPlan &c : f.classes) {
        w.put(static_cast<uint32_t>(c.dims - 1), 3);
        w.put(static_cast<uint32_t>(c.subclass_bits), 2);
        if (c.subclass_bits) w.put(static_cast<uint32_t>(c.masterbook), 8);
        for (int sb : c.subbooks) w.put(static_cast<uint32_t>(sb + 1), 8);
    }
    w.put(static_cast<uint32_t>(f.multiplier - 1), 2);
    w.put(static_cast<uint32_t>(f.rangebits), 4);
    for (int x : f.xs) w.put(static_cast<uint32_t>(x), f.rangebits);
}

void write_residue(BitPacker &w, const ResiduePlan &r) {
    w.put(static_cast<uint32_t>(r.type), 16);
    w.put(r.begin, 24);
    w.put(r.end, 24);
    w.put(r.partition_size - 1, 24);
    w.put(static_cast<uint32_t>(r.cascade.size() - 1), 6);
    w.put(static_cast<uint32_t>(r.classbook), 8);
    for (int c : r.cascade) {
        w.put(static_cast<uint32_t>(c & 7), 3);
        w.put(c > 7 ? 1 : 0, 1);
        if (c > 7) w.put(static_cast<uint32_t>(c >> 3), 5);
    }
    for (int b : r.books) w.put(static_cast<uint32_t>(b), 8);
}

void write_mapping(BitPacker &w, const MappingPlan &m, int channels) {
    w.put(static_cast<uint32_t>(m.type), 16);
    w.put(m.submap_flag ? 1 : 0, 1);
    if (m.submap_flag) w.put(static_cast<uint32_t>(m.submap_field), 4);
    w.put(m.coupling.empty() ? 0 : 1, 1);
    if (!m.coupling.empty()) {
        const int width = m.coupling_width >= 0 ? m.coupling_width : ilog(static_cast<uint32_t>(channels - 1));
        w.put(static_cast<uint32_t>(m.coupling.size() - 1), 8);
        for (const auto &c : m.coupling) {
            w.put(static_cast<uint32_t>(c.first), width);
            w.put(static_cast<uint32_t>(c.second), width);
        }
    }
    w.put(static_cast<uint32_t>(m.reserved), 2);
    const int submaps = m.submap_flag ? m.submap_field + 1 : 1;
    if (submaps > 1)
        for (int x : m.mux) w.put(static_cast<uint32_t>(x), 4);
    for (size_t i = 0; i < m.submap_floor.size(); ++i) {
        w.put(static_cast<uint32_t>(i < m.submap_time.size() ? m.submap_time[i] : 0), 8);
        w.put(static_cast<uint32_t>(m.submap_floor[i]), 8);
        w.put(static_cast<uint32_t>(m.submap_residue[i]), 8);
    }
}

void write_mode(BitPacker &w, const ModePlan &m) {
    w.put(static_cast<uint32_t>(m.blockflag), 1);
    w.put(static_cast<uint32_t>(m.windowtype), 16);
    w.put(static_cast<uint32_t>(m.transformtype), 16);
    w.put(static_cast<uint32_t>(m.mapping), 8);
}

Bytes setup_packet(const StreamPlan &s) {
    BitPacker w;
    w.put(static_cast<uint32_t>(s.setup_type), 8);
    w.put_string(s.setup_signature);
    w.put(static_cast<uint32_t>(s.books.size() - 1), 8);
    for (const BookPlan &b : s.books) write_book(w, b);
    w.put(static_cast<uint32_t>(s.times.size() - 1), 6);
    for (int t : s.times) w.put(static_cast<uint32_t>(t), 16);
    w.put(static_cast<uint32_t>(s.floors.size() - 1), 6);
    for (const FloorPlan &f : s.floors) write_floor(w, f);
    w.put(static_cast<uint32_t>(s.residues.size() - 1), 6);
    for (const ResiduePlan &r : s.residues) write_residue(w, r);
    w.put(static_cast<uint32_t>(s.mappings.size() - 1), 6);
    for (const MappingPlan &m : s.mappings) write_mapping(w, m, s.channels);
    w.put(static_cast<uint32_t>(s.modes.size() - 1), 6);
    for (const ModePlan &m : s.modes) write_mode(w, m);
    w.put(1, 1);  // framing
    return w.bytes();
}

Bytes build_stream(const StreamPlan &s) {
    OggWriter first;
    Bytes ident = identification_packet(s);
    ident.resize(ident.size() + static_cast<size_t>(s.ident_extra_bytes), 0);
    first.packet(ident, !s.ident_extra_packet);
    if (s.ident_extra_packet) first.packet(Bytes{}, true);
    Bytes out = first.take();
    OggWriter w(s.comment_max_lacing, false);
    w.packet(comment_packet(s.comment_bytes), s.setup_own_page);
    w.packet(setup_packet(s), !s.packet_after_setup);
    if (s.packet_after_setup) w.packet(Bytes{0, 1, 2}, true);
    Bytes tail = w.take();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes single_packet_page(const Bytes &packet) {
    OggWriter w;
    w.packet(packet, true);
    return w.take();
}

}  // namespace setup_forge
