// Test host for the stream functions: the plug-in loaded once through the
// loader, and streams over the shared host driver with a record of every
// fetch and allocation call.
#ifndef ORV_TESTS_PLUGIN_HOST_H
#define ORV_TESTS_PLUGIN_HOST_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loader.h"
#include "plugin_driver.h"
#include "ogg_page.h"
#include "orvelogg/host_abi.h"
#include "orvelogg/properties.h"

namespace plugin_host {

// The nine functions of the plug-in beside the test executable (loaded once).
const orv_loader::YscApi &api();

// Empties the process-wide error text (a start-up with the count at 0 does).
void clear_error_text();

std::vector<uint8_t> read_file(const std::string &path);
// A file made by the sample fixture (tools/make_sample.sh); fails the test if absent.
std::vector<uint8_t> sample(const std::string &name);

struct FetchCall {
    int32_t bytes;
    int32_t offset;
    int32_t delivered;
    bool notice;  // dest null and 0 bytes: the end-of-data notice
};

struct Allocation {
    uint32_t size;
    std::string tag;
    int32_t line;
};

// One stream over the shared host driver, with a record of every fetch and
// every allocation call; its address is the user value of its callbacks.
struct Session : orv_loader::HostStream {
    std::vector<uint8_t> bytes;
    std::vector<FetchCall> fetches;
    int notices = 0;
    std::vector<Allocation> allocations;  // every request, failed ones too
    std::vector<Allocation> releases;     // size: what the block was handed out with

    explicit Session(std::vector<uint8_t> data);
    // Closes while the records the callbacks write to still exist.
    ~Session() { close(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Opens with total_bytes = the data's size.
    HSTREAM open() { return open_with_total(static_cast<int32_t>(bytes.size())); }
    HSTREAM open_with_total(int32_t total_bytes) { return HostStream::open(total_bytes); }

    int32_t property(int32_t id);
    float percent_done();
    int32_t channels() { return property(ORV_PROP_OUTPUT_CHANNELS); }
    int32_t frame_bytes() { return 2 * channels(); }
    // One process call into a 16-byte aligned buffer; returns what was delivered.
    std::vector<uint8_t> take(int32_t count);

    // The callbacks for a caller that opens the stream itself, user = the Session.
    static void *ORV_CALL alloc_cb(uint32_t bytes, uintptr_t user, const char *tag, int32_t line);
    static void ORV_CALL free_cb(void *block, uintptr_t user, const char *tag, int32_t line);
    static int32_t ORV_CALL fetch_cb(uintptr_t user, void *dest, int32_t bytes, int32_t offset);
};

// How a whole-stream decode asks for its PCM (each rounded down to whole sample frames).
enum class Request { one_frame, bytes_1000, bytes_4096, bytes_65536, bytes_1mib };
const char *request_name(Request r);
int32_t request_bytes(Request r, int32_t frame_bytes);

// Decodes from the current position until a call delivers nothing; checks on
// the way that the zero-fill and end-of-data notice rules hold. The caller's
// buffer is 16-byte aligned, so the same pattern gives the same PCM anywhere.
std::vector<int16_t> decode_rest(Session &s, Request r);
// Opens, decodes everything and closes; empty (and a test failure) if it cannot open.
std::vector<int16_t> decode_all(const std::vector<uint8_t> &bytes, Request r, int32_t max_per_call = 0,
                                int *channels = nullptr);

// How a host asks for the PCM and how its source delivers, for decodes that
// must all give the same bytes: requests cycle through `requests` (empty: random
// sizes of 1 byte to 64 KiB), every call lands at a different address
// remainder, and the host stops at the first short return.
struct Asking {
    std::vector<int32_t> requests;
    int32_t max_fetch = 0;  // 0: every fetch served whole
    bool random_fetch = false;
    uint32_t seed = 1;
    uint32_t block_offset = 0;
    size_t limit = SIZE_MAX;  // stop after this many bytes (a prefix to compare)
};
std::string describe(const Asking &a);
// The delivered byte stream; checks that a short return is followed by nothing.
// Empty when the stream cannot be opened.
std::vector<uint8_t> decode_asking(const std::vector<uint8_t> &bytes, const Asking &a);

// Largest sample difference of two PCM runs; -1 when their lengths differ.
int max_step(const std::vector<int16_t> &a, const std::vector<int16_t> &b);
std::vector<int16_t> to_samples(const std::vector<uint8_t> &bytes);

// Ogg page layout of a stream, for seek expectations and header surgery.
using Page = orv_test::OggPageSpan;
inline std::vector<Page> pages(const std::vector<uint8_t> &bytes) { return orv_test::split_pages(bytes); }
// Recomputes the CRC of the page at offset after its bytes were changed.
void fix_page_crc(std::vector<uint8_t> &bytes, size_t offset);
// The identification header's nominal bit rate, rewritten in place (CRC fixed).
std::vector<uint8_t> with_nominal_bit_rate(std::vector<uint8_t> bytes, int32_t rate);
int blocksize_1(const std::vector<uint8_t> &bytes);

}  // namespace plugin_host

#endif
