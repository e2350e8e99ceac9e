// orvelogg info: what the plug-in reports for a stream, beside what the tool
// reads from its headers, and the memory the open stream holds.
#include <stdio.h>
#include <string.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "file_io.h"
#include "plugin_runtime.h"
#include "stream_analysis.h"
#include "vorbis_headers.h"

namespace orvtool {

namespace {

using nlohmann::json;

// Builds one JSON value per input and shows it either as a JSON line or as indented text, so both
// forms draw on the same data. run_info reads an input whole; describe combines a header analysis
// with an attempt to open the stream through the plug-in; print_text renders the result. Which
// keys exist depends on whether the open succeeded, whether the headers were complete and how many
// links there are, so a key renamed or made conditional in describe must change in print_text too.
std::string short_tag(const std::string &tag) {
    const size_t slash = tag.find_last_of('/');
    return slash == std::string::npos ? tag : tag.substr(slash + 1);
}

// A bit rate field: its value, or "not set" for the header's zero or negative.
json rate_field(int32_t v) { return v > 0 ? json(v) : json("not set"); }
std::string rate_words(const json &v) { return v.is_number() ? std::to_string(v.get<int>()) + " bit/s" : "not set"; }

// Decodes from the front and stops at the first character outside the alphabet, = padding and line
// breaks included, or once limit bytes are out. Digits gather in acc six bits at a time, and a
// byte leaves when eight or more are waiting: "AAAD" gives 0 after the second digit, 0 after the
// third and 3 after the fourth.
std::vector<uint8_t> from_base64(const std::string &text, size_t limit) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr also matches the terminating zero of its string, so a zero character in the text
        // would count as digit 64; the test on ch sends it to the break instead.
        const char *at = ch ? strchr(digits, ch) : nullptr;
        if (!at) break;
        acc = (acc << 6) | static_cast<uint32_t>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            if (out.size() >= limit) break;
        }
    }
    return out;
}

// A tag as vorbiscomment -l prints it; a picture by its type and size (the
// FLAC picture block a METADATA_BLOCK_PICTURE holds), not as base64.
std::string tag_text(const std::string &field) {
    if (!is_picture_field(field)) return field;
    const size_t eq = field.find('=');
    const std::string name = field.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
    // Four base64 digits carry three bytes. A partial group is dropped and padding is not
    // subtracted, hence the "about" in the text: 1000 characters give 750.
    const size_t bytes = value.size() / 4 * 3;
    // The front of the picture block is enough, however large the image: two 4-byte numbers, then
    // up to 64 bytes of MIME type.
    const std::vector<uint8_t> head = from_base64(value, 8 + 64);
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 |
               static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
    };
    static const char *const kTypes[] = {"other", "file icon", "other file icon", "front cover", "back cover",
                                         "leaflet page", "media", "lead artist", "artist", "conductor", "band",
                                         "composer", "lyricist", "recording location", "during recording",
                                         "during performance", "video capture", "bright coloured fish",
                                         "illustration", "band logotype", "publisher logotype"};
    if (name == "METADATA_BLOCK_PICTURE" && head.size() >= 8) {
        const uint32_t type = be32(0), mime = be32(4);
        // Type 20 is the last entry of kTypes. The limit on mime has to come before the sum,
        // because 8 + mime is 32-bit unsigned and would wrap for a huge length: 0xFFFFFFFF gives 7
        // and would pass the size test. A block that fails here gets the general picture line
        // below.
        if (type <= 20 && mime <= 64 && head.size() >= 8 + mime)
            return name + "=<picture: " + kTypes[type] + ", " +
                   std::string(head.begin() + 8, head.begin() + 8 + static_cast<long>(mime)) + ", about " +
                   std::to_string(bytes) + " bytes>";
    }
    return name + "=<picture data, about " + std::to_string(bytes) + " bytes>";
}

