// orvelogg info: what the plug-in reports for a stream, beside what the tool
// reads from its headers, and the memory the open stream holds.
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "file_io.h"
#include "plugin_runtime.h"
#include "stream_analysis.h"

namespace orvtool {

namespace {

using nlohmann::json;

// Reports on each input by gathering everything into one JSON object and then printing that
// object, either as it is or as text. describe fills it from two independent sources: the open
// Stream, with its properties and recorded memory blocks, and the tool's own analysis of the same
// bytes, which can still supply header details when the plug-in refuses the stream. print_text
// sees only the JSON, so the keys describe sets are the contract between the two. run_info goes on
// past inputs that fail and returns the first error code.
std::string short_tag(const std::string &tag) {
    const size_t slash = tag.find_last_of('/');
    return slash == std::string::npos ? tag : tag.substr(slash + 1);
}

// Sets *code only when the stream is refused, so the caller must initialise it. The object is
// filled in and returned in both cases.
json describe(const std::string &path, const std::vector<uint8_t> &bytes, const PluginRuntime &rt, int *code) {
    json j;
    j["path"] = path;
    j["bytes"] = bytes.size();
    const Analysis a = analyse(bytes, false);
    // Declared before the Stream, which is given its address, so that it is destroyed after it.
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
        // Sums in 64 bits what the listed blocks hold: blocks of 4096 and 1024 bytes give a total
        // of 5120.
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
    // Needs complete headers, and a sample rate other than 0 because the duration is divided by
    // it. This does not depend on s.ok(), so a refused stream can still show its header details.
    if (a.headers_complete && a.id.rate) {
        j["channels"] = a.id.channels;
        j["sample_rate"] = a.id.rate;
        j["bitrate"] = {{"maximum", a.id.bitrate_max}, {"nominal", a.id.bitrate_nominal}, {"minimum", a.id.bitrate_min}};
        // Two plain numbers become a JSON array, which print_text reads by index; a pair led by a
        // string, as in the lists around it, becomes a key and its value.
        j["block_sizes"] = {a.id.blocksize_0, a.id.blocksize_1};
        j["vendor"] = a.comment.vendor;
        j["tags"] = a.comment.fields.size();
        j["headers"] = {{"end", a.layout.end},
                        {"open_window", a.open_window},
                        {"identification", a.layout.sizes[0]},
                        {"comment", a.layout.sizes[1]},
                        {"setup", a.layout.sizes[2]},
                        {"setup_shares_page", a.layout.setup_shares_page}};
        // -1 stands for no granule position when the analysis holds no link parameters.
        j["last_granule"] = a.params.empty() ? -1 : a.params.back().last_granule;
        j["frames"] = a.expected_frames;
        // The cast keeps the fraction: 72000 frames at 48000 Hz give 1.5 s, where integer division
        // would give 1.
        j["duration_s"] = static_cast<double>(a.expected_frames) / a.id.rate;
    }
    j["links"] = a.links.size();
    json problems = json::array();
    for (const Problem &p : a.problems) problems.push_back({{"kind", p.kind}, {"message", p.message}, {"fix", p.fix}});
    j["problems"] = problems;
    return j;
}

// Looking up a missing key in a const json is undefined behaviour, so each optional group is
// tested with contains() before it is read. A key that describe renames or makes optional must be
// changed here too.
void print_text(const json &j) {
    printf("%s\n", j["path"].get<std::string>().c_str());
    if (j.contains("plugin")) {
        const json &p = j["plugin"];
        printf("  sample rate:   %d Hz in, %d Hz out (%d-bit)\n", p["input_sample_rate"].get<int>(),
               p["output_sample_rate"].get<int>(), p["output_sample_width"].get<int>());
        printf("  channels:      %d in, %d out\n", p["input_channels"].get<int>(), p["output_channels"].get<int>());
        printf("  bit rate:      %d bit/s in, %d bit/s out\n", p["input_bit_rate"].get<int>(),
               p["output_bit_rate"].get<int>());
    } else {
        // open_error is set exactly when plugin is not, so this branch needs no test of its own.
        printf("  refused:       %s\n", j["open_error"].get<std::string>().c_str());
    }
    // describe sets bitrate, block_sizes, vendor, tags, frames and duration_s together with
    // headers, so this one test covers them all.
    if (j.contains("headers")) {
        const json &b = j["bitrate"];
        printf("  header rates:  nominal %d, maximum %d, minimum %d bit/s\n", b["nominal"].get<int>(),
               b["maximum"].get<int>(), b["minimum"].get<int>());
        printf("  duration:      %.3f s (%lld frames, from the last granule position)\n", j["duration_s"].get<double>(),
               j["frames"].get<long long>());
        printf("  block sizes:   %d / %d\n", j["block_sizes"][0].get<int>(), j["block_sizes"][1].get<int>());
        printf("  vendor:        %s\n", j["vendor"].get<std::string>().c_str());
        printf("  tags:          %zu\n", j["tags"].get<size_t>());
        const json &h = j["headers"];
        printf("  headers:       end at byte %zu (the open reads %zu); identification %zu, comment %zu, setup %zu bytes%s\n",
               h["end"].get<size_t>(), h["open_window"].get<size_t>(), h["identification"].get<size_t>(),
               h["comment"].get<size_t>(), h["setup"].get<size_t>(),
               h["setup_shares_page"].get<bool>() ? "; the setup shares its page with audio" : "");
    }
    printf("  links:         %zu\n", j["links"].get<size_t>());
    // Present only for a stream that opened, like plugin.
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

int run_info(const InfoOptions &o, const PluginRuntime &rt) {
    int result = EXIT_OK;
    for (const std::string &in : o.inputs) {
        std::vector<uint8_t> bytes;
        std::string err;
        if (!read_input(in, &bytes, &err)) {
            fprintf(stderr, "orvelogg info: %s\n", err.c_str());
            // An unreadable input prints nothing on standard output; its message goes to standard
            // error and the loop moves on to the next one.
            if (result == EXIT_OK) result = EXIT_INPUT;
            continue;
        }
        int code = EXIT_OK;
        const json j = describe(in, bytes, rt, &code);
        // An indent of -1 puts each object on a single line, one per input. Bytes that are not
        // valid UTF-8, as a path or vendor string may hold, are replaced; the default handler
        // would throw.
        if (o.json)
            printf("%s\n", j.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        else
            print_text(j);
        // Keeps the first error: a refused stream followed by an unreadable file returns
        // EXIT_REFUSED.
        if (result == EXIT_OK) result = code;
    }
    fflush(stdout);
    return result;
}

}  // namespace orvtool
