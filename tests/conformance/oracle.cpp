// Reference decoding through libvorbisfile (memory callbacks) and the PCM
// comparison used by every conformance check.
#include "oracle.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "memory_source.h"

namespace orv_oracle {

namespace {

using orv_loader::MemorySource;

// Decodes Ogg Vorbis bytes held in memory to float or 16-bit PCM through libvorbisfile, and
// measures how far one PCM buffer is from another. Both decoders go through run_decode, which
// opens the stream, calls start once with the format, then calls chunk until the stream ends or
// fails; check_total then compares the frames collected with the length the library announced.
// compare works on planar floats, so 16-bit output has to pass through from_s16 first. The first
// error recorded in a decode is the one reported.
const char* ov_error_name(long code) {
    switch (code) {
        case OV_HOLE: return "OV_HOLE";
        case OV_EREAD: return "OV_EREAD";
        case OV_EFAULT: return "OV_EFAULT";
        case OV_EIMPL: return "OV_EIMPL";
        case OV_EINVAL: return "OV_EINVAL";
        case OV_ENOTVORBIS: return "OV_ENOTVORBIS";
        case OV_EBADHEADER: return "OV_EBADHEADER";
        case OV_EVERSION: return "OV_EVERSION";
        case OV_ENOTAUDIO: return "OV_ENOTAUDIO";
        case OV_EBADPACKET: return "OV_EBADPACKET";
        case OV_EBADLINK: return "OV_EBADLINK";
        case OV_ENOSEEK: return "OV_ENOSEEK";
        default: return "error";
    }
}

// Keeps the first message only: after a hole followed by a hard error, the caller still reads
// about the hole. This relies on run_decode clearing the string at its start.
void set_err(std::string* err, const std::string& s) {
    if (err && err->empty()) *err = s;
}

// Opens the stream and calls `chunk(bitstream)` until EOF or a hard error;
// `chunk` returns the ov_read* result. Shared by the float and s16 paths.
template <class Chunk, class Start>
bool run_decode(const std::vector<uint8_t>& bytes, std::string* err, DecodeInfo* info, Start start, Chunk chunk) {
    if (err) err->clear();
    MemorySource src(bytes);
    // The close callback is null because src is a local object that ov_clear has nothing to close
    // for. src is declared before vf and so outlives it.
    ov_callbacks cb{MemorySource::read_cb, MemorySource::seek_cb, nullptr, MemorySource::tell_cb};
    OggVorbis_File vf;
    int r = ov_open_callbacks(&src, &vf, nullptr, 0, cb);
    if (r < 0) {
        set_err(err, std::string("ov_open_callbacks failed: ") + ov_error_name(r));
        return false;
    }
    DecodeInfo local;
    // Binding to a local when the caller passed no info lets the code below fill di without null
    // checks.
    DecodeInfo& di = info ? *info : local;
    di = DecodeInfo{};
    di.links = static_cast<int>(ov_streams(&vf));
    // -1 asks for the total over all links. An unseekable stream has no known total, and the -1
    // stored for it makes check_total skip its comparison.
    di.pcm_total = ov_seekable(&vf) ? static_cast<long long>(ov_pcm_total(&vf, -1)) : -1;
    if (vorbis_comment* vc = ov_comment(&vf, -1); vc && vc->vendor) di.vendor = vc->vendor;
    vorbis_info* vi = ov_info(&vf, -1);
    // The first link's format is copied out as plain values, since it is the yardstick for every
    // later link.
    const int channels = vi->channels;
    const long rate = vi->rate;
    // Must run before the first chunk call: decode_float sizes its channel vectors here and its
    // chunk indexes them.
    start(channels, rate);
    bool ok = true;
    int current = -1;
    int holes_in_row = 0;
    for (;;) {
        int bitstream = 0;
        long n = chunk(vf, bitstream, channels);
        if (n == 0) break;
        // OV_HOLE is itself negative, so it has to be tested before the general n < 0 case, which
        // ends the loop. A hole fails the decode but reading goes on, so the output after the gap
        // is still collected.
        if (n == OV_HOLE) {
            ++di.holes;
            ok = false;
            set_err(err, "ov_read reported OV_HOLE");
            // Bounds the loop if the library keeps reporting holes without progress; any other
            // result resets the run.
            if (++holes_in_row > 10000) break;
            continue;
        }
        holes_in_row = 0;
        if (n < 0) {
            ok = false;
            set_err(err, std::string("ov_read failed: ") + ov_error_name(n));
            break;
        }
        // current starts at -1, so the first chunk is checked as well, and afterwards only a
        // change of link costs a lookup. The chunk has already been handled by the time a mismatch
        // stops the loop.
        if (bitstream != current) {
            current = bitstream;
            vorbis_info* li = ov_info(&vf, bitstream);
            if (!li || li->channels != channels || li->rate != rate) {
                ok = false;
                set_err(err, "chained link changes channel count or rate");
                break;
            }
        }
    }
    ov_clear(&vf);
    return ok;
}

// A clean read must deliver what the granules promise; libvorbisfile can
// silently skip a chained link, and such output is no reference.
bool check_total(bool ok, long long delivered, DecodeInfo& di, std::string* err) {
    // A decode that already failed keeps its own error, and a negative total means there is
    // nothing to compare with. Both figures count frames, not samples.
    if (ok && di.pcm_total >= 0 && delivered != di.pcm_total) {
        di.total_mismatch = true;
        set_err(err, "libvorbisfile delivered " + std::to_string(delivered) + " frames but ov_pcm_total says " +
                         std::to_string(di.pcm_total));
        return false;
    }
    return ok;
}

}  // namespace

bool decode_float(const std::vector<uint8_t>& bytes, Pcm& out, std::string* err, DecodeInfo* info) {
    out = Pcm{};
    DecodeInfo local;
    DecodeInfo& di = info ? *info : local;
    bool ok = run_decode(
        bytes, err, &di,
        [&](int channels, long rate) {
            out.channels = channels;
            out.rate = rate;
            out.ch.assign(static_cast<size_t>(channels), {});
        },
        [&](OggVorbis_File& vf, int& bitstream, int channels) -> long {
            float** pcm = nullptr;
            long n = ov_read_float(&vf, &pcm, 4096, &bitstream);
            // This runs before run_decode checks the new link, so the channel count is tested here
            // too: pcm holds one pointer per channel of the current link, and a link with fewer
            // would be indexed past its end. The samples are copied at once because the library
            // owns the buffer.
            if (n > 0 && ov_info(&vf, bitstream)->channels == channels)
                for (int c = 0; c < channels; ++c) out.ch[static_cast<size_t>(c)].insert(out.ch[static_cast<size_t>(c)].end(), pcm[c], pcm[c] + n);
            return n;
        });
    return check_total(ok, static_cast<long long>(out.frames()), di, err);
}

bool decode_float_file(const std::string& path, Pcm& out, std::string* err, DecodeInfo* info) {
    std::vector<uint8_t> bytes = read_file(path);
    // An existing file of zero length takes this path too. The message is assigned directly, as
    // set_err would leave an older text in a reused string.
    if (bytes.empty()) {
        out = Pcm{};
        if (err) *err = "cannot read " + path;
        return false;
    }
    return decode_float(bytes, out, err, info);
}

bool decode_s16(const std::vector<uint8_t>& bytes, std::vector<int16_t>& interleaved, int& channels, std::string* err,
                DecodeInfo* info) {
    interleaved.clear();
    channels = 0;
    DecodeInfo local;
    DecodeInfo& di = info ? *info : local;
    bool ok = run_decode(
        bytes, err, &di, [&](int c, long) { channels = c; },
        [&](OggVorbis_File& vf, int& bitstream, int) -> long {
            char buf[8192];
            // The arguments ask for little-endian, two-byte, signed samples; the result counts
            // bytes, not samples or frames.
            long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bitstream);
            if (n > 0) {
                size_t count = static_cast<size_t>(n) / 2;
                for (size_t i = 0; i < count; ++i) {
                    // Joining the bytes by hand gives the same value on any host byte order. The
                    // uint8_t casts stop a signed char from extending its sign into the high byte:
                    // bytes 00 80 become 0x8000, which is -32768.
                    uint16_t u = static_cast<uint16_t>(static_cast<uint8_t>(buf[2 * i]) | (static_cast<uint8_t>(buf[2 * i + 1]) << 8));
                    interleaved.push_back(static_cast<int16_t>(u));
                }
            }
            return n;
        });
    // The interleaved size divided by channels gives frames. channels is still 0 if the open
    // failed, and the test avoids dividing by it.
    return check_total(ok, channels > 0 ? static_cast<long long>(interleaved.size()) / channels : 0, di, err);
}

