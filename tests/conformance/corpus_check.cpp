// Checks the generated corpus says what it claims: every listed file is
// there, valid and forged streams decode cleanly with the promised frame
// counts and formats, chained files are their links back to back, and every
// damaged copy names an existing original.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "corpus.h"
#include "ogg_page.h"
#include "oracle.h"

namespace {

std::vector<orv_oracle::CorpusEntry> entries() {
    static const auto e = orv_oracle::load_manifest(orv_oracle::default_corpus_dir());
    return e;
}

TEST(Corpus, ManifestListsExistingFilesOfKnownKinds) {
    const auto all = entries();
    ASSERT_GE(all.size(), 40u) << "manifest missing or short in " << orv_oracle::default_corpus_dir();
    std::set<std::string> seen;
    for (const auto& e : all) {
        EXPECT_TRUE(e.kind == "valid" || e.kind == "forged" || e.kind == "chained" || e.kind == "damaged")
            << e.rel << ": " << e.kind;
        EXPECT_FALSE(orv_oracle::read_file(e.path).empty()) << e.rel;
        EXPECT_FALSE(e.description.empty()) << e.rel;
        EXPECT_TRUE(seen.insert(e.rel).second) << "listed twice: " << e.rel;
    }
}

TEST(Corpus, ValidAndForgedStreamsDecodeCleanly) {
    // Format facts encoded in the file names.
    const std::regex rate_re("rate(\\d+)_"), ch_re("/ch(\\d+)_"), len_re("/len(\\d+)_"), frames_re("frames=(\\d+)");
    for (const auto& e : entries()) {
        if (e.kind == "damaged" || e.kind == "chained") continue;
        orv_oracle::Pcm pcm;
        orv_oracle::DecodeInfo info;
        std::string err;
        ASSERT_TRUE(orv_oracle::decode_float_file(e.path, pcm, &err, &info)) << e.rel << ": " << err;
        EXPECT_EQ(info.pcm_total, static_cast<long long>(pcm.frames())) << e.rel;
        std::smatch m;
        if (std::regex_search(e.rel, m, rate_re)) {
            EXPECT_EQ(pcm.rate, std::stol(m[1])) << e.rel;
        }
        if (std::regex_search(e.rel, m, ch_re)) {
            EXPECT_EQ(pcm.channels, std::stoi(m[1])) << e.rel;
        }
        if (std::regex_search(e.rel, m, len_re)) {
            EXPECT_EQ(pcm.frames(), std::stoul(m[1])) << e.rel;
        }
        if (e.kind == "forged" && std::regex_search(e.description, m, frames_re)) {
            EXPECT_EQ(pcm.frames(), std::stoul(m[1])) << e.rel;
        }
    }
}

// Chained files: as many links as the description says, each its own
// logical stream; libvorbisfile plays matching links one after the other,
// each exactly as on its own (the join adds and drops nothing), and refuses
// a change of rate or channels.
TEST(Corpus, ChainedFilesAreTheirLinksBackToBack) {
    const std::regex links_re("^links=(\\d+)");
    int chains = 0;
    for (const auto& e : entries()) {
        if (e.kind != "chained") continue;
        ++chains;
        SCOPED_TRACE(e.rel);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(e.description, m, links_re));
        const std::vector<uint8_t> bytes = orv_oracle::read_file(e.path);
        const auto links = orv_test::split_links(bytes);
        EXPECT_EQ(links.size(), std::stoul(m[1]));
        std::vector<int16_t> whole, joined;
        int channels = 0;
        std::string err;
        orv_oracle::DecodeInfo info;
        const bool ok = orv_oracle::decode_s16(bytes, whole, channels, &err, &info);
        EXPECT_EQ(info.links, static_cast<int>(links.size()));
        if (e.description.find(" change:") != std::string::npos) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, "chained link changes channel count or rate");
            continue;
        }
        ASSERT_TRUE(ok) << err;
        for (const auto& l : links) {
            std::vector<int16_t> pcm;
            int ch = 0;
            ASSERT_TRUE(orv_oracle::decode_s16(l, pcm, ch, &err)) << err;
            EXPECT_EQ(ch, channels);
            joined.insert(joined.end(), pcm.begin(), pcm.end());
        }
        EXPECT_EQ(whole, joined);
    }
    EXPECT_GE(chains, 5);
}

TEST(Corpus, DamagedCopiesNameTheirOriginal) {
    std::map<std::string, std::string> kind_of;
    for (const auto& e : entries()) kind_of[e.rel] = e.kind;
    int damaged = 0;
    for (const auto& e : entries()) {
        if (e.kind != "damaged") continue;
        ++damaged;
        const std::string prefix = "from ";
        ASSERT_EQ(e.description.compare(0, prefix.size(), prefix), 0) << e.rel;
        const std::string orig = e.description.substr(prefix.size(), e.description.find(':') - prefix.size());
        ASSERT_TRUE(kind_of.count(orig)) << e.rel << " names " << orig;
        EXPECT_NE(kind_of[orig], "damaged");
        EXPECT_NE(orv_oracle::read_file(e.path), orv_oracle::read_file(orv_oracle::default_corpus_dir() + "/" + orig))
            << e.rel;
        // The reference decoder survives every damaged file.
        orv_oracle::Pcm pcm;
        orv_oracle::decode_float_file(e.path, pcm, nullptr);
    }
    EXPECT_GE(damaged, 6);
}

}  // namespace
