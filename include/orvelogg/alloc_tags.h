/* The source tags and line numbers the plug-in passes with each allocation
 * request, to the host's callbacks and to the host library: fixed values a
 * host's bookkeeping may key on, written down once. */
#ifndef ORVELOGG_ALLOC_TAGS_H
#define ORVELOGG_ALLOC_TAGS_H

/* Stream open and close, through the host's callbacks. */
#define ORV_TAG_FRAME "src/sdk/ysc/async/asyncysc"
#define ORV_LINE_ALLOC_STREAM 340
#define ORV_LINE_ALLOC_GLUE 366
#define ORV_LINE_FREE_GLUE 405
#define ORV_LINE_FREE_STREAM 409

/* The stream's input buffer and decoder block, from the host library. */
#define ORV_TAG_GLUE "src/sdk/ysc/async/minivor"
#define ORV_LINE_INPUT_BUFFER 592
#define ORV_LINE_DECODER_BLOCK 640

/* The engine's own requests when it runs without a block. */
#define ORV_TAG_ENGINE "src/sdk/ysc/async/vorbis"
#define ORV_LINE_ENGINE_ALLOC 709
#define ORV_LINE_CODEBOOK_SCRATCH 3811

#endif
