// check --fix judged from outside the program: the repaired copy opens in the
// plug-in and its PCM matches libvorbisfile's decode of the original file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "oracle.h"
#include "plugin_host.h"

namespace {

const std::string kFixtures = ORV_TOOL_FIXTURES_DIR;
const std::string kWork = ORV_TOOL_WORK_DIR;

std::string repaired(const std::string &name) {
    const std::string out = kWork + "/ref_fixed_" + name;
    const std::string cmd = std::string("\"") + ORV_TOOL_PROGRAM + "\" check -f --fix \"" + out + "\" \"" + kFixtures +
                            "/" + name + "\" >/dev/null";
    EXPECT_EQ(system(("mkdir -p \"" + kWork + "\"").c_str()), 0);
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return out;
}

// allow_short: libvorbisfile may deliver fewer frames than ov_pcm_total (it
// drops the audio on the setup's page); the output stands.
std::vector<int16_t> reference(const std::vector<uint8_t> &bytes, int *channels, bool allow_short = false) {
    std::vector<int16_t> pcm;
    std::string err;
    orv_oracle::DecodeInfo info;
    const bool ok = orv_oracle::decode_s16(bytes, pcm, *channels, &err, &info);
    EXPECT_TRUE(ok || (allow_short && info.total_mismatch)) << err;
    return pcm;
}

// Stereo fixtures only: no channel reordering between the two decoders. The
// reference rounds with scale 32768, the plug-in with 32767: two steps apart at most.
void expect_close(const std::vector<int16_t> &ref, const std::vector<int16_t> &got) {
    ASSERT_EQ(got.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, abs(ref[i] - got[i]));
    EXPECT_LE(worst, 2);
}

struct Case {
    const char *file;
    bool reference_drops_start;  // libvorbisfile skips the audio that shares the setup's page
};

class FixReference : public ::testing::TestWithParam<Case> {};

TEST_P(FixReference, CopyPlaysAsTheOriginalDecodesInTheReference) {
    const Case c = GetParam();
    const std::vector<uint8_t> original = plugin_host::read_file(kFixtures + "/" + c.file);
    ASSERT_FALSE(original.empty());
    {
        plugin_host::Session refused(original);
        EXPECT_EQ(refused.open(), nullptr) << "the fixture should be one the plug-in refuses";
    }
    const std::vector<uint8_t> copy = plugin_host::read_file(repaired(c.file));
    ASSERT_FALSE(copy.empty());
    int ref_channels = 0, copy_channels = 0, got_channels = 0;
    const std::vector<int16_t> ref = reference(original, &ref_channels, c.reference_drops_start);
    // A setup page shared at granule position 0 leaves the copy's start
    // unplaced: libvorbisfile then plays more than ov_pcm_total, as does the plug-in.
    const std::vector<int16_t> ref_copy = reference(copy, &copy_channels, c.reference_drops_start);
    const std::vector<int16_t> got = plugin_host::decode_all(copy, plugin_host::Request::bytes_4096, 0, &got_channels);
    ASSERT_EQ(got_channels, ref_channels);
    ASSERT_EQ(copy_channels, ref_channels);
    if (!c.reference_drops_start) {
        EXPECT_EQ(ref_copy, ref) << "the reference decodes the copy differently";
        expect_close(ref, got);
        return;
    }
    // The original's reference PCM is the copy's exact tail; the plug-in plays it all.
    ASSERT_GT(ref_copy.size(), ref.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), ref_copy.end() - static_cast<long>(ref.size())));
    expect_close(ref_copy, got);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixReference,
                         ::testing::Values(Case{"coverart.ogg", false}, Case{"longtag.ogg", false},
                                           Case{"shared_setup.ogg", true}, Case{"setup_one_packet.ogg", true},
                                           Case{"setup_packets.ogg", true}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
