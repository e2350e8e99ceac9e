// orvelogg check: one verdict per file over whole asset trees, in parallel,
// and check --fix, the verified lossless repair.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "commands.h"
#include "exit_codes.h"
#include "file_io.h"
#include "plugin_runtime.h"
#include "reference_compare.h"
#include "repair.h"
#include "repair_verify.h"
#include "stream_analysis.h"

namespace orvtool {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An indent of -1 keeps each value on one line. The replace handler matters because paths may hold
// bytes that are not UTF-8: the default handler throws on them, here they become U+FFFD.
std::string dump(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The name alone decides; the file is not read. SONG.OGG is lowered to match .ogg, and the cast is
// needed because tolower is undefined for negative values, which a plain char can hold for bytes
// above 127.
bool ogg_name(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".ogg" || ext == ".oga" || ext == ".ogx" || ext == ".egg";
}

// Named files as given; directories walked, sorted, Ogg-named files only
// unless every file is wanted.
bool collect(const CheckOptions &o, std::vector<std::string> *files) {
    bool ok = true;
    for (const std::string &p : o.paths) {
        std::error_code ec;
        if (p != "-" && fs::is_directory(p, ec)) {
            std::vector<std::string> found;
            for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec) && (o.all_files || ogg_name(it->path()))) found.push_back(it->path().string());
            // A walk that breaks off still contributes the files found before the error, but the
            // false result makes run_check end with EXIT_INPUT even if they are all OK.
            if (ec) {
                fprintf(stderr, "orvelogg check: walking %s: %s\n", p.c_str(), ec.message().c_str());
                ok = false;
            }
            // Directory iteration has no defined order, so sorting makes the output repeatable.
            // Only this directory's files are sorted: the arguments keep their order, and a file
            // reached through two of them is checked twice.
            std::sort(found.begin(), found.end());
            files->insert(files->end(), found.begin(), found.end());
        } else {
            files->push_back(p);
        }
    }
    return ok;
}

// Open-time refusals: the plug-in's own open is the judge of these.
bool refused_at_open(const std::string &kind) { return kind != "chained-change"; }

// What check_file learns about one file, and what the printers and the totals in run_check work
// from. Problems make a file not OK, notes do not. A decoded_frames of -1 means nothing was
// decoded, and the printers then leave the count out.
struct Verdict {
    std::string path;
    bool readable = true;
    std::vector<Problem> problems;
    std::vector<std::string> notes;
    std::vector<Damage> damage;
    int channels = 0;
    uint32_t rate = 0;
    size_t headers_end = 0;
    size_t links = 0;
    int64_t expected_frames = -1;
    int64_t decoded_frames = -1;
    bool ok() const { return readable && problems.empty(); }
};

// FNV-1a of everything the stream delivers; *delivered gets the byte count.
uint64_t pcm_digest(Stream &s, uint64_t *delivered) {
    // The digest is only compared with other results of this function, to tell whether two decodes
    // gave the same PCM. It is carried byte by byte across chunks, so the way pump cuts the stream
    // does not change it.
    uint64_t h = 1469598103934665603ull;
    *delivered = s.pump(1 << 16, [&](uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return true;
    });
    return h;
}

// Whether the plug-in leaves the page at `offset` out: its PCM is then that of
// the file without the page.
bool plugin_skips_page(const std::vector<uint8_t> &bytes, size_t offset, uint64_t whole, const PluginRuntime &rt) {
    // An Ogg page header is 27 bytes, the last of which counts the lacing values after it; their
    // sum is the body length. Segments of 255, 255 and 10 make a page of 27 + 3 + 520 = 550 bytes.
    // Each bound is tested before the bytes behind it are read, and a page that does not fit in
    // the file counts as not skipped.
    if (offset + 27 > bytes.size()) return false;
    const size_t segs = bytes[offset + 26];
    if (offset + 27 + segs > bytes.size()) return false;
    size_t size = 27 + segs;
    for (size_t i = 0; i < segs; ++i) size += bytes[offset + 27 + i];
    if (offset + size > bytes.size()) return false;
    std::vector<uint8_t> without(bytes.begin(), bytes.begin() + static_cast<long>(offset));
    without.insert(without.end(), bytes.begin() + static_cast<long>(offset + size), bytes.end());
    Stream s(rt, without);
    uint64_t delivered = 0;
    return s.ok() && pcm_digest(s, &delivered) == whole;
}

