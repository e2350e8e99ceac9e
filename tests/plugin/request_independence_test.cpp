// The PCM a host gets does not depend on how it asks: every stream, valid or
// not, decoded under request sizes that split sample frames, random request
// sizes, short and random reads and 4-byte aligned host blocks gives the same
// bytes, and the same total, as whole-fetch 64 KiB requests. Streams: the
// plug-in samples, the regression inputs, the generated corpus (conformance,
// forged, damaged) and, where the forge is built, every forge profile.
// ORV_PROPERTY_LONG=1 adds more ways of asking and full-length tiny requests;
// ORV_PROPERTY_INPUTS names a file listing plug-in fuzz inputs (one path a
// line, each with its 16-byte control script), e.g. a fuzzing run's corpus.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#if defined(ORV_HAVE_FORGE)
#include "forge.h"
#endif

using namespace plugin_host;

namespace {

struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<std::string> split(const std::string &list, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

bool long_form() {
    const char *v = getenv("ORV_PROPERTY_LONG");
    return v && *v && strcmp(v, "0") != 0;
}

std::string corpus_dir() {
    const char *v = getenv("ORV_CORPUS_DIR");
    return v && *v ? v : ORV_PROPERTY_CORPUS_DIR;
}

// Corpus files of one kind, from the manifest (path TAB kind TAB description).
std::vector<Input> corpus(const std::string &kind) {
    std::vector<Input> out;
    const std::string dir = corpus_dir();
    const std::vector<uint8_t> manifest = read_file(dir + "/manifest.txt");
    for (const std::string &line : split(std::string(manifest.begin(), manifest.end()), '\n')) {
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() >= 2 && f[1] == kind) out.push_back({f[0], read_file(dir + "/" + f[0])});
    }
    return out;
}

std::vector<Input> inputs(const std::string &group) {
    std::vector<Input> out;
    if (group == "listed") {
        const char *list = getenv("ORV_PROPERTY_INPUTS");
        const std::vector<uint8_t> text = list && *list ? read_file(list) : std::vector<uint8_t>{};
        for (const std::string &path : split(std::string(text.begin(), text.end()), '\n')) {
            std::vector<uint8_t> b = read_file(path);
            if (b.size() > 16) out.push_back({path, std::vector<uint8_t>(b.begin() + 16, b.end())});
        }
    } else if (group == "samples") {
        for (const char *f : {"mono.ogg", "stereo.ogg", "stereo8k.ogg", "ch3.ogg", "ch4.ogg", "ch5.ogg", "ch6.ogg",
                              "ch8.ogg", "ch16.ogg", "bigcomment.ogg"})
            out.push_back({f, sample(f)});
    } else if (group == "regressions") {
        // Hand-picked fault reproductions, and the plug-in fuzz target's
        // committed inputs without their 16-byte control script.
        for (const std::string &path : split(ORV_PROPERTY_FIXTURES, '|')) out.push_back({path, read_file(path)});
        for (const std::string &path : split(ORV_PROPERTY_FUZZ_INPUTS, '|')) {
            std::vector<uint8_t> b = read_file(path);
            if (b.size() > 16) out.push_back({path, std::vector<uint8_t>(b.begin() + 16, b.end())});
        }
    } else if (group == "forge") {
#if defined(ORV_HAVE_FORGE)
        for (const orv_forge::Profile &p : orv_forge::profiles())
            for (uint64_t seed : {1u, 2u}) {
                orv_forge::Options o;
                if (!orv_forge::apply_profile(p.name, seed, o)) continue;
                out.push_back({std::string(p.name) + " seed " + std::to_string(seed), orv_forge::forge(o).bytes});
            }
#endif
    } else {
        out = corpus(group);
    }
    return out;
}

std::vector<Asking> ways_of_asking() {
    std::vector<Asking> w;
    auto add = [&](std::vector<int32_t> requests, int32_t fetch, bool random_fetch, uint32_t offset, size_t limit) {
        Asking a;
        a.requests = std::move(requests);
        a.max_fetch = fetch;
        a.random_fetch = random_fetch;
        a.block_offset = offset;
        a.limit = limit;
        a.seed = static_cast<uint32_t>(w.size()) + 3u;
        w.push_back(a);
    };
    const size_t tiny_limit = long_form() ? SIZE_MAX : 96 * 1024;
    add({5}, 0, false, 0, tiny_limit);
    add({4099}, 0, false, 0, SIZE_MAX);
    add({4096}, 0, false, 4, SIZE_MAX);
    add({}, 0, false, 4, SIZE_MAX);
    add({65536}, 1, false, 0, SIZE_MAX);
    add({65536}, 401, true, 0, SIZE_MAX);
    add({}, 65536, true, 8, SIZE_MAX);
    if (long_form()) {
        add({1}, 0, false, 0, SIZE_MAX);
        add({3, 7, 1 << 20}, 7, false, 0, SIZE_MAX);
        add({1 << 20}, 1024, true, 4, SIZE_MAX);
        add({12, 4095}, 4096, false, 12, SIZE_MAX);
        for (uint32_t k = 0; k < 4; ++k) add({}, 2000, true, k * 4, SIZE_MAX);
    }
    return w;
}

class SamePcm : public ::testing::TestWithParam<const char *> {};

TEST_P(SamePcm, WhateverTheRequestSizesAndFetchPattern) {
    const std::vector<Input> streams = inputs(GetParam());
    if (streams.empty()) GTEST_SKIP() << "no " << GetParam() << " streams here";
    const std::vector<Asking> ways = ways_of_asking();
    int opened = 0;
    for (const Input &in : streams) {
        SCOPED_TRACE(in.name);
        Asking plain;
        plain.requests = {65536};
        const std::vector<uint8_t> want = decode_asking(in.bytes, plain);
        Session probe(in.bytes);
        const bool opens = probe.open() != nullptr;
        probe.close();
        if (!opens) continue;
        ++opened;
        for (const Asking &a : ways) {
            const std::vector<uint8_t> got = decode_asking(in.bytes, a);
            const size_t n = std::min(want.size(), a.limit);
            ASSERT_EQ(got.size(), n) << describe(a) << ": total differs";
            size_t first = 0;
            while (first < n && got[first] == want[first]) ++first;
            ASSERT_EQ(first, n) << describe(a) << ": first differing byte of " << n;
        }
    }
    EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, SamePcm,
                         ::testing::Values("samples", "regressions", "valid", "forged", "damaged", "forge", "listed"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
