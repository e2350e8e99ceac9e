// The plug-in linked into a test or fuzz program, reached through the same
// function table a host fills from a loaded one, so one host driver serves both.
#pragma once

#include "asyncysc.h"
#include "loader.h"

namespace orv_test {

inline const orv_loader::YscApi &linked_plugin() {
    static const orv_loader::YscApi api{&PROVIDER_property, &YSC_startup,     &YSC_error,
                                        &YSC_shutdown,      &YSC_stream_open, &YSC_stream_process,
                                        &YSC_stream_seek,   &YSC_stream_close, &YSC_stream_property};
    return api;
}

}  // namespace orv_test