// The words for each damaged page say what the plug-in does with it, measured
// where it can be: whether a page whose CRC fails is left out, whether bytes
// between two consecutive pages cost frames, what a cut last page gives.
// `whole` is the digest of the file's PCM.
void describe_decode(const Analysis &a, const std::vector<uint8_t> &bytes, uint64_t whole, const PluginRuntime &rt,
                     Verdict &v) {
    const std::string redo = "re-encode or re-download the file";
    // What the plug-in does with a page whose CRC fails does not depend on
    // the page: once a page is seen left out, the rest are taken to be too,
    // so a badly damaged file costs one more decode, not one per page.
    bool skips_bad_pages = false;
    for (const Damage &d : a.walk.damage) {
        const std::string at = "byte " + std::to_string(d.offset) + ": ";
        switch (d.kind) {
        case DamageKind::bad_crc:
            // Only a positive answer is remembered. While it is false, the next bad page is tried
            // again, at the price of another decode.
            if (!skips_bad_pages) skips_bad_pages = plugin_skips_page(bytes, d.offset, whole, rt);
            v.problems.push_back({"damaged",
                                  at + d.what +
                                      (skips_bad_pages
                                           ? ": the plug-in does not decode that page and goes on at the next one"
                                           : ": the plug-in decodes that page all the same, damaged audio included"),
                                  redo});
            break;
        case DamageKind::garbage:
            // Garbage is a mere note only when both hold: the walk found nothing lost around it,
            // and the decode gave the expected count. Otherwise the message states both counts,
            // which may still be equal.
            if (d.nothing_lost && v.decoded_frames == a.expected_frames)
                v.notes.push_back(at + d.what + "; the pages on either side are consecutive and nothing is lost");
            else
                v.problems.push_back({"damaged",
                                      at + d.what + "; the plug-in plays " + std::to_string(v.decoded_frames) +
                                          " of the " + std::to_string(a.expected_frames) + " frames",
                                      redo});
            break;
        case DamageKind::pages_missing:
            v.problems.push_back(
                {"damaged", at + d.what + ": the plug-in starts afresh at the next page, as after a seek", redo});
            break;
        case DamageKind::cut_end: {
            // With g = 44100 and 45000 frames decoded, the message credits 900 frames to the cut
            // page. Without a link, with a negative position, or when the decode does not get past
            // g, the shorter wording is used.
            const int64_t g = a.params.empty() ? -1 : a.params.back().last_granule;
            std::string what = at + d.what;
            if (g >= 0 && v.decoded_frames > g)
                what += ": the plug-in plays " + std::to_string(v.decoded_frames) +
                        " frames, the last whole page's granule position " + std::to_string(g) + " and " +
                        std::to_string(v.decoded_frames - g) + " from the complete packets of the cut page";
            else
                what +=
                    ": the plug-in plays " + std::to_string(v.decoded_frames) + " frames, up to the last whole page";
            if (reference_available()) {
                const int64_t r = reference_frames(bytes);
                what +=
                    r == v.decoded_frames ? ", as libvorbisfile does" : "; libvorbisfile plays " + std::to_string(r);
            }
            v.problems.push_back({"cut", what, redo});
            break;
        }
        }
    }
    // A cut end already has its message, a negative expected count leaves nothing to compare with,
    // and equal counts need no remark. Only an unexplained difference goes on from here.
    if (a.walk.cut_at_end || a.expected_frames < 0 || v.decoded_frames == a.expected_frames) return;
    // Whole pages to an end-of-stream page: any difference from the last
    // granule position lies at the start, where the first pages' positions
    // do not count from the first sample.
    bool ends = false;
    for (auto it = a.walk.pages.rbegin(); it != a.walk.pages.rend(); ++it)
        if (it->serial == a.links.back().serials[0]) {
            ends = (it->flags & PAGE_EOS) != 0;
            break;
        }
    const std::string d = std::to_string(v.decoded_frames), e = std::to_string(a.expected_frames);
    if (!ends || !a.walk.damage.empty()) {
        // Too few frames and no end page make the file incomplete. The other cases return without
        // a message: a closed stream whose damage the loop has already reported, or a surplus of
        // frames without the end page.
        if (v.decoded_frames < a.expected_frames && !ends)
            v.problems.push_back({"incomplete",
                                  "decodes " + d + " frames of the " + e +
                                      " the last granule position gives; the file ends without its end-of-stream page",
                                  redo});
        return;
    }
    std::string ref;
    if (reference_available()) {
        const int64_t r = reference_frames(bytes);
        ref = r == v.decoded_frames ? ", as libvorbisfile does" : "; libvorbisfile plays " + std::to_string(r);
    }
    v.notes.push_back("the stream's granule positions give " + e + " frames, the plug-in plays " + d + ref +
                      " (the first pages' positions do not count from the first sample)");
}

