// orv_forge_tool: writes one forged Ogg Vorbis stream to a file and prints
// its one-line summary (used by make_corpus.sh for the manifest).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "forge.h"

// Turns command-line options into one generated stream on disk: the seed and profile name fill an
// Options value, forge() builds the bytes from it, and the summary line goes to stdout only after
// the file is fully written. Usage errors and unknown profiles exit with 2, a failed write with 1,
// and success or --list with 0.
int main(int argc, char** argv) {
    uint64_t seed = 1;
    std::string profile = "mixed", out;
    bool have_seed = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            // Advancing i here consumes the value, so the loop does not read it again as an
            // option.
            return argv[++i];
        };
        if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10), have_seed = true;
        else if (a == "--profile") profile = value();
        else if (a == "--out") out = value();
        else if (a == "--list") {
            for (const auto& p : orv_forge::profiles()) std::printf("%s\t%s\n", p.name, p.what);
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s --seed N [--profile NAME] --out FILE | --list\n", argv[0]);
            return 2;
        }
    }
    // seed has a usable default, so have_seed is what tells an omitted --seed from an explicit 1.
    if (!have_seed || out.empty()) {
        std::fprintf(stderr, "usage: %s --seed N [--profile NAME] --out FILE | --list\n", argv[0]);
        return 2;
    }
    orv_forge::Options o;
    if (!orv_forge::apply_profile(profile, seed, o)) {
        std::fprintf(stderr, "unknown profile '%s' (see --list)\n", profile.c_str());
        return 2;
    }
    orv_forge::Stream s = orv_forge::forge(o);
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("profile=%s %s\n", profile.c_str(), s.summary.c_str());
    return 0;
}
