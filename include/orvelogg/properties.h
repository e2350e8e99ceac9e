/* The properties of the orvelogg plug-in, provider and stream alike: one table
 * of ids, registered names, type codes and value layouts. The plug-in registers
 * and answers from it; hosts and tests read it instead of retyping numbers. */
#ifndef ORVELOGG_PROPERTIES_H
#define ORVELOGG_PROPERTIES_H

#include <stdint.h>

#include "orvelogg/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provider properties ("YSC codec"), answered by PROVIDER_property. */
enum {
    ORV_PROP_NAME = -100,
    ORV_PROP_VERSION = -101,
    ORV_PROP_INPUT_FILE_TYPES = 0,
    ORV_PROP_EDITOR_INPUT_FILE_TYPES = 1,
    ORV_PROP_OUTPUT_FILE_TYPES = 2,
    ORV_PROP_MAXIMUM_FRAME_SIZE = 3,
    ORV_PROP_PROFILE_INDEX = 4099 /* registered, but never answered */
};

/* Stream properties ("YSC stream"), answered by YSC_stream_property. Ids
 * ORV_STREAM_PROP_FIRST..ORV_STREAM_PROP_LAST_READ_ONLY are read-only, the
 * rest up to ORV_STREAM_PROP_LAST writable. */
enum {
    ORV_PROP_INPUT_BIT_RATE = 4,
    ORV_PROP_INPUT_SAMPLE_RATE = 5,
    ORV_PROP_INPUT_SAMPLE_WIDTH = 6,
    ORV_PROP_INPUT_CHANNELS = 7,
    ORV_PROP_OUTPUT_BIT_RATE = 8,
    ORV_PROP_OUTPUT_SAMPLE_RATE = 9,
    ORV_PROP_OUTPUT_SAMPLE_WIDTH = 10,
    ORV_PROP_OUTPUT_CHANNELS = 11,
    ORV_PROP_SPEAKER_MASK = 12, /* answered, but not registered */
    ORV_PROP_OUTPUT_RESERVOIR = 13,
    ORV_PROP_POSITION = 14,
    ORV_PROP_PERCENT_DONE = 15,
    ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE = 16,
    ORV_PROP_REQUESTED_SAMPLE_RATE = 17,
    ORV_PROP_REQUESTED_BIT_WIDTH = 18,
    ORV_PROP_REQUESTED_CHANNELS = 19,
    ORV_PROP_STREAM_SEEK_POSITION = 20,

    ORV_STREAM_PROP_FIRST = ORV_PROP_INPUT_BIT_RATE,
    ORV_STREAM_PROP_LAST_READ_ONLY = ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE,
    ORV_STREAM_PROP_LAST = ORV_PROP_STREAM_SEEK_POSITION
};

/* What travels through a property's value pointer. */
typedef enum {
    ORV_VALUE_NONE,          /* nothing: the property is never answered */
    ORV_VALUE_INT32,         /* a 32-bit integer */
    ORV_VALUE_FLOAT32_BITS,  /* the bits of a 32-bit float, in a 32-bit slot */
    ORV_VALUE_TEXT,          /* a pointer to NUL-terminated text */
    ORV_VALUE_FILTER_LIST    /* a pointer to NUL-separated texts closed by an empty one */
} OrvValueLayout;

typedef struct {
    int32_t id;
    const char *interface_name; /* ORV_INTERFACE_CODEC or ORV_INTERFACE_STREAM */
    const char *name;           /* registered name; null for an unregistered id */
    uint32_t type;              /* type code of the registration entry */
    OrvValueLayout layout;
} OrvPropertyInfo;

#define ORV_TYPE_INT_RO (ORV_TYPE_READ_ONLY | ORV_TYPE_INT)

#ifdef __cplusplus
#define ORV_PROPERTY_TABLE constexpr OrvPropertyInfo
#else
#define ORV_PROPERTY_TABLE static const OrvPropertyInfo
#endif

