// Floor 1, residue, mapping and mode records of the setup header: reading,
// range checks, the per-stream precomputations, and the sizing walk's byte count.
#include "config_records.h"

#include <string.h>

#include "../ogg/ogg_reader.h"
#include "../codebook/codebook.h"

// Each record is read once per stream and is a small part of the setup time:
// compiled for size.
#if defined(__GNUC__)
#define ORV_ONCE_PER_STREAM __attribute__((cold))
#else
#define ORV_ONCE_PER_STREAM
#endif

// Runs in one of two modes that read the same bits. With tally set it only adds the arena bytes
// the floor will take and returns before the derived tables; with tally null it allocates and
// fills them. Codebooks must already be parsed, since num_codebooks bounds each book number and,
// when building, codebook_table supplies the records.
ORV_ONCE_PER_STREAM int parse_floor(VorbisDecoder *d, int index, Floor1Config *f, uint64_t *tally) {
    const uint32_t type = read_bits(d, 16);
    d->setup.floor_type[index] = static_cast<uint16_t>(type);
    if (type > 1) return fail(d, VD_ERR_BAD_SETUP);
    if (type == 0) return fail(d, VD_ERR_UNSUPPORTED);
    f->floor1_partitions = static_cast<uint8_t>(read_bits(d, 5));
    // Stays -1 when there are no partitions, so no class is read and the record table takes 0
    // bytes.
    int max_class = -1;
    for (int j = 0; j < f->floor1_partitions; ++j) {
        const int c = static_cast<int>(read_bits(d, 4));
        f->floor1_partition_class_list[j] = static_cast<uint8_t>(c);
        if (c > max_class) max_class = c;
    }
    // The header carries every class up to the highest one used, so classes that no partition
    // names must still be read to keep the bit position right.
    for (int c = 0; c <= max_class; ++c) {
        f->floor1_class_dimensions[c] = static_cast<uint8_t>(read_bits(d, 3) + 1);
        f->floor1_class_subclasses[c] = static_cast<uint8_t>(read_bits(d, 2));
        if (f->floor1_class_subclasses[c] != 0) {
            const uint32_t mb = read_bits(d, 8);
            if (mb >= static_cast<uint32_t>(d->setup.num_codebooks)) return fail(d, VD_ERR_BAD_SETUP);
            f->floor1_class_masterbooks[c] = static_cast<uint8_t>(mb);
        }
        // Reads 1, 2, 4 or 8 books. The stored byte is the book number plus one, so 0 becomes -1,
        // meaning no book.
        for (int s = 0; s < (1 << f->floor1_class_subclasses[c]); ++s) {
            const int book = static_cast<int>(read_bits(d, 8)) - 1;
            if (book >= d->setup.num_codebooks) return fail(d, VD_ERR_BAD_SETUP);
            f->floor1_subclass_books[c][s] = static_cast<int16_t>(book);
        }
    }
    f->floor1_multiplier = static_cast<uint8_t>(read_bits(d, 2) + 1);
    f->rangebits = static_cast<uint8_t>(read_bits(d, 4));
    uint16_t *X = f->floor1_X_list;
    X[0] = 0;
    // rangebits is at most 15, so the upper end is at most 32768 and fits 16 bits. Later posts are
    // read in rangebits bits and therefore lie below it.
    X[1] = static_cast<uint16_t>(1u << f->rangebits);
    int values = 2;
    for (int j = 0; j < f->floor1_partitions; ++j) {
        const int c = f->floor1_partition_class_list[j];
        // At most 31 partitions of 8 values, plus the two end posts, make 250, exactly the size of
        // floor1_X_list.
        for (int k = 0; k < f->floor1_class_dimensions[c]; ++k)
            X[values++] = static_cast<uint16_t>(read_bits(d, f->rangebits));
    }
    f->floor1_values = values;
    // Rounded on its own because the pointer table follows in the same block and needs its
    // alignment.
    const uint32_t ratio_bytes = arena_round(static_cast<uint32_t>(values) * 4);
    const uint32_t record_bytes = static_cast<uint32_t>(max_class + 1) * 8 * sizeof(CodebookRecord *);
    // The sum must match the single arena_alloc below; a change to one size has to be made to
    // both.
    if (tally) {
        *tally += arena_round(ratio_bytes + record_bytes);
        return 1;
    }
    f->post_ratio = static_cast<uint32_t *>(arena_alloc(d, ratio_bytes + record_bytes));
    if (!f->post_ratio) return fail(d, VD_ERR_OUT_OF_MEMORY);
    f->subclass_records = reinterpret_cast<CodebookRecord **>(reinterpret_cast<uint8_t *>(f->post_ratio) + ratio_bytes);
    for (int c = 0; c <= max_class; ++c)
        for (int s = 0; s < 8; ++s) {
            // Only the first 2^subclasses entries of a class were read above. The rest become null
            // here without looking at their floor1_subclass_books values.
            const int book = s < (1 << f->floor1_class_subclasses[c]) ? f->floor1_subclass_books[c][s] : -1;
            f->subclass_records[c * 8 + s] = book >= 0 ? d->setup.codebook_table[book] : nullptr;
        }
    // The two end posts have no neighbours to be predicted from, so the loop below starts at 2 and
    // their ratios are just zeroed.
    f->post_ratio[0] = f->post_ratio[1] = 0;
    // Insertion sort by X: at most 250 points, once per stream.
    uint8_t *order = f->x_sort_order;
    // For X = 0, 128, 64, 32 the order ends as 0, 3, 2, 1. The strict comparison leaves equal X
    // values in index order.
    for (int k = 0; k < values; ++k) {
        int i = k;
        while (i > 0 && X[order[i - 1]] > X[k]) {
            order[i] = order[i - 1];
            --i;
        }
        order[i] = static_cast<uint8_t>(k);
    }
    for (int k = 2; k < values; ++k) {
        int low, high;
        find_low_high_neighbors(k, X, &low, &high);
        f->low_high_neighbor[k][0] = static_cast<uint8_t>(low);
        f->low_high_neighbor[k][1] = static_cast<uint8_t>(high);
        f->post_ratio[k] = post_ratio(X[k] - X[low], X[high] - X[low]);
    }
    return 1;
}