// Three opinions are merged here: the tool's own analysis, the plug-in's open and, if decoding is
// asked for, the PCM the plug-in delivers. The order matters, since the open decides which
// analysis problems stand before the decode adds its own. Several workers run this at once, so it
// keeps its results in its own Verdict.
Verdict check_file(const std::string &path, const CheckOptions &o, const PluginRuntime &rt) {
    Verdict v;
    v.path = path;
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(path, &bytes, &err)) {
        v.readable = false;
        v.problems.push_back({"unreadable", err, "check the path and its permissions"});
        return v;
    }
    const Analysis a = analyse(bytes, o.decode);
    v.problems = a.problems;
    v.notes = a.notes;
    v.channels = a.id.channels;
    v.rate = a.id.rate;
    v.headers_end = a.layout.end;
    v.links = a.links.size();
    v.expected_frames = a.expected_frames;
    if (a.repairable && a.layout.setup_shares_page) {
        // Offer a page split only where it verifies: how the copy's start
        // plays depends on the granule positions around the split. (A
        // rewritten comment leaves every audio page as it was.)
        const Repair r = repair(bytes, a);
        // A repair that could not be made and one that fails verification end in the same kind of
        // list, so failures[0] is the reason to show in either case. An empty list leaves the
        // suggested fix as analyse wrote it.
        const std::vector<std::string> failures =
            r.ok ? verify_repair(bytes, a, r, rt).failures : std::vector<std::string>{r.error};
        if (!failures.empty())
            for (Problem &p : v.problems)
                if (p.kind == "headers-too-long" || p.kind == "shared-setup-page")
                    p.fix = "no lossless repair verifies (" + failures[0] + "): re-encode the file";
    }
    Stream s(rt, bytes);
    // A file whose only problem is chained-change does not count as refused by the tool, so if the
    // plug-in fails to open it, that is still reported as plugin-refuses below.
    const bool tool_refuses = std::any_of(v.problems.begin(), v.problems.end(),
                                          [](const Problem &p) { return refused_at_open(p.kind); });
    if (s.ok() && tool_refuses) {
        // The plug-in is the judge of what opens; keep what the tool saw as a note.
        std::vector<Problem> kept;
        // Problems that the open disproves move to the notes, while chained-change stays. A file
        // that had only the first sort ends up OK unless the decode below finds something.
        for (const Problem &p : v.problems) {
            if (refused_at_open(p.kind))
                v.notes.push_back(p.message + " (yet the plug-in opens it)");
            else
                kept.push_back(p);
        }
        v.problems = kept;
    } else if (!s.ok() && !tool_refuses) {
        v.problems.insert(v.problems.begin(),
                          {"plugin-refuses",
                           "the plug-in refuses it (" + s.open_error() +
                               "): an invalid setup header, an unsupported feature such as floor type 0, or a "
                               "stream needing more than 64 MiB",
                           "decode it with another decoder to see whether it is valid; re-encode it"});
    }
    if (o.decode && s.ok()) {
        // A frame holds one 16-bit sample per channel, so 4 bytes in stereo: 400,000 bytes are
        // 100,000 frames. Digest and frame count must both be ready before describe_decode, which
        // compares against them.
        const int32_t frame = s.channels() * 2;
        uint64_t bytes_out = 0;
        const uint64_t whole = pcm_digest(s, &bytes_out);
        v.decoded_frames = frame > 0 ? static_cast<int64_t>(bytes_out / static_cast<uint64_t>(frame)) : 0;
        v.damage = a.walk.damage;
        describe_decode(a, bytes, whole, rt, v);
    }
    return v;
}

json verdict_json(const Verdict &v) {
    json j = {{"path", v.path}, {"ok", v.ok()}};
    // Started as an array so that a file without problems gives [] and not null.
    json problems = json::array();
    for (const Problem &p : v.problems) problems.push_back({{"kind", p.kind}, {"message", p.message}, {"fix", p.fix}});
    j["problems"] = problems;
    j["notes"] = v.notes;
    if (v.rate) {
        j["channels"] = v.channels;
        j["sample_rate"] = v.rate;
        j["headers_end"] = v.headers_end;
    }
    j["links"] = v.links;
    j["expected_frames"] = v.expected_frames;
    if (v.decoded_frames >= 0) j["decoded_frames"] = v.decoded_frames;
    return j;
}

