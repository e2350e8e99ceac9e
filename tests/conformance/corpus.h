// Corpus manifest access: lets tests loop over the generated streams.
#pragma once

#include <string>
#include <vector>

namespace orv_oracle {

struct CorpusEntry {
    std::string path;         // absolute (dir + "/" + rel)
    std::string rel;          // as listed in manifest.txt
    std::string kind;         // "valid", "forged" or "damaged"
    std::string description;  // for damaged files it names the original
};

// Parses dir/manifest.txt (relative_path TAB kind TAB description per line).
// Empty if the manifest is missing.
std::vector<CorpusEntry> load_manifest(const std::string& dir);

// $ORV_CORPUS_DIR if set, else the directory the build generates the corpus
// into.
std::string default_corpus_dir();

}  // namespace orv_oracle