// Writes *code only when the plug-in refuses the stream, so the caller must give it a value first.
// A refusal does not end the report: the header, link and problem parts come from analyse and
// follow either way.
json describe(const std::string &path, const std::vector<uint8_t> &bytes, const PluginRuntime &rt, int *code) {
    json j;
    j["path"] = path;
    j["bytes"] = bytes.size();
    const Analysis a = analyse(bytes, false);
    // Declared before s, which is given its address, so that it is destroyed after the stream.
    std::vector<BlockRecord> blocks;
    Stream s(rt, bytes, 0, &blocks);
    j["opens"] = s.ok();
    if (s.ok()) {
        j["plugin"] = {
            {"input_sample_rate", s.property(ORV_PROP_INPUT_SAMPLE_RATE)},
            {"output_sample_rate", s.property(ORV_PROP_OUTPUT_SAMPLE_RATE)},
            {"input_channels", s.property(ORV_PROP_INPUT_CHANNELS)},
            {"output_channels", s.property(ORV_PROP_OUTPUT_CHANNELS)},
            {"input_bit_rate", s.property(ORV_PROP_INPUT_BIT_RATE)},
            {"output_bit_rate", s.property(ORV_PROP_OUTPUT_BIT_RATE)},
            {"output_sample_width", s.property(ORV_PROP_OUTPUT_SAMPLE_WIDTH)},
            {"minimum_input_block", s.property(ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE)},
        };
        uint64_t total = 0;
        json list = json::array();
        for (const BlockRecord &b : blocks) {
            total += b.bytes;
            list.push_back({{"via", b.via}, {"tag", b.tag}, {"line", b.line}, {"bytes", b.bytes}});
        }
        j["memory"] = {{"bytes", total}, {"blocks", list}};
    } else {
        j["open_error"] = s.open_error();
        *code = EXIT_REFUSED;
    }
    // The rate test also guards the division for plays_s further down. print_text takes the
    // presence of "headers" as the sign that the whole group of keys set here exists.
    if (a.headers_complete && a.id.rate) {
        j["channels"] = a.id.channels;
        j["sample_rate"] = a.id.rate;
        j["bitrate"] = {{"maximum", rate_field(a.id.bitrate_max)},
                        {"nominal", rate_field(a.id.bitrate_nominal)},
                        {"minimum", rate_field(a.id.bitrate_min)},
                        {"average", a.average_bitrate > 0 ? json(static_cast<int64_t>(a.average_bitrate + 0.5)) : json("not set")}};
        j["block_sizes"] = {a.id.blocksize_0, a.id.blocksize_1};
        j["vendor"] = a.comment.vendor;
        json tags = json::array();
        for (const std::string &f : a.comment.fields) tags.push_back(tag_text(f));
        j["tags"] = tags;
        j["headers"] = {{"end", a.layout.end},
                        {"open_window", a.open_window},
                        {"identification", a.layout.sizes[0]},
                        {"comment", a.layout.sizes[1]},
                        {"setup", a.layout.sizes[2]},
                        {"setup_shares_page", a.layout.setup_shares_page}};
        j["last_granule"] = a.params.empty() ? -1 : a.params.back().last_granule;
        j["duration_s"] = a.duration_s;
        // What the plug-in plays: the links up to the first change of format.
        j["frames"] = a.expected_frames;
        j["plays_s"] = static_cast<double>(a.expected_frames) / a.id.rate;
    }
    j["links"] = a.links.size();
    if (a.links.size() > 1) {
        json chain = json::array();
        // A changed_link of 0 is taken as no change of format, so all links count as played;
        // otherwise it is the index of the first link left out. With 3 links and changed_link 2,
        // links 0 and 1 are marked played and link 2 is not.
        const size_t plays = a.changed_link ? a.changed_link : a.params.size();
        for (size_t i = 0; i < a.params.size(); ++i) {
            const LinkParams &p = a.params[i];
            json l = {{"offset", p.offset}, {"codec", p.codec}, {"frames", p.last_granule}, {"played", i < plays}};
            if (p.id_ok) {
                l["sample_rate"] = p.id.rate;
                l["channels"] = p.id.channels;
                // A granule of -1 counts as zero length, and a zero rate gives 0.0 instead of a
                // division by zero; 88200 frames at 44100 Hz give 2.0.
                l["duration_s"] = p.id.rate ? static_cast<double>(p.last_granule > 0 ? p.last_granule : 0) / p.id.rate : 0.0;
            }
            chain.push_back(l);
        }
        j["chain"] = chain;
    }
    json problems = json::array();
    for (const Problem &p : a.problems) problems.push_back({{"kind", p.kind}, {"message", p.message}, {"fix", p.fix}});
    j["problems"] = problems;
    return j;
}

