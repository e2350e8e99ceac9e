// The three subcommands and their options, as main() fills them in.
#ifndef ORVELOGG_TOOL_COMMANDS_H
#define ORVELOGG_TOOL_COMMANDS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace orvtool {

class PluginRuntime;

struct DecodeOptions {
    std::vector<std::string> inputs;
    std::string output;  // empty: beside each input; "-": standard output; a directory for several inputs
    bool raw = false;
    bool force = false;
    bool quiet = false;
    int64_t seek = -1;
    double start = -1;     // seconds; through the loader's time-to-byte helper
    double duration = -1;  // seconds from where decoding starts
    bool split_links = false;
    int32_t chunk = 65536;  // bytes per process call
    int32_t fetch_max = 0;  // cap on every fetch after the open's
};

struct InfoOptions {
    std::vector<std::string> inputs;
    bool json = false;
};

struct CheckOptions {
    std::vector<std::string> paths;
    bool json = false;
    bool decode = false;
    bool all_files = false;
    bool force = false;
    int jobs = 1;
    std::string fix_output;  // check --fix OUT FILE
};

int run_decode(const DecodeOptions &o, const PluginRuntime &rt);
int run_info(const InfoOptions &o, const PluginRuntime &rt);
int run_check(const CheckOptions &o, const PluginRuntime &rt);
int run_fix(const CheckOptions &o, const PluginRuntime &rt);

}  // namespace orvtool

#endif