// books gives each codebook's entries and dimensions when the caller has no built records; if
// null, they come from codebook_table. As with floors, tally selects sizing, and both modes must
// consume the same bits.
ORV_ONCE_PER_STREAM int parse_residue(VorbisDecoder *d, int index, ResidueConfig *r, const CodebookShape *books, uint64_t *tally) {
    const uint32_t type = read_bits(d, 16);
    d->setup.residue_type[index] = static_cast<uint16_t>(type);
    if (type > 2) return fail(d, VD_ERR_BAD_SETUP);
    r->residue_begin = static_cast<int32_t>(read_bits(d, 24));
    r->residue_end = static_cast<int32_t>(read_bits(d, 24));
    r->residue_partition_size = static_cast<int32_t>(read_bits(d, 24) + 1);
    r->partition_size_reciprocal = fixed_reciprocal(static_cast<uint32_t>(r->residue_partition_size));
    r->vector_overrun = 0;
    // 1 to 64 classes, which is what cascade has room for.
    const int classes = static_cast<int>(read_bits(d, 6) + 1);
    r->residue_classifications = static_cast<uint8_t>(classes);
    const uint32_t classbook = read_bits(d, 8);
    if (classbook >= static_cast<uint32_t>(d->setup.num_codebooks)) return fail(d, VD_ERR_BAD_SETUP);
    r->residue_classbook = static_cast<uint8_t>(classbook);
    auto shape = [&](uint32_t b) {
        return books ? books[b]
                     : CodebookShape{d->setup.codebook_table[b]->codebook_entries,
                                     d->setup.codebook_table[b]->codebook_dimensions};
    };
    // Residue decoding divides by a book's dimensions and needs classification
    // codewords; libvorbis refuses such residues too.
    const CodebookShape cls = shape(classbook);
    if (cls.dimensions == 0 || cls.entries == 0) return fail(d, VD_ERR_BAD_SETUP);
    uint8_t cascade[64];
    for (int c = 0; c < classes; ++c) {
        const uint32_t low = read_bits(d, 3);
        const uint32_t high = read_bits(d, 1) ? read_bits(d, 5) : 0;
        // One bit per pass: low holds passes 0 to 2, high passes 3 to 7. With low 5 and high 2 the
        // value is 21, binary 10101, so passes 0, 2 and 4 have a book.
        cascade[c] = static_cast<uint8_t>(high * 8 + low);
    }
    const uint32_t books_bytes = static_cast<uint32_t>(classes) * 8 * 2;
    int16_t (*rb)[8] = nullptr;
    if (tally) {
        *tally += arena_round(books_bytes);
    } else {
        rb = static_cast<int16_t(*)[8]>(arena_alloc(d, books_bytes));
        if (!rb) return fail(d, VD_ERR_OUT_OF_MEMORY);
        r->residue_books = rb;
    }
    // The book numbers come after all the cascades, class by class. When sizing, rb is null but
    // the books are still read and checked.
    for (int c = 0; c < classes; ++c) {
        for (int p = 0; p < 8; ++p) {
            int book = -1;
            if (cascade[c] & (1u << p)) {
                const uint32_t b = read_bits(d, 8);
                if (b >= static_cast<uint32_t>(d->setup.num_codebooks) || shape(b).dimensions == 0)
                    return fail(d, VD_ERR_BAD_SETUP);
                book = static_cast<int>(b);
                const int32_t dims = shape(b).dimensions;
                // Keeps the largest bound over all books whose dimensions don't divide the
                // partition size. Size 32 with 5 dimensions takes 7 vectors, 35 values, so 3 spill
                // over; the bound kept is 4.
                if (r->residue_partition_size % dims != 0 && dims - 1 > r->vector_overrun) r->vector_overrun = dims - 1;
            }
            if (rb) rb[c][p] = static_cast<int16_t>(book);
        }
    }
    const int32_t entries = cls.entries, dims = cls.dimensions;
    const uint64_t table_bytes = static_cast<uint64_t>(entries) * sizeof(uint8_t *);
    // Each row is its own arena_alloc below, so rounding applies per row, not to the total.
    const uint64_t row_bytes = arena_round(static_cast<uint32_t>(dims));
    const uint64_t rows_bytes = static_cast<uint64_t>(entries) * row_bytes;
    // The products are formed in 64 bits and limited here, before the casts to 32 bits that
    // follow.
    if (table_bytes > VD_MAX_BYTES_NEEDED || rows_bytes > VD_MAX_BYTES_NEEDED) return fail(d, VD_ERR_BAD_SETUP);
    if (tally) {
        *tally += arena_round(static_cast<uint32_t>(table_bytes)) + rows_bytes;
        return 1;
    }
    uint8_t **table = static_cast<uint8_t **>(arena_alloc(d, static_cast<uint32_t>(table_bytes)));
    if (!table) return fail(d, VD_ERR_OUT_OF_MEMORY);
    // If a row allocation fails partway, the entries not reached are null rather than leftover
    // arena bytes.
    memset(static_cast<void *>(table), 0, static_cast<size_t>(table_bytes));
    r->partition_class_table = table;
    for (int32_t e = 0; e < entries; ++e) {
        uint8_t *row = static_cast<uint8_t *>(arena_alloc(d, static_cast<uint32_t>(dims)));
        if (!row) return fail(d, VD_ERR_OUT_OF_MEMORY);
        table[e] = row;
        // Leading digits are 0: a wide classbook costs a memset, not a division per digit.
        memset(row, 0, static_cast<size_t>(dims));
        // Writes e in base classes, most significant digit first. With 3 classes and 4 dimensions,
        // entry 14 gives the row 0, 1, 1, 2. Digits that don't fit in dims are dropped.
        uint32_t t = static_cast<uint32_t>(e);
        for (int32_t i = dims - 1; i >= 0 && t != 0; --i) {
            row[i] = static_cast<uint8_t>(t % static_cast<uint32_t>(classes));
            t /= static_cast<uint32_t>(classes);
        }
    }
    return 1;
}

