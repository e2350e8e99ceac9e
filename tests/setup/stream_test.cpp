// Real encoder output and the conformance corpus through the probe and the
// setup parse: stream facts against libvorbisfile, exact arena sizing, host
// allocator teardown, allocation failures, and input cut at every offset.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "memory_source.h"
#include "setup_harness.h"
#include "probe_check.h"

using setup_harness::Input;

namespace {

using Bytes = std::vector<uint8_t>;

struct Stream {
    std::string name, kind;
    Bytes bytes;
};

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Our own encodes, then every corpus stream the manifest lists.
std::vector<Stream> load_streams() {
    std::vector<Stream> out;
    std::ifstream list(std::string(SETUP_STREAMS_DIR) + "/list.txt");
    for (std::string name; std::getline(list, name);)
        if (!name.empty()) out.push_back({name, "own", read_file(std::string(SETUP_STREAMS_DIR) + "/" + name)});
    std::ifstream manifest(std::string(ORV_CORPUS_DIR) + "/manifest.txt");
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream fields(line);
        std::string path, kind;
        if (!std::getline(fields, path, '\t') || !std::getline(fields, kind, '\t')) continue;
        out.push_back({path, kind, read_file(std::string(ORV_CORPUS_DIR) + "/" + path)});
    }
    return out;
}

const std::vector<Stream> &streams() {
    static const std::vector<Stream> all = load_streams();
    return all;
}

// End of the page on which the third packet (the setup header) completes; 0 if none.
size_t header_end(const Bytes &b) {
    size_t p = 0;
    int packets = 0;
    while (p + 27 <= b.size()) {
        const size_t segs = b[p + 26];
        if (p + 27 + segs > b.size()) return 0;
        size_t body = 0;
        for (size_t j = 0; j < segs; ++j) {
            body += b[p + 27 + j];
            if (b[p + 27 + j] < 255) ++packets;
        }
        p += 27 + segs + body;
        if (packets >= 3) return p <= b.size() ? p : 0;
    }
    return 0;
}

struct Reference {
    bool opened = false;
    long rate = 0;
    int channels = 0;
    long bitrate_nominal = 0;
};

Reference reference_info(const Bytes &b) {
    Reference r;
    orv_loader::MemorySource m(b);
    OggVorbis_File vf;
    const ov_callbacks cb = {orv_loader::MemorySource::read_cb, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return r;
    const vorbis_info *vi = ov_info(&vf, -1);
    r.opened = vi != nullptr;
    if (vi) {
        r.rate = vi->rate;
        r.channels = vi->channels;
        r.bitrate_nominal = vi->bitrate_nominal;
    }
    ov_clear(&vf);
    return r;
}

// What the stream adapter hands the probe: the first fetch of at most 8192
// bytes, and never the whole file.
size_t first_fetch(const Bytes &b) { return b.size() - 1 < 8192 ? b.size() - 1 : 8192; }

TEST(RealStreams, Present) {
    size_t own = 0;
    for (const Stream &s : streams()) own += s.kind == "own";
    EXPECT_GE(own, 8u);
}

TEST(RealStreams, ProbeMatchesReferenceAndSizesArenaExactly) {
    for (const Stream &s : streams()) {
        SCOPED_TRACE(s.name + " (" + s.kind + ")");
        const Reference ref = reference_info(s.bytes);
        const size_t end = header_end(s.bytes);
        const Input fetch(s.bytes, first_fetch(s.bytes));
        DecoderInfo info = setup_harness::probe(fetch);
        if (s.kind == "damaged" && (info.status != 0 || !ref.opened)) continue;  // damage may hit the headers
        ASSERT_TRUE(ref.opened);
        ASSERT_NE(end, 0u);
        // Headers larger than the first fetch (a huge comment) cannot open in
        // the plug-in; the probe says so, and accepts them once they are all there.
        const Input in(s.bytes, end > fetch.size ? end : fetch.size);
        if (end > fetch.size) {
            EXPECT_EQ(info.status, VD_ERR_NEED_MORE_INPUT);
            info = setup_harness::probe(in);
        }
        ASSERT_EQ(info.status, 0);
        EXPECT_EQ(static_cast<long>(info.audio_sample_rate), ref.rate);
        EXPECT_EQ(info.audio_channels, ref.channels);
        EXPECT_EQ(info.bitrate_nominal, ref.bitrate_nominal);
        const orv_test::ProbedSetup probed = orv_test::check_probed_setup(in.data.get(), static_cast<int32_t>(in.size));
        EXPECT_TRUE(probed.accepted);
        EXPECT_EQ(probed.problem, "");
        const setup_harness::ParseResult host = setup_harness::parse_on_host(in);
        EXPECT_EQ(host.ok, 1);
        EXPECT_TRUE(host.leak_free);
    }
}

// Failing each host allocation in turn fails the parse cleanly. Our own
// streams and the first corpus streams cover every allocation site.
TEST(RealStreams, EveryAllocationFailureIsCleanInHostMode) {
    int checked = 0;
    for (const Stream &s : streams()) {
        if (s.kind == "damaged" || checked == 12) continue;
        SCOPED_TRACE(s.name);
        ++checked;
        const size_t end = header_end(s.bytes);
        const Input in(s.bytes, end > first_fetch(s.bytes) ? end : first_fetch(s.bytes));
        orvel32_reset();
        ASSERT_EQ(setup_harness::parse_on_host(in).ok, 1);
        orvel32_reset();
        VorbisDecoder *d = decoder_open(in.data.get(), static_cast<int32_t>(in.size), nullptr, 0);
        ASSERT_EQ(parse_setup_headers(d), 1);
        const int32_t calls = orvel32_alloc_calls();
        decoder_close(d);
        ZOR_mem_free_lock(d);
        ASSERT_GT(calls, 10);
        for (int32_t k = 1; k <= calls; ++k) {
            const setup_harness::ParseResult r = setup_harness::parse_on_host(in, k);
            ASSERT_EQ(r.ok, 0) << k;
            ASSERT_EQ(r.error, VD_ERR_OUT_OF_MEMORY) << k;
            ASSERT_TRUE(r.leak_free) << k;
        }
    }
}

// Input cut anywhere before the end of the setup page: the probe reports
// "ran past the input" and the parse fails without reading beyond it.
TEST(RealStreams, EveryHeaderPrefixFailsCleanly) {
    int checked = 0;
    for (const Stream &s : streams()) {
        if (s.kind == "damaged" || checked == 6) continue;
        SCOPED_TRACE(s.name);
        ++checked;
        const size_t end = header_end(s.bytes);
        ASSERT_NE(end, 0u);
        for (size_t cut = 0; cut < end; ++cut) {
            const Input in(s.bytes, cut);
            ASSERT_EQ(setup_harness::probe(in).status, VD_ERR_NEED_MORE_INPUT) << cut;
            const setup_harness::ParseResult r = setup_harness::parse_on_host(in);
            ASSERT_EQ(r.ok, 0) << cut;
            ASSERT_TRUE(r.error == VD_ERR_TRUNCATED || r.error == VD_ERR_NEED_MORE_INPUT) << cut << " " << r.error;
            ASSERT_TRUE(r.leak_free) << cut;
        }
        const Input whole(s.bytes, end);
        EXPECT_EQ(setup_harness::probe(whole).status, 0);
    }
}

}  // namespace
