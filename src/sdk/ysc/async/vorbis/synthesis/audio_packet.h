// Audio packet decode (mode, windows, floors, residues, coupling, transform,
// sample positions) and where a decoded packet's samples lie: the frame
// decoder needs the mix start and the output start apart, since a long block
// followed by a short one hands its samples between centre and right slope on
// to the next frame.
#ifndef ORV_SYNTHESIS_AUDIO_PACKET_H
#define ORV_SYNTHESIS_AUDIO_PACKET_H

#include "../record/decoder.h"

struct PacketWindow {
    int32_t left;       // where the previous tail is mixed in
    int32_t right;      // end of this frame's output (the block's centre) and start of the saved tail
    int32_t len;        // end of the saved tail; lowered for a trimmed last frame
    int32_t out_start;  // first output sample: left minus the samples held over from the previous block
    int32_t held;       // samples of this block from its centre to its right slope, held for the next frame
    int32_t skip;       // samples to drop from the front of the output (the stream starts after them)
    bool mixed;         // the transform did the overlap-add and kept the tail (overlap_settle is left)
};

// Decodes the packet in the reader and gives the positions above. The
// positions.held_over samples held over from the previous block lead
// overlap_buf, ahead of the tail proper; this call moves them into place.
int decode_audio_packet_window(VorbisDecoder *d, PacketWindow *w);

#endif
