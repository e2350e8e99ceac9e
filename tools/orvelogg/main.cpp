// orvelogg: the user's program around the plug-in. Parses the command line
// and runs decode, info or check with the plug-in loaded the way a host does.
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "plugin_runtime.h"
#include "reference_compare.h"

#ifndef ORV_TOOL_VERSION
// Turns the command line into an options struct for one subcommand, loads the plug-in and hands
// both to the matching run function, whose result becomes the exit code. The CLI11 options write
// straight into dec, inf, chk and g_plugin_path, so these hold their defaults until parse has run.
// Help, version and usage errors leave main before the plug-in load that the subcommands depend
// on. The version shown is "0" unless the build defines this macro.
#define ORV_TOOL_VERSION "0"
#endif

namespace {

using namespace orvtool;

// Loaded only when a subcommand runs, so --help and --version work without it.
std::string g_plugin_path;

// Makes its own attempt to load the plug-in and puts a failure into the text, so the program's
// version is still printed when there is no plug-in.
std::string version_text() {
    std::string text = std::string("orvelogg ") + ORV_TOOL_VERSION;
    PluginRuntime rt;
    std::string err;
    if (rt.load(g_plugin_path, &err))
        text += "\nplug-in " + rt.path() + ": " + rt.name() + " " + rt.version_text();
    else
        text += "\nplug-in not found: " + err;
    return text;
}

// Called for the main program and for each subcommand, so the flag works in both places. The
// lambda puts off the plug-in load until the flag is actually used.
void add_version(CLI::App *app) {
    app->set_version_flag("--version", [] { return version_text(); }, "Print the program's and the plug-in's version");
}

}  // namespace

int main(int argc, char **argv) {
    // Not a user's command line: a leading control character cannot come from a shell by accident.
    if (argc == 2 && std::string(argv[1]) == kReferenceWorkerArg) return reference_worker_main();
    // Named here so usage lines show the program, not the path it was run by.
    CLI::App app{"orvelogg: decode, inspect and check Ogg Vorbis files with the orvelogg plug-in", "orvelogg"};
    app.footer(kExitCodeHelp);
    // Exactly one subcommand must be given; the dispatch at the end relies on this when it treats
    // anything but decode and info as check.
    app.require_subcommand(1);
    // Paths like /tmp/x.ogg are files, not Windows-style options; subcommands inherit this.
    app.allow_windows_style_options(false);
    // Belongs to the main program, so it goes before the subcommand name on the command line.
    app.add_option("--plugin", g_plugin_path,
                   "The plug-in file (default: $ORVELOGG_PLUGIN, beside this program, or where it is installed)")
        ->type_name("PATH");
    add_version(&app);

    // The options below keep references to these fields. The -1 defaults mark a value as not
    // given, and the ranges for --seek, --start and --duration begin at 0, so a typed value cannot
    // be mistaken for one.
    DecodeOptions dec;
    CLI::App *decode = app.add_subcommand("decode", "Decode to WAV (default) or raw 16-bit PCM");
    decode->add_option("IN", dec.inputs, "Ogg Vorbis files, or - for standard input")->required();
    decode->add_option("-o,--output", dec.output,
                       "Output file, - for standard output, or a directory for several inputs "
                       "(default: beside each input, .wav or .raw)")
        ->type_name("OUT");
    decode->add_flag("--raw", dec.raw, "Write bare interleaved 16-bit PCM in the plug-in's channel order");
    // The pointer is kept so that --start can exclude this option: both set a starting point, and
    // giving both is a usage error.
    CLI::Option *seek_opt = decode->add_option("--seek", dec.seek, "Start decoding at this byte offset (the next page on)")
                                ->type_name("OFFSET")
                                ->check(CLI::Range(int64_t{0}, int64_t{0x7FFFFFFF}));
    decode->add_option("--start", dec.start,
                       "Start at this time (the page at or before it: up to one page early, never late)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 1.0e9))
        ->excludes(seek_opt);
    decode->add_option("--duration", dec.duration, "Write at most this many seconds")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 1.0e9));
    decode->add_flag("--split-links", dec.split_links,
                     "A chained file: one WAV per link (NAME.1.wav, NAME.2.wav, ...), each in its own format");
    decode->add_flag("-f,--force", dec.force, "Overwrite existing output files");
    decode->add_flag("-q,--quiet", dec.quiet, "No progress line and no report");
    decode->add_option("--chunk", dec.chunk, "Bytes per YSC_stream_process call (whole sample frames)")
        ->check(CLI::Range(1, 1 << 30));
    // The range starts at 1, so the default of 0 remains distinct from a typed value.
    decode->add_option("--fetch-max", dec.fetch_max,
                       "Deliver at most this many bytes per fetch after the open's (testing)")
        ->check(CLI::Range(1, 1 << 30));
    decode->footer(kExitCodeHelp);
    add_version(decode);

    InfoOptions inf;
    CLI::App *info = app.add_subcommand("info", "What the plug-in reports for each file, its headers and memory");
    info->add_option("IN", inf.inputs, "Ogg Vorbis files, or - for standard input")->required();
    info->add_flag("--json", inf.json, "One JSON object per file and line");
    info->footer(kExitCodeHelp);
    add_version(info);

    CheckOptions chk;
    CLI::App *check = app.add_subcommand(
        "check", "Whether the plug-in plays each file in full, and why not (header-level unless --decode)");
    check->add_option("PATH", chk.paths, "Files or directories (walked; .ogg/.oga/.ogx/.egg files)")->required();
    check->add_flag("--json", chk.json, "JSON lines, the last one a summary");
    check->add_flag("--decode", chk.decode,
                    "Also decode: damaged pages and resyncs, frames against the last granule position");
    check->add_option("-j,--jobs", chk.jobs, "Files checked in parallel (1 to 64)")->type_name("N")->check(CLI::Range(1, 64));
    check->add_flag("--all-files", chk.all_files, "In directories, check every file, not only Ogg-named ones");
    check->add_option("--fix", chk.fix_output,
                      "Write a repaired copy of the one FILE to OUT where a lossless repair exists, and verify it")
        ->type_name("OUT");
    check->add_flag("-f,--force", chk.force, "Overwrite OUT of --fix");
    check->footer(kExitCodeHelp);
    add_version(check);

    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must come before the general one, or these requests would return EXIT_USAGE.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);  // help text on standard output, exit 0
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Called for the message it prints; its return value is CLI11's own error number, which
        // does not follow the table in exit_codes.h.
        app.exit(e);
        return EXIT_USAGE;
    }

    PluginRuntime rt;
    std::string err;
    if (!rt.load(g_plugin_path, &err)) {
        fprintf(stderr, "orvelogg: cannot load the plug-in: %s\n  give its path with --plugin or ORVELOGG_PLUGIN\n",
                err.c_str());
        return EXIT_PLUGIN;
    }
    if (decode->parsed()) return run_decode(dec, rt);
    if (info->parsed()) return run_info(inf, rt);
    // --fix is an option of check, so it is looked at only after decode and info are ruled out.
    if (!chk.fix_output.empty()) return run_fix(chk, rt);
    return run_check(chk, rt);
}