std::string verdict_text(const Verdict &v) {
    std::string line = v.path + ": ";
    // Notes are printed only for a file that is OK; with problems present they show up in the JSON
    // output alone. Further problems go on indented lines of their own, so one file can take
    // several lines.
    if (v.ok()) {
        line += "OK";
        for (const std::string &n : v.notes) line += "; " + n;
        if (v.decoded_frames >= 0) line += "; " + std::to_string(v.decoded_frames) + " frames decoded";
        return line;
    }
    for (size_t i = 0; i < v.problems.size(); ++i) {
        const Problem &p = v.problems[i];
        line += (i ? "\n    also: " : "") + p.message + "; fix: " + p.fix;
    }
    return line;
}

}  // namespace

// Workers take files by index and store each verdict in the slot of that index, while this thread
// alone prints. Lines therefore never mix and keep the order of collect: if file 0 is slow, the
// finished verdicts of files 1 and 2 wait in results.
int run_check(const CheckOptions &o, const PluginRuntime &rt) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> files;
    const bool walked = collect(o, &files);
    std::vector<Verdict> results(files.size());
    std::vector<char> done(files.size(), 0);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        // fetch_add hands each index to exactly one worker. Each worker stops when it draws an
        // index past the end, so an empty list ends them all at once.
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            // The check runs before the lock is taken, since holding it here would make the
            // workers run one at a time. Verdict and flag are then set under one lock, so whoever
            // sees done[i] also sees the finished verdict.
            Verdict v = check_file(files[i], o, rt);
            std::lock_guard<std::mutex> hold(m);
            results[i] = std::move(v);
            done[i] = 1;
            cv.notify_all();
        }
    };
    // Clamped to 1..64: with no worker at all the print loop would wait for ever, and a request
    // for 200 becomes 64.
    const int jobs = std::max(1, std::min<int>(o.jobs, 64));
    std::vector<std::thread> pool;
    for (int k = 0; k < jobs; ++k) pool.emplace_back(worker);
    std::map<std::string, size_t> by_kind;
    size_t ok = 0;
    // Lines come out in file order as soon as each is known.
    for (size_t i = 0; i < files.size(); ++i) {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return done[i] != 0; });
        // Once done[i] is set no worker touches this slot again and the vector is never resized,
        // so the verdict can be read and formatted after the lock is released.
        const Verdict &v = results[i];
        hold.unlock();
        if (v.ok()) ++ok;
        // This counts problems, not files: a file with two damaged pages adds 2 under "damaged",
        // so the sum can exceed the number of files that are not OK.
        for (const Problem &p : v.problems) ++by_kind[p.kind];
        printf("%s\n", o.json ? dump(verdict_json(v)).c_str() : verdict_text(v).c_str());
    }
    for (std::thread &t : pool) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const size_t bad = files.size() - ok;
    if (o.json) {
        json s = {{"files", files.size()}, {"ok", ok}, {"not_ok", bad}, {"seconds", secs},
                  {"files_per_second", secs > 0 ? static_cast<double>(files.size()) / secs : 0.0}};
        s["problems"] = by_kind;
        printf("%s\n", dump(json{{"summary", s}}).c_str());
    } else {
        std::string kinds;
        for (const auto &[k, n] : by_kind) kinds += (kinds.empty() ? " (" : ", ") + k + " " + std::to_string(n);
        if (!kinds.empty()) kinds += ")";
        printf("checked %zu %s in %.2f s (%.0f files/s): %zu OK, %zu will not play in full%s\n", files.size(),
               files.size() == 1 ? "file" : "files", secs,
               secs > 0 ? static_cast<double>(files.size()) / secs : 0.0, ok, bad, kinds.c_str());
    }
    fflush(stdout);
    const bool unreadable = std::any_of(results.begin(), results.end(), [](const Verdict &v) { return !v.readable; });
    // Input trouble outranks bad files: a tree with one unreadable and ten damaged files ends with
    // EXIT_INPUT, although the summary counts all eleven as not OK.
    if (!walked || unreadable) return EXIT_INPUT;
    return bad ? EXIT_NOT_PLAYABLE : EXIT_OK;
}