// channel_rows has one row per channel, or one per coupling step when the
// steps outnumber the channels (Vorbis I allows up to 256; libvorbis takes them).
// In sizing mode the rows go to a stack copy.
ORV_ONCE_PER_STREAM int parse_mapping(VorbisDecoder *d, MappingConfig *m, uint64_t *tally) {
    if (read_bits(d, 16) != 0) return fail(d, VD_ERR_BAD_SETUP);
    const int channels = d->setup.audio_channels;
    m->vorbis_mapping_submaps = static_cast<uint8_t>(read_bits(d, 1) ? read_bits(d, 4) + 1 : 1);
    const bool coupled = read_bits(d, 1) != 0;
    // Between 1 and 256 when coupled, which is why the count is kept in 16 bits and probe_rows has
    // 256 rows.
    const uint32_t steps = coupled ? read_bits(d, 8) + 1 : 0;
    m->vorbis_mapping_coupling_steps = static_cast<uint16_t>(steps);
    const uint32_t row_count = steps > static_cast<uint32_t>(channels) ? steps : static_cast<uint32_t>(channels);
    const uint32_t bytes = 3u * row_count;
    uint8_t probe_rows[256][3];
    uint8_t(*rows)[3] = probe_rows;
    if (tally) {
        *tally += arena_round(bytes);
    } else {
        // channel_rows is set only in this branch; when sizing, rows points to the stack and must
        // not outlive the call.
        rows = static_cast<uint8_t(*)[3]>(arena_alloc(d, bytes));
        if (!rows) return fail(d, VD_ERR_OUT_OF_MEMORY);
        m->channel_rows = rows;
    }
    memset(rows, 0, bytes);
    // Just enough bits for the highest channel number: 6 channels take 3 bits, which can still
    // encode 6 and 7, hence the range check below. Mono takes 0 bits, so both numbers are 0 and
    // any coupling step is refused as mag == ang.
    const int width = ilog(static_cast<uint32_t>(channels - 1));
    for (uint32_t j = 0; j < steps; ++j) {
        const uint32_t mag = read_bits(d, width);
        const uint32_t ang = read_bits(d, width);
        if (mag >= static_cast<uint32_t>(channels) || ang >= static_cast<uint32_t>(channels) || mag == ang)
            return fail(d, VD_ERR_BAD_SETUP);
        // Columns 0 and 1 are indexed by step and column 2 by channel, so one row can hold
        // unrelated data for both.
        rows[j][0] = static_cast<uint8_t>(mag);
        rows[j][1] = static_cast<uint8_t>(ang);
    }
    if (read_bits(d, 2) != 0) return fail(d, VD_ERR_BAD_SETUP);
    const uint32_t submaps = m->vorbis_mapping_submaps;
    for (int c = 0; c < channels; ++c) {
        // With a single submap the stream holds no mux values, and every channel uses submap 0.
        uint32_t mux = 0;
        if (submaps > 1) {
            mux = read_bits(d, 4);
            if (mux >= submaps) return fail(d, VD_ERR_BAD_SETUP);
        }
        rows[c][2] = static_cast<uint8_t>(mux);
    }
    for (uint32_t s = 0; s < submaps; ++s) {
        read_bits(d, 8);  // time configuration placeholder
        const uint32_t fl = read_bits(d, 8);
        const uint32_t res = read_bits(d, 8);
        // Relies on num_floors and num_residues being set already, so floors and residues have to
        // be read before mappings.
        if (fl >= static_cast<uint32_t>(d->setup.num_floors) || res >= static_cast<uint32_t>(d->setup.num_residues))
            return fail(d, VD_ERR_BAD_SETUP);
        m->vorbis_mapping_submap_floor[s] = static_cast<uint8_t>(fl);
        m->vorbis_mapping_submap_residue[s] = static_cast<uint8_t>(res);
    }
    return 1;
}

