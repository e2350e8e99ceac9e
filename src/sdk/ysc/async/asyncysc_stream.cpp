// Placeholder stream functions until the stream adapter lands.
#include "asyncysc.h"

extern "C" {
HSTREAM ORV_CALL YSC_stream_open(YscAllocFn, YscFreeFn, uintptr_t, YscFetchFn, int32_t) { return nullptr; }
int32_t ORV_CALL YSC_stream_process(HSTREAM, void *, int32_t) { return 0; }
int32_t ORV_CALL YSC_stream_seek(HSTREAM, int32_t) { return 0; }
int32_t ORV_CALL YSC_stream_close(HSTREAM) { return 0; }
int32_t ORV_CALL YSC_stream_property(HSTREAM, int32_t, void *, const void *, void *) { return 0; }
}
