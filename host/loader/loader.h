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

}  // namespace orv_loader

#endif