ORV_PROPERTY_TABLE ORV_PROPERTIES[] = {
    {ORV_PROP_NAME, ORV_INTERFACE_CODEC, "Name", ORV_TYPE_READ_ONLY | ORV_TYPE_TEXT, ORV_VALUE_TEXT},
    {ORV_PROP_VERSION, ORV_INTERFACE_CODEC, "Version", ORV_TYPE_READ_ONLY | ORV_TYPE_VERSION, ORV_VALUE_INT32},
    {ORV_PROP_INPUT_FILE_TYPES, ORV_INTERFACE_CODEC, "Input file types", ORV_TYPE_READ_ONLY | ORV_TYPE_TEXT,
     ORV_VALUE_FILTER_LIST},
    {ORV_PROP_EDITOR_INPUT_FILE_TYPES, ORV_INTERFACE_CODEC, "Editor-supported input file types",
     ORV_TYPE_READ_ONLY | ORV_TYPE_TEXT, ORV_VALUE_FILTER_LIST},
    {ORV_PROP_OUTPUT_FILE_TYPES, ORV_INTERFACE_CODEC, "Output file types", ORV_TYPE_READ_ONLY | ORV_TYPE_TEXT,
     ORV_VALUE_FILTER_LIST},
    {ORV_PROP_MAXIMUM_FRAME_SIZE, ORV_INTERFACE_CODEC, "Maximum frame size", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_PROFILE_INDEX, ORV_INTERFACE_CODEC, "Profile index", ORV_TYPE_INT_RO, ORV_VALUE_NONE},

    {ORV_PROP_INPUT_BIT_RATE, ORV_INTERFACE_STREAM, "Input bit rate", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_INPUT_SAMPLE_RATE, ORV_INTERFACE_STREAM, "Input sample rate", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_INPUT_SAMPLE_WIDTH, ORV_INTERFACE_STREAM, "Input sample width", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_INPUT_CHANNELS, ORV_INTERFACE_STREAM, "Input channels", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_OUTPUT_BIT_RATE, ORV_INTERFACE_STREAM, "Output bit rate", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_OUTPUT_SAMPLE_RATE, ORV_INTERFACE_STREAM, "Output sample rate", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_OUTPUT_SAMPLE_WIDTH, ORV_INTERFACE_STREAM, "Output sample width", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_OUTPUT_CHANNELS, ORV_INTERFACE_STREAM, "Output channels", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_SPEAKER_MASK, ORV_INTERFACE_STREAM, 0, ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_OUTPUT_RESERVOIR, ORV_INTERFACE_STREAM, "Output reservoir", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_POSITION, ORV_INTERFACE_STREAM, "Position", ORV_TYPE_INT_RO, ORV_VALUE_INT32},
    {ORV_PROP_PERCENT_DONE, ORV_INTERFACE_STREAM, "Percent done", ORV_TYPE_READ_ONLY | ORV_TYPE_PERCENT_FLOAT,
     ORV_VALUE_FLOAT32_BITS},
    {ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE, ORV_INTERFACE_STREAM, "Minimum input block size", ORV_TYPE_INT_RO,
     ORV_VALUE_INT32},
    {ORV_PROP_REQUESTED_SAMPLE_RATE, ORV_INTERFACE_STREAM, "Requested sample rate", ORV_TYPE_INT, ORV_VALUE_INT32},
    {ORV_PROP_REQUESTED_BIT_WIDTH, ORV_INTERFACE_STREAM, "Requested bit width", ORV_TYPE_INT, ORV_VALUE_INT32},
    {ORV_PROP_REQUESTED_CHANNELS, ORV_INTERFACE_STREAM, "Requested # of channels", ORV_TYPE_INT, ORV_VALUE_INT32},
    {ORV_PROP_STREAM_SEEK_POSITION, ORV_INTERFACE_STREAM, "Stream seek position", ORV_TYPE_INT, ORV_VALUE_INT32},
};

#ifdef __cplusplus
}

/* The table's entry for an id; null for an id the plug-in does not know. */
constexpr const OrvPropertyInfo *orv_property(int32_t id) {
    for (const OrvPropertyInfo &p : ORV_PROPERTIES)
        if (p.id == id) return &p;
    return nullptr;
}
#endif

#endif
