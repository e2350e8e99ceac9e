// Decoder configuration the forge invents: floors (type 1), residues
// (types 0-2), mappings and modes, plus the three header packets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "forge_options.h"
#include "forge_codebook.h"
#include "vorbis_headers.h"

namespace orv_forge {

struct FloorClass {
    int dims = 1;
    int subclass_bits = 0;
    int masterbook = -1;
    std::vector<int> subbooks;  // 2^subclass_bits entries, -1 = no book
};

struct Floor1 {
    std::vector<int> partition_class;
    std::vector<FloorClass> classes;
    int multiplier = 1;
    int rangebits = 8;
    std::vector<int> xlist;  // includes the implicit 0 and 2^rangebits
    int range() const;       // 256, 128, 86 or 64 by multiplier
};

struct Residue {
    int type = 0;
    uint32_t begin = 0, end = 0;
    int partition_size = 1;
    int classifications = 1;
    int classbook = 0;
    std::vector<std::array<int, 8>> books;  // [class][pass], -1 = none
};

struct Mapping {
    int submaps = 1;
    std::vector<std::pair<int, int>> coupling;  // (magnitude, angle)
    std::vector<int> mux;                       // per channel
    std::vector<int> submap_floor, submap_residue;
};

struct Mode {
    bool blockflag = false;
    int mapping = 0;
};

struct Setup {
    int channels = 1;
    uint32_t rate = 44100;
    int block_log[2] = {8, 11};
    std::vector<Codebook> books;
    std::vector<Floor1> floors;
    std::vector<Residue> residues;
    std::vector<Mapping> mappings;
    std::vector<Mode> modes;
    int blocksize(bool longblock) const { return 1 << block_log[longblock ? 1 : 0]; }
};

// Picks a configuration honouring the resolved options; `opts` must have
// channels, rate and block sizes already chosen.
Setup make_setup(Rng& rng, const Options& opts);

std::vector<uint8_t> identification_packet(const Setup& s);
std::vector<uint8_t> comment_packet(Rng& rng, long comment_bytes);
std::vector<uint8_t> setup_packet(const Setup& s);
std::string dump(const Setup& s);

}  // namespace orv_forge
