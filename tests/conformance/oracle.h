// Reference decoding with libvorbisfile and PCM comparison helpers: what the
// engine's output is judged against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv_oracle {

// Planar float PCM.
struct Pcm {
    int channels = 0;
    long rate = 0;
    std::vector<std::vector<float>> ch;  // ch[c][frame]
    size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

// Side facts of a reference decode.
struct DecodeInfo {
    long long pcm_total = -1;  // ov_pcm_total(-1); -1 when not seekable/unknown
    int holes = 0;             // OV_HOLE returns (data gaps, skipped)
    int links = 0;             // logical streams (chained files have > 1)
    std::string vendor;        // comment header vendor string
    // Decoding itself succeeded, but the frames delivered differ from
    // pcm_total (granule positions that do not add up; the output stands).
    bool total_mismatch = false;
};

// Decodes with ov_read_float. Returns true only when the stream opened, was
// read to its end with no negative return (a hole counts as failure, but
// decoding continues past it) and, if seekable, delivered exactly
// ov_pcm_total frames. `out` keeps whatever was decoded, even on
// failure. Channel count or rate changing between chained links is a
// failure. `err` (optional) says what went wrong.
bool decode_float(const std::vector<uint8_t>& bytes, Pcm& out, std::string* err, DecodeInfo* info = nullptr);
bool decode_float_file(const std::string& path, Pcm& out, std::string* err, DecodeInfo* info = nullptr);

// Decodes with ov_read(little endian, 16-bit, signed) to interleaved PCM.
// Same success rule as decode_float.
bool decode_s16(const std::vector<uint8_t>& bytes, std::vector<int16_t>& interleaved, int& channels,
                std::string* err, DecodeInfo* info = nullptr);

// Result of compare(). Lags are in frames: best_lag = L means got[f + L]
// matches ref[f] best, i.e. positive when `got` is late.
struct Report {
    bool ok = false;           // same channels and frames, lag 0 best, all within tolerance
    size_t ref_frames = 0, got_frames = 0;
    int ref_channels = 0, got_channels = 0;
    double max_abs = 0;        // largest |ref - got| over the common frames
    int worst_channel = -1;    // where max_abs occurs (-1 if nothing compared)
    size_t worst_frame = 0;
    size_t bad_samples = 0;    // samples beyond tolerance
    double snr_db = 0;         // signal to difference over common frames; +inf if equal
    long best_lag = 0;
    // For each got channel, the ref channel it resembles most (filled when
    // the channels differ beyond tolerance); equal to the index when fine.
    std::vector<int> channel_source;
    std::string text;          // human-readable summary naming stream, channel, frame
};

// Lag search window used by compare(), in frames each way.
constexpr long kMaxLag = 4096;

Report compare(const Pcm& ref, const Pcm& got, double tolerance, const std::string& name);

// Converts interleaved 16-bit PCM to planar floats (sample / 32768).
Pcm from_s16(const std::vector<int16_t>& interleaved, int channels, long rate);

// Whole file; empty on error.
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace orv_oracle
