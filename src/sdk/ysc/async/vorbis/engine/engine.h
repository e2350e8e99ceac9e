// The engine's interface: everything a caller above the engine (the stream
// glue, the fuzz targets, the test drivers) does with a decoder goes through
// these functions; the decoder record itself stays the engine's.
#ifndef ORV_ENGINE_ENGINE_H
#define ORV_ENGINE_ENGINE_H

#include <stdint.h>

#include "../record/error_codes.h"
#include "probe.h"

struct VorbisDecoder;

// Opens a decoder over the header bytes [input, input + input_len), which
// must stay in place until engine_setup has run. With a block (of the size
// the probe asked for) everything lives in it; without one the engine takes
// its memory from the host allocator. Null when the record does not fit.
VorbisDecoder *engine_open(const uint8_t *input, int32_t input_len, void *block, uint32_t block_size);

// Parses the three header packets if they have not been yet. False when they
// do not give a usable decoder; such a decoder is only ever closed.
bool engine_setup(VorbisDecoder *d);

// A chained file's next link, whose headers begin at input: closes *d (if
// any, as engine_close does), opens a decoder in block (or, without one, on
// the host allocator) and parses its headers at once. *d is the
// new decoder either way (null when even the record did not fit); true when
// it is ready, and then *consumed holds the header bytes it read.
bool engine_open_link(VorbisDecoder **d, const uint8_t *input, int32_t input_len, void *block, uint32_t block_size,
                      int32_t *consumed);

// Returns everything engine_open (or engine_open_link) took from the host
// allocator, the record included when there was no block; a block stays the
// caller's to free afterwards. Null is ignored.
void engine_close(VorbisDecoder *d);

// What a decode step did besides its result.
struct EngineStepNotes {
    int32_t restarts;  // 1 when the step handed over to the page resync and retried
    // Bytes were consumed, or an empty packet was passed without one: either
    // way the next step starts further on.
    bool progressed;
};

// One decode step over data[0, size): at most one packet. Returns the bytes
// consumed; *out_samples receives the frame's samples per channel (< 1 = no
// frame) and, with a frame, *out_channels and *out_outputs its channel
// pointers, valid until the next step. Bytes that do not start a page where
// one is due (after a seek, or damage) hand over to the page resync, and the
// same bytes are tried again; once per step, so an engine that keeps refusing
// cannot spin. notes may be null.
int32_t engine_decode(VorbisDecoder *d, const uint8_t *data, int32_t size, int32_t *out_channels, float ***out_outputs,
                      int32_t *out_samples, EngineStepNotes *notes);

// After a seek: the bytes that follow are from anywhere in the stream, so
// continuity goes and decoding resumes at the first page the resync confirms,
// which must be this link's or begin a new link.
void engine_seek_reset(VorbisDecoder *d);

// Drops the packet in progress (one that can never fit the caller's buffer)
// and lets the page resync pick up at the next confirmed page.
void engine_skip_to_next_page(VorbisDecoder *d);

// The code the last step (or the setup) ended with: 0, a VD_ERR_* code, or a
// link boundary (VD_NEW_LINK, VD_OTHER_LINK).
int32_t engine_last_error(const VorbisDecoder *d);
// The header packets are still to be parsed.
bool engine_setup_pending(const VorbisDecoder *d);
// The page resync search is running: the next step looks for a page.
bool engine_resyncing(const VorbisDecoder *d);
int32_t engine_nominal_bitrate(const VorbisDecoder *d);
int32_t engine_channels(const VorbisDecoder *d);
uint32_t engine_sample_rate(const VorbisDecoder *d);
// Samples per channel of the long block: no frame is longer.
int32_t engine_max_frame(const VorbisDecoder *d);

#endif
