// Host-side loader: loads a plug-in file, runs its entry point with a broker of
// its own, keeps a copy of every registration, and finds functions and property
// ids by name. Used by the tests and the command-line tools.
#ifndef ORV_LOADER_H
#define ORV_LOADER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "orvelogg/host_abi.h"

namespace orv_loader {

struct Entry {
    uint32_t kind;
    std::string name;
    intptr_t value;
    uint32_t type;
};

struct RegistrationCall {
    HPROVIDER provider;
    std::string interface_name;
    int32_t count;
    std::vector<Entry> entries;
};

struct UnregistrationCall {
    HPROVIDER provider;
    bool interface_name_null;
    int32_t count;
    bool entries_null;
};

// The registered functions, resolved by name.
struct YscApi {
    ProviderPropertyFn provider_property = nullptr;
    YscStartupFn startup = nullptr;
    YscErrorFn error = nullptr;
    YscShutdownFn shutdown = nullptr;
    YscStreamOpenFn stream_open = nullptr;
    YscStreamProcessFn stream_process = nullptr;
    YscStreamSeekFn stream_seek = nullptr;
    YscStreamCloseFn stream_close = nullptr;
    YscStreamPropertyFn stream_property = nullptr;
};

class Plugin {
public:
    Plugin() = default;
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // Loads the file and registers (DUX_Main with up_down 1).
    bool load(const std::string &path, std::string *error);
    // Unregisters (DUX_Main with up_down 0) and unloads. Safe to call twice.
    void unload();

    bool loaded() const { return handle_ != nullptr; }
    DuxMainFn dux_main() const { return dux_main_; }
    int32_t register_result() const { return register_result_; }
    int32_t unregister_result() const { return unregister_result_; }
    const std::vector<RegistrationCall> &registrations() const { return registrations_; }
    const std::vector<UnregistrationCall> &unregistrations() const { return unregistrations_; }

    // Function entry by name across both interfaces; null when absent.
    void *function(const std::string &name) const;
    // Property entry by name; false when absent.
    bool property(const std::string &name, int32_t *id, uint32_t *type) const;
    // All nine functions; false if any is missing.
    bool resolve(YscApi *api) const;

    // The broker's handle for this plug-in.
    HPROVIDER provider() const { return reinterpret_cast<HPROVIDER>(this); }

private:
    static int32_t ORV_CALL on_register(HPROVIDER provider, const char *name, int32_t count,
                                        const InterfaceEntry *entries);
    static int32_t ORV_CALL on_unregister(HPROVIDER provider, const char *name, int32_t count,
                                          const InterfaceEntry *entries);

    void *handle_ = nullptr;
    DuxMainFn dux_main_ = nullptr;
    int32_t register_result_ = 0;
    int32_t unregister_result_ = 0;
    std::vector<RegistrationCall> registrations_;
    std::vector<UnregistrationCall> unregistrations_;
};

// Path of the plug-in file beside the running executable.
std::string plugin_path_beside_executable();

// Seeking by time: the plug-in seeks to byte offsets, and this finds the one
// for a time, bisecting the first link's Ogg pages by granule position
// through the same fetch callback the stream reads with (seek_for_time.cpp).
struct TimeSeek {
    int32_t offset = 0;   // give this to YSC_stream_seek
    int64_t granule = 0;  // decoding resumes after this frame, by at most one long block
    int32_t rate = 0;     // of the first link, from its identification header
};
// Decoding from `offset` resumes at a frame at or before `seconds` from the
// stream's start, never after it, and at most one page's frames plus one
// long block before it (offset 0, the exact start, when the time lies
// within the first long block). A time in the stream's last page resumes at
// the page before it, as does a time past the end.
// False when the file does not begin with an Ogg Vorbis identification
// header or the fetch fails.
bool seek_offset_for_time(YscFetchFn fetch, uintptr_t user, int32_t file_size, double seconds, TimeSeek *out);

}  // namespace orv_loader

#endif
