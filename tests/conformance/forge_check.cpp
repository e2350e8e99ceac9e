// Keeps the forge honest: libvorbisfile must decode every forged stream
// without error and with exactly the frame count its granules promise,
// seeking must land where page granules say, the suite must really contain
// each feature, and header rewrites that change nothing must change nothing.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <set>

#include "forge.h"
#include "memory_source.h"
#include "oracle.h"

namespace {

using orv_forge::Options;
using orv_forge::Rewrite;
using orv_forge::Stream;

Stream forge_profile(const std::string& profile, uint64_t seed, Rewrite rw = Rewrite::none) {
    Options o;
    EXPECT_TRUE(orv_forge::apply_profile(profile, seed, o)) << profile;
    o.rewrite = rw;
    return orv_forge::forge(o);
}

// Decodes strictly and checks channels, rate and both frame counts.
::testing::AssertionResult decodes_exactly(const Stream& s, orv_oracle::Pcm* out = nullptr) {
    orv_oracle::Pcm pcm;
    orv_oracle::DecodeInfo info;
    std::string err;
    if (!orv_oracle::decode_float(s.bytes, pcm, &err, &info))
        return ::testing::AssertionFailure() << "libvorbisfile: " << err;
    if (pcm.channels != s.channels || pcm.rate != static_cast<long>(s.rate))
        return ::testing::AssertionFailure() << "format " << pcm.channels << "ch " << pcm.rate << "Hz";
    if (info.pcm_total != static_cast<long long>(s.frames))
        return ::testing::AssertionFailure() << "ov_pcm_total " << info.pcm_total << " != " << s.frames;
    if (pcm.frames() != s.frames)
        return ::testing::AssertionFailure() << "delivered " << pcm.frames() << " frames != " << s.frames;
    if (out) *out = std::move(pcm);
    return ::testing::AssertionSuccess();
}

const uint64_t kSeeds[] = {1, 2, 3};

TEST(ForgeSuite, EveryProfileDecodesToItsGranuleLength) {
    int streams = 0;
    for (const auto& p : orv_forge::profiles())
        for (uint64_t seed : kSeeds) {
            Stream s = forge_profile(p.name, seed);
            orv_oracle::Pcm pcm;
            EXPECT_TRUE(decodes_exactly(s, &pcm)) << p.name << " " << s.summary;
            // Amplitudes stay modest: few samples clip.
            size_t loud = 0, total = 0;
            for (const auto& c : pcm.ch)
                for (float x : c) loud += std::fabs(x) > 1.0f, ++total;
            EXPECT_LE(loud, total / 50 + 1) << p.name << " " << s.summary;
            ++streams;
        }
    EXPECT_GE(streams, 40);
}

// Splits the stream with libogg (independent of the forge's pager) and
// feeds libvorbis packet by packet; after each audio packet the block's bit
// reader tells how many bits libvorbis consumed. Matching the count the
// forge wrote means every codeword and field was read as intended: audio
// that is misparsed still "decodes", so frame counts alone cannot show it.
::testing::AssertionResult consumes_written_bits(const Stream& s) {
    ogg_sync_state oy;
    ogg_stream_state os;
    ogg_sync_init(&oy);
    char* buf = ogg_sync_buffer(&oy, static_cast<long>(s.bytes.size()));
    std::memcpy(buf, s.bytes.data(), s.bytes.size());
    ogg_sync_wrote(&oy, static_cast<long>(s.bytes.size()));
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    bool stream_init = false, synth_init = false;
    size_t packet_no = 0, audio_no = 0;
    std::string fail;
    ogg_page og;
    while (fail.empty() && ogg_sync_pageout(&oy, &og) == 1) {
        if (!stream_init) ogg_stream_init(&os, ogg_page_serialno(&og)), stream_init = true;
        ogg_stream_pagein(&os, &og);
        ogg_packet op;
        int r;
        while (fail.empty() && (r = ogg_stream_packetout(&os, &op)) != 0) {
            if (r < 0) {
                fail = "libogg reports a gap";
                break;
            }
            if (packet_no < 3) {
                if (vorbis_synthesis_headerin(&vi, &vc, &op) != 0) fail = "header " + std::to_string(packet_no) + " rejected";
            } else {
                if (!synth_init) {
                    vorbis_synthesis_init(&vd, &vi);
                    vorbis_block_init(&vd, &vb);
                    synth_init = true;
                }
                if (vorbis_synthesis(&vb, &op) != 0) fail = "audio packet " + std::to_string(audio_no) + " rejected";
                else if (audio_no < s.packet_bits.size() && s.packet_bits[audio_no] != 0 &&
                         oggpack_bits(&vb.opb) != static_cast<long>(s.packet_bits[audio_no]))
                    fail = "audio packet " + std::to_string(audio_no) + ": libvorbis read " +
                           std::to_string(oggpack_bits(&vb.opb)) + " bits, forge wrote " +
                           std::to_string(s.packet_bits[audio_no]);
                ++audio_no;
            }
            ++packet_no;
        }
    }
    if (synth_init) vorbis_block_clear(&vb), vorbis_dsp_clear(&vd);
    if (stream_init) ogg_stream_clear(&os);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ogg_sync_clear(&oy);
    if (fail.empty() && audio_no != s.audio_packets)
        fail = "libogg found " + std::to_string(audio_no) + " audio packets, forge wrote " + std::to_string(s.audio_packets);
    if (!fail.empty()) return ::testing::AssertionFailure() << fail;
    return ::testing::AssertionSuccess();
}

TEST(ForgeSuite, LibvorbisReadsExactlyTheBitsWritten) {
    for (const auto& p : orv_forge::profiles())
        for (uint64_t seed : kSeeds) {
            Stream s = forge_profile(p.name, seed);
            EXPECT_TRUE(consumes_written_bits(s)) << p.name << " " << s.summary;
        }
}

TEST(ForgeSuite, EveryBlockSizePair) {
    std::set<std::pair<int, int>> pairs;
    for (uint64_t seed = 0; seed < 36; ++seed) {
        Stream s = forge_profile("blocks", seed);
        EXPECT_TRUE(decodes_exactly(s)) << s.summary;
        EXPECT_TRUE(consumes_written_bits(s)) << s.summary;
        pairs.insert({s.block_sizes[0], s.block_sizes[1]});
    }
    EXPECT_EQ(pairs.size(), 36u);
}

TEST(ForgeSuite, EveryChannelCountUpTo16) {
    std::set<int> counts;
    for (uint64_t seed = 0; seed < 16; ++seed) {
        Stream s = forge_profile("channels", seed);
        EXPECT_TRUE(decodes_exactly(s)) << s.summary;
        EXPECT_TRUE(consumes_written_bits(s)) << s.summary;
        counts.insert(s.channels);
    }
    EXPECT_EQ(counts.size(), 16u);
}

TEST(ForgeSuite, SameSeedSameBytes) {
    EXPECT_EQ(forge_profile("mixed", 7).bytes, forge_profile("mixed", 7).bytes);
    EXPECT_NE(forge_profile("mixed", 7).bytes, forge_profile("mixed", 8).bytes);
}

// Every feature the forge promises shows up in the standard suite, counted
// only where audio packets really exercise it.
TEST(ForgeSuite, CoversEveryFeature) {
    orv_forge::Stats all;
    int multipliers = 0, max_header_pages = 0;
    bool long_short = false;
    for (const auto& p : orv_forge::profiles())
        for (uint64_t seed : kSeeds) {
            const orv_forge::Stats st = forge_profile(p.name, seed).stats;
            all.ordered += st.ordered;
            all.sparse += st.sparse;
            all.single += st.single;
            all.deep += st.deep;
            for (int i = 0; i < 3; ++i) all.lookup[i] += st.lookup[i], all.residue_type[i] += st.residue_type[i];
            all.sequence_p += st.sequence_p;
            all.residue_out_of_range += st.residue_out_of_range;
            all.floor_zero_partitions += st.floor_zero_partitions;
            all.unused_subclass_books += st.unused_subclass_books;
            all.max_submaps = std::max(all.max_submaps, st.max_submaps);
            all.coupling_steps = std::max(all.coupling_steps, st.coupling_steps);
            all.short_packets += st.short_packets;
            all.silent_floors += st.silent_floors;
            multipliers |= st.multipliers;
            max_header_pages = std::max(max_header_pages, st.header_pages);
            long_short = long_short || st.long_then_short;
        }
    EXPECT_GT(all.ordered, 0);
    EXPECT_GT(all.sparse, 0);
    EXPECT_GT(all.single, 0);
    EXPECT_GT(all.deep, 0);
    EXPECT_GT(all.lookup[0], 0);
    EXPECT_GT(all.lookup[1], 0);
    EXPECT_GT(all.lookup[2], 0);
    EXPECT_GT(all.sequence_p, 0);
    EXPECT_GT(all.residue_type[0], 0);
    EXPECT_GT(all.residue_type[1], 0);
    EXPECT_GT(all.residue_type[2], 0);
    EXPECT_GT(all.residue_out_of_range, 0);
    EXPECT_GT(all.floor_zero_partitions, 0);
    EXPECT_GT(all.unused_subclass_books, 0);
    EXPECT_GE(all.max_submaps, 8);
    EXPECT_GE(all.coupling_steps, 8);
    EXPECT_GT(all.short_packets, 0);
    EXPECT_GT(all.silent_floors, 0);
    EXPECT_EQ(multipliers, 0xF);
    EXPECT_GE(max_header_pages, 4);  // identification page + comment over several pages
    EXPECT_TRUE(long_short);
}

// Seeking in libvorbisfile trusts every page granule; a wrong one shifts the
// samples it returns after the seek.
TEST(ForgeSuite, SeekingMatchesLinearDecode) {
    for (const char* profile : {"mixed", "small_pages", "end_trim", "long_short_start", "blocks"})
        for (uint64_t seed : kSeeds) {
            Stream s = forge_profile(profile, seed);
            orv_oracle::Pcm linear;
            ASSERT_TRUE(decodes_exactly(s, &linear)) << s.summary;
            if (s.frames < 64) continue;
            orv_loader::MemorySource src(s.bytes);
            ov_callbacks cb{orv_loader::MemorySource::read_cb, orv_loader::MemorySource::seek_cb, nullptr,
                            orv_loader::MemorySource::tell_cb};
            OggVorbis_File vf;
            ASSERT_EQ(ov_open_callbacks(&src, &vf, nullptr, 0, cb), 0);
            for (int k = 1; k <= 5; ++k) {
                const ogg_int64_t at = static_cast<ogg_int64_t>((s.frames - 32) * static_cast<uint64_t>(k) / 6);
                ASSERT_EQ(ov_pcm_seek(&vf, at), 0) << s.summary;
                // libvorbisfile may land a little past the target after a
                // long-short start; what it returns must still sit where
                // it says.
                const ogg_int64_t tell = ov_pcm_tell(&vf);
                ASSERT_GE(tell, at) << profile << " seed " << seed << " " << s.summary;
                ASSERT_LT(tell - at, s.block_sizes[1]) << profile << " seed " << seed << " " << s.summary;
                float** pcm = nullptr;
                int bs = 0;
                long n = ov_read_float(&vf, &pcm, 32, &bs);
                ASSERT_GT(n, 0) << s.summary;
                for (int c = 0; c < s.channels; ++c)
                    for (long i = 0; i < n; ++i)
                        ASSERT_NEAR(pcm[c][i], linear.ch[static_cast<size_t>(c)][static_cast<size_t>(tell + i)], 1e-6)
                            << profile << " seed " << seed << " seek " << at << " ch " << c << " +" << i;
            }
            ov_clear(&vf);
        }
}

// Each rewrite re-sends parts of the setup differently without changing what
// must come out; libvorbisfile agreeing sample for sample shows the forge's
// model of ordered lengths, lattice lookup, single-entry books (one bit per
// read) and residue type 2 matches libvorbis.
TEST(ForgeRewrite, EquivalentSetupsDecodeIdentically) {
    struct Case {
        const char* profile;
        Rewrite rewrite;
        int orv_forge::Stats::*feature;
    };
    const Case cases[] = {
        {"ordered_books", Rewrite::ordered_as_unordered, &orv_forge::Stats::ordered},
        {"lookup1", Rewrite::lookup1_as_lookup2, nullptr},
        {"single_entry", Rewrite::single_as_pair, &orv_forge::Stats::single},
    };
    for (const Case& c : cases) {
        // Only streams whose audio really uses the rewritten feature count.
        int used = 0;
        for (uint64_t seed = 1; seed <= 40 && used < 4; ++seed) {
            Stream a = forge_profile(c.profile, seed);
            if ((c.feature ? a.stats.*(c.feature) : a.stats.lookup[1]) == 0) continue;
            ++used;
            Stream b = forge_profile(c.profile, seed, c.rewrite);
            ASSERT_NE(a.bytes, b.bytes) << c.profile;
            orv_oracle::Pcm pa, pb;
            ASSERT_TRUE(decodes_exactly(a, &pa)) << a.summary;
            ASSERT_TRUE(decodes_exactly(b, &pb)) << b.summary;
            orv_oracle::Report r = orv_oracle::compare(pa, pb, 0.0, std::string(c.profile) + " rewritten");
            EXPECT_TRUE(r.ok) << r.text;
        }
        EXPECT_EQ(used, 4) << c.profile << ": too few streams use the feature";
    }
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        Options o;
        orv_forge::apply_profile("res1", seed, o);
        o.channels = 1;
        Stream a = orv_forge::forge(o);
        o.rewrite = Rewrite::residue1_as_residue2;
        Stream b = orv_forge::forge(o);
        ASSERT_NE(a.bytes, b.bytes);
        orv_oracle::Pcm pa, pb;
        ASSERT_TRUE(decodes_exactly(a, &pa)) << a.summary;
        ASSERT_TRUE(decodes_exactly(b, &pb)) << b.summary;
        orv_oracle::Report r = orv_oracle::compare(pa, pb, 0.0, "mono residue 1 as 2");
        EXPECT_TRUE(r.ok) << r.text;
    }
}

}  // namespace