Pcm from_s16(const std::vector<int16_t>& interleaved, int channels, long rate) {
    Pcm p;
    p.channels = channels;
    p.rate = rate;
    p.ch.assign(static_cast<size_t>(channels), {});
    if (channels <= 0) return p;
    // Sample i belongs to channel i % channels, so with two channels samples 0 and 2 go left and 1
    // and 3 go right. -32768 maps to exactly -1, while 32767 stays just below 1.
    for (size_t i = 0; i < interleaved.size(); ++i)
        p.ch[i % static_cast<size_t>(channels)].push_back(static_cast<float>(interleaved[i]) / 32768.0f);
    return p;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One pass over the common frames and channels collects the error figures; only if some sample is
// out of tolerance do the slower searches for a shift or a channel swap run. Each channel vector
// must be as long as ch[0], because frames() looks at that one alone.
Report compare(const Pcm& ref, const Pcm& got, double tolerance, const std::string& name) {
    Report r;
    r.ref_frames = ref.frames();
    r.got_frames = got.frames();
    r.ref_channels = ref.channels;
    r.got_channels = got.channels;
    const int nch = std::min(ref.channels, got.channels);
    const size_t nfr = std::min(r.ref_frames, r.got_frames);
    double sig = 0, noise = 0;
    size_t first_bad_frame = 0;
    int first_bad_channel = -1;
    for (int c = 0; c < nch; ++c) {
        const auto& a = ref.ch[static_cast<size_t>(c)];
        const auto& b = got.ch[static_cast<size_t>(c)];
        for (size_t f = 0; f < nfr; ++f) {
            double d = std::fabs(static_cast<double>(a[f]) - static_cast<double>(b[f]));
            // NaN compares false with everything and would slip under any tolerance; as infinity
            // it exceeds every finite one.
            if (std::isnan(d)) d = std::numeric_limits<double>::infinity();
            sig += static_cast<double>(a[f]) * a[f];
            // An infinite difference is charged a huge finite amount so the noise sum stays
            // finite.
            noise += std::isinf(d) ? 1e30 : d * d;
            // The worst_channel test records the first sample even when its difference is 0, so a
            // perfect match still names a position.
            if (d > r.max_abs || r.worst_channel < 0) r.max_abs = d, r.worst_channel = c, r.worst_frame = f;
            if (d > tolerance) {
                ++r.bad_samples;
                // Channels are the outer loop, so a later channel may hold an earlier fault: with
                // channel 0 bad from frame 500 and channel 2 from 100, channel 2 frame 100 is
                // reported.
                if (first_bad_channel < 0 || f < first_bad_frame) first_bad_frame = f, first_bad_channel = c;
            }
        }
    }
    r.snr_db = noise == 0 ? std::numeric_limits<double>::infinity() : sig == 0 ? -std::numeric_limits<double>::infinity()
                                                                              : 10.0 * std::log10(sig / noise);
    const bool same_shape = ref.channels == got.channels && r.ref_frames == r.got_frames;

    if (r.bad_samples > 0 && nch > 0) {
        // Lag search over a window around the worst difference.
        const long window = 4096;
        long centre = static_cast<long>(r.worst_frame);
        // For a worst frame of 12345 the window runs from 10297 up to 14393; near the start it is
        // moved to begin at 0.
        long w0 = std::max(0L, centre - window / 2);
        long w1 = std::min(static_cast<long>(r.ref_frames), w0 + window);
        double best = std::numeric_limits<double>::infinity();
        for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
            double e = 0;
            long count = 0;
            for (int c = 0; c < nch; ++c) {
                const auto& a = ref.ch[static_cast<size_t>(c)];
                const auto& b = got.ch[static_cast<size_t>(c)];
                for (long f = w0; f < w1; ++f) {
                    long g = f + lag;
                    if (g < 0 || g >= static_cast<long>(r.got_frames)) continue;
                    double d = static_cast<double>(a[static_cast<size_t>(f)]) - b[static_cast<size_t>(g)];
                    e += d * d;
                    ++count;
                }
            }
            // Lags that leave under half of the window overlapping are skipped, since a few
            // matching samples could otherwise score better than the true alignment.
            if (count < (w1 - w0) * nch / 2 || count == 0) continue;
            e /= static_cast<double>(count);
            // The search starts at the most negative lag, so near-equal errors need a tie rule:
            // the lag closer to 0 wins. On a constant signal every lag ties and the result settles
            // at 0.
            const bool better = e < best * (1 - 1e-9) ||
                                (e <= best * (1 + 1e-9) && std::labs(lag) < std::labs(r.best_lag));
            if (better) best = e, r.best_lag = lag;
        }
        // Which reference channel each output channel resembles.
        r.channel_source.assign(static_cast<size_t>(got.channels), -1);
        for (int g = 0; g < got.channels; ++g) {
            double best_e = std::numeric_limits<double>::infinity();
            for (int c = 0; c < ref.channels; ++c) {
                double e = 0;
                for (size_t f = 0; f < nfr; ++f) {
                    double d = static_cast<double>(ref.ch[static_cast<size_t>(c)][f]) - got.ch[static_cast<size_t>(g)][f];
                    e += d * d;
                }
                // On equal errors the channel's own index wins, so identical reference channels
                // are not reported as a swap. A NaN error satisfies neither test and leaves the
                // entry at -1.
                if (e < best_e || (e == best_e && c == g)) best_e = e, r.channel_source[static_cast<size_t>(g)] = c;
            }
        }
    } else {
        r.channel_source.resize(static_cast<size_t>(got.channels));
        for (int g = 0; g < got.channels; ++g) r.channel_source[static_cast<size_t>(g)] = g;
    }
    // The verdict rests on shape and tolerance alone; the lag and channel findings only explain a
    // failure.
    r.ok = same_shape && r.bad_samples == 0;

    std::ostringstream t;
    t << name << ": " << (r.ok ? "match" : "MISMATCH") << " (tolerance " << tolerance << ")";
    if (ref.channels != got.channels) t << "; channels ref=" << ref.channels << " got=" << got.channels;
    if (r.ref_frames != r.got_frames) t << "; frames ref=" << r.ref_frames << " got=" << r.got_frames;
    else t << "; " << r.ref_frames << " frames";
    if (r.worst_channel >= 0) {
        const size_t c = static_cast<size_t>(r.worst_channel);
        t << "; largest |diff| " << r.max_abs << " at channel " << r.worst_channel << " frame " << r.worst_frame
          << " (ref " << ref.ch[c][r.worst_frame] << ", got " << got.ch[c][r.worst_frame] << ")";
    }
    if (r.bad_samples) {
        t << "; " << r.bad_samples << " samples beyond tolerance, first at channel " << first_bad_channel << " frame "
          << first_bad_frame;
        if (r.best_lag) t << "; best alignment: got " << (r.best_lag > 0 ? "late" : "early") << " by " << std::labs(r.best_lag) << " frames (lag " << r.best_lag << ")";
        for (size_t g = 0; g < r.channel_source.size(); ++g)
            if (r.channel_source[g] != static_cast<int>(g) && r.channel_source[g] >= 0)
                t << "; got channel " << g << " resembles ref channel " << r.channel_source[g];
    }
    t << "; SNR " << r.snr_db << " dB";
    r.text = t.str();
    return r;
}

}  // namespace orv_oracle