// Expects a value built by describe. The [] operator of a const json must not be used with a
// missing key, so the optional groups are tested with contains first, while path, links and
// problems are set unconditionally.
void print_text(const json &j) {
    printf("%s\n", j["path"].get<std::string>().c_str());
    if (j.contains("plugin")) {
        const json &p = j["plugin"];
        printf("  sample rate:   %d Hz in, %d Hz out (%d-bit)\n", p["input_sample_rate"].get<int>(),
               p["output_sample_rate"].get<int>(), p["output_sample_width"].get<int>());
        printf("  channels:      %d in, %d out\n", p["input_channels"].get<int>(), p["output_channels"].get<int>());
        printf("  bit rate out:  %d bit/s\n", p["output_bit_rate"].get<int>());
    } else {
        printf("  refused:       %s\n", j["open_error"].get<std::string>().c_str());
    }
    if (j.contains("headers")) {
        const json &b = j["bitrate"];
        printf("  bit rate:      average %s; nominal %s, maximum %s, minimum %s\n", rate_words(b["average"]).c_str(),
               rate_words(b["nominal"]).c_str(), rate_words(b["maximum"]).c_str(), rate_words(b["minimum"]).c_str());
        printf("  duration:      %.3f s (from the last granule positions)\n", j["duration_s"].get<double>());
        printf("  plays:         %.3f s, %lld frames\n", j["plays_s"].get<double>(), j["frames"].get<long long>());
        printf("  block sizes:   %d / %d\n", j["block_sizes"][0].get<int>(), j["block_sizes"][1].get<int>());
        printf("  vendor:        %s\n", j["vendor"].get<std::string>().c_str());
        printf("  tags:          %zu\n", j["tags"].size());
        for (const json &t : j["tags"]) printf("    %s\n", t.get<std::string>().c_str());
        const json &h = j["headers"];
        printf("  headers:       end at byte %zu (the open reads %zu); identification %zu, comment %zu, setup %zu bytes%s\n",
               h["end"].get<size_t>(), h["open_window"].get<size_t>(), h["identification"].get<size_t>(),
               h["comment"].get<size_t>(), h["setup"].get<size_t>(),
               h["setup_shares_page"].get<bool>() ? "; the setup shares its page with audio" : "");
    }
    printf("  links:         %zu\n", j["links"].get<size_t>());
    if (j.contains("chain"))
        for (const json &l : j["chain"]) {
            printf("    at byte %zu: %s", l["offset"].get<size_t>(), l["codec"].get<std::string>().c_str());
            if (l.contains("sample_rate"))
                printf(", %d %s, %d Hz, %lld frames, %.3f s", l["channels"].get<int>(),
                       l["channels"].get<int>() == 1 ? "channel" : "channels", l["sample_rate"].get<int>(),
                       l["frames"].get<long long>(), l["duration_s"].get<double>());
            printf("%s\n", l["played"].get<bool>() ? "" : " (the plug-in stops before it)");
        }
    if (j.contains("memory")) {
        const json &m = j["memory"];
        printf("  memory:        %llu bytes in %zu blocks\n", m["bytes"].get<unsigned long long>(), m["blocks"].size());
        for (const json &b : m["blocks"])
            printf("    %8u bytes  %-12s %s:%d\n", b["bytes"].get<unsigned>(), b["via"].get<std::string>().c_str(),
                   short_tag(b["tag"].get<std::string>()).c_str(), b["line"].get<int>());
    }
    for (const json &p : j["problems"])
        printf("  problem:       %s\n  fix:           %s\n", p["message"].get<std::string>().c_str(),
               p["fix"].get<std::string>().c_str());
}

}  // namespace

// Handles the inputs in order and keeps going after a failure. The first code other than EXIT_OK
// is the one returned: a refused file followed by an unreadable one gives 5, not 3.
int run_info(const InfoOptions &o, const PluginRuntime &rt) {
    int result = EXIT_OK;
    for (const std::string &in : o.inputs) {
        std::vector<uint8_t> bytes;
        std::string err;
        if (!read_input(in, &bytes, &err)) {
            fprintf(stderr, "orvelogg info: %s\n", err.c_str());
            if (result == EXIT_OK) result = EXIT_INPUT;
            continue;
        }
        int code = EXIT_OK;
        const json j = describe(in, bytes, rt, &code);
        // An indent of -1 keeps the object on one line. Tags and paths can hold bytes that are not
        // valid UTF-8, for which dump throws by default; the replace handler writes a replacement
        // character instead.
        if (o.json)
            printf("%s\n", j.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        else
            print_text(j);
        if (result == EXIT_OK) result = code;
    }
    fflush(stdout);
    return result;
}

}  // namespace orvtool
