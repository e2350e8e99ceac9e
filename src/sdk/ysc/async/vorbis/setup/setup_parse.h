// The identification, comment and setup header parse.
#ifndef ORV_SETUP_SETUP_PARSE_H
#define ORV_SETUP_SETUP_PARSE_H

#include "../transport/decoder.h"

int parse_setup_headers(VorbisDecoder *d);

#endif
