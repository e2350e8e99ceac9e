// Corpus manifest loader.
#include "corpus.h"

#include <cstdlib>
#include <fstream>

namespace orv_oracle {

// Reads a corpus directory's manifest into entries in line order, skipping blank lines, # lines
// and lines without a tab.
std::vector<CorpusEntry> load_manifest(const std::string& dir) {
    std::vector<CorpusEntry> out;
    std::ifstream f(dir + "/manifest.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find('\t');
        if (a == std::string::npos) continue;
        size_t b = line.find('\t', a + 1);
        CorpusEntry e;
        e.rel = line.substr(0, a);
        // Without a second tab the kind runs to the end of the line and the description stays
        // empty.
        e.kind = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        e.description = b == std::string::npos ? "" : line.substr(b + 1);
        e.path = dir + "/" + e.rel;
        out.push_back(e);
    }
    return out;
}

std::string default_corpus_dir() {
    // A variable set to an empty string counts as unset.
    if (const char* env = std::getenv("ORV_CORPUS_DIR"); env && *env) return env;
#ifdef ORV_CORPUS_DIR_DEFAULT
    return ORV_CORPUS_DIR_DEFAULT;
#else
    return "corpus";
#endif
}

}  // namespace orv_oracle