// Finds, among the posts before k, the nearest X strictly below and strictly above X[k]. For X =
// 0, 128, 64, 32 and k = 3 it gives low 0 and high 2. The starting bounds -1 and 65536 lie outside
// 16 bits, so any real value beats them; a side with no match reports index 0.
void find_low_high_neighbors(int k, const uint16_t *X, int *low, int *high) {
    int lo = 0, hi = 0;
    int32_t best_low = -1, best_high = 65536;
    const int32_t xk = X[k];
    for (int j = 0; j < k; ++j) {
        const int32_t xj = X[j];
        if (xj > best_low && xj < xk) {
            lo = j;
            best_low = xj;
        }
        if (xj < best_high && xj > xk) {
            hi = j;
            best_high = xj;
        }
    }
    *low = lo;
    *high = hi;
}

// Takes no tally because a mode goes straight into setup.modes and needs no arena memory. The
// fields are stored before the check, so a refused mode leaves its values behind. num_mappings
// must be known by now.
ORV_ONCE_PER_STREAM int parse_mode(VorbisDecoder *d, int index) {
    ModeConfig *mode = &d->setup.modes[index];
    mode->vorbis_mode_blockflag = static_cast<uint8_t>(read_bits(d, 1));
    mode->vorbis_mode_windowtype = static_cast<uint16_t>(read_bits(d, 16));
    mode->vorbis_mode_transformtype = static_cast<uint16_t>(read_bits(d, 16));
    const uint32_t mapping = read_bits(d, 8);
    mode->vorbis_mode_mapping = static_cast<uint8_t>(mapping);
    if (mode->vorbis_mode_windowtype != 0 || mode->vorbis_mode_transformtype != 0 ||
        mapping >= static_cast<uint32_t>(d->setup.num_mappings))
        return fail(d, VD_ERR_BAD_SETUP);
    return 1;
}
