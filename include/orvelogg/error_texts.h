/* Every text YSC_error can return. The plug-in sets only these, whole; hosts
 * and tests compare with them instead of retyping them. */
#ifndef ORVELOGG_ERROR_TEXTS_H
#define ORVELOGG_ERROR_TEXTS_H

#define ORV_MSG_ALREADY_STARTED "Already started"
#define ORV_MSG_NOT_INITIALIZED "Not initialized"
#define ORV_MSG_OPEN_OUT_OF_MEMORY "YSC_stream_open() failed -- out of memory"
#define ORV_MSG_OPEN_TRUNCATED "YSC_stream_open() failed -- truncated file"
#define ORV_MSG_OPEN_DECODER "YSC_stream_open() failed -- could not initialize Vorbis decoder"

#endif