// The repaired copy is built and verified in memory before the output is opened. A repair that
// cannot be made or fails verification therefore creates no file and leaves an existing one as it
// was, even with -f.
int run_fix(const CheckOptions &o, const PluginRuntime &rt) {
    if (o.paths.size() != 1) {
        fprintf(stderr, "orvelogg check: --fix OUT takes exactly one FILE\n");
        return EXIT_USAGE;
    }
    const std::string &in = o.paths[0];
    const std::string &out_path = o.fix_output;
    if (out_path == "-" && stdout_is_terminal()) {
        fprintf(stderr, "orvelogg check: standard output is a terminal; give --fix OUT or pipe it somewhere\n");
        return EXIT_USAGE;
    }
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(in, &bytes, &err)) {
        fprintf(stderr, "orvelogg check: %s\n", err.c_str());
        return EXIT_INPUT;
    }
    const Analysis a = analyse(bytes, false);
    const Repair r = repair(bytes, a);
    json report = {{"path", in}, {"output", out_path}, {"repaired", r.ok}};
    FILE *rep = out_path == "-" ? stderr : stdout;  // the copy itself may be on standard output
    if (!r.ok) {
        report["error"] = r.error;
        if (o.json) fprintf(rep, "%s\n", dump(report).c_str());
        else fprintf(rep, "%s: no lossless repair: %s\n", in.c_str(), r.error.c_str());
        return EXIT_NOT_PLAYABLE;
    }
    if (out_path != "-" && path_exists(out_path) && !o.force) {
        fprintf(stderr, "orvelogg check: %s exists; use -f to overwrite it\n", out_path.c_str());
        return EXIT_EXISTS;
    }
    const Verification ver = verify_repair(bytes, a, r, rt);
    const std::vector<std::string> &failures = ver.failures;
    const int64_t frames = ver.plugin_frames;
    const bool have_ref = ver.reference_compared;
    const ReferenceVerdict &ref = ver.reference;
    const int ch = a.id.channels > 0 ? a.id.channels : 1;
    std::string ref_text = " (libvorbisfile comparison not built into this program)";
    if (have_ref && ref.identical) {
        ref_text = "; libvorbisfile decodes it to PCM identical to the original's";
    } else if (have_ref && ref.ok) {
        // The sample counts cover all channels together, hence the division: 1,152 extra samples
        // in stereo are 576 frames.
        ref_text = "; libvorbisfile decodes the original's PCM as its exact tail, plus the " +
                   std::to_string((ref.copy_samples - ref.original_samples) / static_cast<uint64_t>(ch)) +
                   " frames at the start that libvorbisfile drops from the original";
    }
    report["reference_identical"] = have_ref && ref.identical;
    report["reference_restored_frames"] = (ref.copy_samples - ref.original_samples) / static_cast<uint64_t>(ch);
    report["changes"] = r.changes;
    report["plugin_frames"] = frames;
    report["reference_compared"] = have_ref;
    report["verified"] = failures.empty();
    report["failures"] = failures;
    if (failures.empty()) {
        Output out;
        // The chain stops at the first failure. Closing is part of it because buffered data may
        // fail to reach the disk only then. Only open is handed err, so a failed write or close is
        // reported without a reason.
        if (!out.open(out_path, &err) || !out.write(r.bytes.data(), r.bytes.size()) || !out.close()) {
            out.discard();
            fprintf(stderr, "orvelogg check: writing %s failed%s%s\n", out_path.c_str(), err.empty() ? "" : ": ",
                    err.c_str());
            return EXIT_WRITE;
        }
    }
    if (o.json) {
        fprintf(rep, "%s\n", dump(report).c_str());
    } else if (failures.empty()) {
        fprintf(rep, "%s: repaired copy written to %s\n", in.c_str(), out_path == "-" ? "standard output" : out_path.c_str());
        for (const std::string &c : r.changes) fprintf(rep, "  %s\n", c.c_str());
        fprintf(rep,
                "  verified: the same audio packets and granule positions; opens in the plug-in and decodes %lld "
                "frames%s\n",
                static_cast<long long>(frames), ref_text.c_str());
    } else {
        fprintf(rep, "%s: the repair failed verification; nothing written\n", in.c_str());
        for (const std::string &f : failures) fprintf(rep, "  %s\n", f.c_str());
    }
    fflush(rep);
    return failures.empty() ? EXIT_OK : EXIT_VERIFY;
}

}  // namespace orvtool
