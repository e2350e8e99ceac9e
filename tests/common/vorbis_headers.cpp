// Field-by-field writer of the three Vorbis header packets.
#include "vorbis_headers.h"

namespace orv_test {

// Turns header descriptions into packet bytes by putting one field after another into a BitWriter,
// with no check on the values. setup_packet writes the type and signature, then passes the same
// writer through write_setup_fields to the book, floor, residue, mapping and mode writers. Nothing
// is aligned between these parts, so a field of the wrong width or a list of the wrong length
// moves everything a reader finds after it. Many counts and sizes are stored minus one.
Bytes identification_packet(const IdentHeader &h) {
    BitWriter w;
    w.put(static_cast<uint32_t>(h.packet_type), 8);
    w.put_string(h.signature);
    w.put(h.version, 32);
    w.put(static_cast<uint32_t>(h.channels), 8);
    w.put(h.rate, 32);
    w.put(static_cast<uint32_t>(h.bitrate_max), 32);
    w.put(static_cast<uint32_t>(h.bitrate_nominal), 32);
    w.put(static_cast<uint32_t>(h.bitrate_min), 32);
    w.put(static_cast<uint32_t>(h.exponents), 8);
    w.put(static_cast<uint32_t>(h.framing), 8);
    return w.take();
}

Bytes comment_packet(const CommentHeader &h) {
    BitWriter w;
    w.put(3, 8);
    w.put_string("vorbis");
    w.put(static_cast<uint32_t>(h.vendor.size()), 32);
    w.put_string(h.vendor);
    w.put(static_cast<uint32_t>(h.comments.size()), 32);
    for (const std::string &c : h.comments) {
        w.put(static_cast<uint32_t>(c.size()), 32);
        w.put_string(c);
    }
    w.put(1, 8);  // framing
    return w.take();
}

void write_book(BitWriter &w, const BookPlan &b) {
    w.put(b.sync, 24);
    w.put(static_cast<uint32_t>(b.dims), 16);
    w.put(static_cast<uint32_t>(b.entries), 24);
    w.put(b.ordered ? 1 : 0, 1);
    if (b.ordered) {
        // Codeword lengths 1 to 32 fit the five bits as 0 to 31.
        w.put(static_cast<uint32_t>(b.first_length - 1), 5);
        int entry = 0;
        for (int n : b.run_counts) {
            // The field narrows as entries are used up: with 8 entries and runs {2, 6}, the first
            // count is ilog(8) bits wide and the second ilog(6). The running total must therefore
            // be updated after each write.
            w.put(static_cast<uint32_t>(n), ilog(static_cast<uint32_t>(b.entries - entry)));
            entry += n;
        }
    } else {
        w.put(b.sparse ? 1 : 0, 1);
        for (int len : b.lengths) {
            if (b.sparse) {
                // A sparse book spends one bit per entry and adds a length only for used ones:
                // lengths {1, 0, 3} take 6 + 1 + 6 = 13 bits.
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
        // The number of values is not written; a reader derives it from dims, entries and the
        // lookup type, so a valid book needs a list of just that size.
        for (uint32_t m : b.multiplicands) w.put(m, b.value_bits);
    }
}

void write_floor(BitWriter &w, const FloorPlan &f) {
    w.put(static_cast<uint32_t>(f.type), 16);
    // The fields below are the type 1 layout; any other type ends after its number.
    if (f.type != 1) return;
    w.put(static_cast<uint32_t>(f.partition_class.size()), 5);
    for (int c : f.partition_class) w.put(static_cast<uint32_t>(c), 4);
    // No class count is written. A reader takes the highest number in partition_class plus one, so
    // a valid floor lists that many classes.
    for (const FloorClassPlan &c : f.classes) {
        w.put(static_cast<uint32_t>(c.dims - 1), 3);
        w.put(static_cast<uint32_t>(c.subclass_bits), 2);
        // With zero subclass bits there is one subbook and no masterbook field; otherwise a reader
        // expects 1 << subclass_bits subbooks.
        if (c.subclass_bits) w.put(static_cast<uint32_t>(c.masterbook), 8);
        for (int sb : c.subbooks) w.put(static_cast<uint32_t>(sb + 1), 8);
    }
    w.put(static_cast<uint32_t>(f.multiplier - 1), 2);
    w.put(static_cast<uint32_t>(f.rangebits), 4);
    for (int x : f.xs) w.put(static_cast<uint32_t>(x), f.rangebits);
}

void write_residue(BitWriter &w, const ResiduePlan &r) {
    w.put(static_cast<uint32_t>(r.type), 16);
    w.put(r.begin, 24);
    w.put(r.end, 24);
    w.put(r.partition_size - 1, 24);
    w.put(static_cast<uint32_t>(r.cascade.size() - 1), 6);
    w.put(static_cast<uint32_t>(r.classbook), 8);
    for (int c : r.cascade) {
        // The cascade is a mask of passes, split into three low bits, a flag and five high bits. A
        // value of 10 is written as 2, then 1, then 10 >> 3 = 1.
        w.put(static_cast<uint32_t>(c & 7), 3);
        w.put(c > 7 ? 1 : 0, 1);
        if (c > 7) w.put(static_cast<uint32_t>(c >> 3), 5);
    }
    // A reader expects one book per set cascade bit, so the list length must match the masks.
    for (int b : r.books) w.put(static_cast<uint32_t>(b), 8);
}

void write_mapping(BitWriter &w, const MappingPlan &m, int channels) {
    w.put(static_cast<uint32_t>(m.type), 16);
    w.put(m.submap_flag ? 1 : 0, 1);
    if (m.submap_flag) w.put(static_cast<uint32_t>(m.submap_field), 4);
    w.put(m.coupling.empty() ? 0 : 1, 1);
    if (!m.coupling.empty()) {
        // A reader computes this width from the channel count, so an explicit coupling_width that
        // differs also displaces the fields behind it.
        const int width = m.coupling_width >= 0 ? m.coupling_width : ilog(static_cast<uint32_t>(channels - 1));
        w.put(static_cast<uint32_t>(m.coupling.size() - 1), 8);
        for (const auto &c : m.coupling) {
            w.put(static_cast<uint32_t>(c.first), width);
            w.put(static_cast<uint32_t>(c.second), width);
        }
    }
    w.put(static_cast<uint32_t>(m.reserved), 2);
    // The count comes from the field, not from the lists, so a set flag with field 0 still means
    // one submap and no mux.
    const int submaps = m.submap_flag ? m.submap_field + 1 : 1;
    if (submaps > 1)
        for (int x : m.mux) w.put(static_cast<uint32_t>(x), 4);
    // The floor list sets the number of rounds: submap_residue must be at least as long, while
    // missing times are written as 0.
    for (size_t i = 0; i < m.submap_floor.size(); ++i) {
        w.put(static_cast<uint32_t>(i < m.submap_time.size() ? m.submap_time[i] : 0), 8);
        w.put(static_cast<uint32_t>(m.submap_floor[i]), 8);
        w.put(static_cast<uint32_t>(m.submap_residue[i]), 8);
    }
}

void write_mode(BitWriter &w, const ModePlan &m) {
    w.put(static_cast<uint32_t>(m.blockflag), 1);
    w.put(static_cast<uint32_t>(m.windowtype), 16);
    w.put(static_cast<uint32_t>(m.transformtype), 16);
    w.put(static_cast<uint32_t>(m.mapping), 8);
}

void write_setup_fields(BitWriter &w, const SetupHeader &h, int channels) {
    // As with the other counts here, minus one is stored, so a valid setup has at least one item
    // in each list.
    w.put(static_cast<uint32_t>(h.books.size() - 1), 8);
    for (const BookPlan &b : h.books) write_book(w, b);
    w.put(static_cast<uint32_t>(h.times.size() - 1), 6);
    for (int t : h.times) w.put(static_cast<uint32_t>(t), 16);
    w.put(static_cast<uint32_t>(h.floors.size() - 1), 6);
    for (const FloorPlan &f : h.floors) write_floor(w, f);
    w.put(static_cast<uint32_t>(h.residues.size() - 1), 6);
    for (const ResiduePlan &r : h.residues) write_residue(w, r);
    w.put(static_cast<uint32_t>(h.mappings.size() - 1), 6);
    for (const MappingPlan &m : h.mappings) write_mapping(w, m, channels);
    w.put(static_cast<uint32_t>(h.modes.size() - 1), 6);
    for (const ModePlan &m : h.modes) write_mode(w, m);
    // A single bit here, unlike the whole framing byte that ends the other two headers.
    w.put(1, 1);  // framing
}

Bytes setup_packet(const SetupHeader &h, int channels) {
    BitWriter w;
    w.put(static_cast<uint32_t>(h.packet_type), 8);
    w.put_string(h.signature);
    write_setup_fields(w, h, channels);
    return w.take();
}

}  // namespace orv_test
