// Plug-in loading for both targets (dlopen / LoadLibraryA) and the broker.
#include "loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace orv_loader {

// Brings a plug-in library into the process, passes its entry point two callbacks and keeps what
// it registers, so that functions and property ids can be looked up by name. The object's own
// address serves as the provider handle, which is how the static callbacks get back to it. Lookups
// need a successful load() first, and the addresses they return can be called only until unload(),
// which the destructor also runs.
Plugin::~Plugin() { unload(); }

int32_t ORV_CALL Plugin::on_register(HPROVIDER provider, const char *name, int32_t count,
                                     const InterfaceEntry *entries) {
    Plugin *self = reinterpret_cast<Plugin *>(provider);
    // Names and values are copied because the caller's table is valid only during the call. Null
    // names become empty strings and a null table gives no entries, while count is kept as passed.
    RegistrationCall call{provider, name ? name : "", count, {}};
    for (int32_t i = 0; entries && i < count; ++i)
        call.entries.push_back(Entry{entries[i].kind, entries[i].name ? entries[i].name : "", entries[i].value,
                                     entries[i].type});
    self->registrations_.push_back(call);
    return 1;
}

int32_t ORV_CALL Plugin::on_unregister(HPROVIDER provider, const char *name, int32_t count,
                                       const InterfaceEntry *entries) {
    Plugin *self = reinterpret_cast<Plugin *>(provider);
    self->unregistrations_.push_back(UnregistrationCall{provider, name == nullptr, count, entries == nullptr});
    return 1;
}

bool Plugin::load(const std::string &path, std::string *error) {
    unload();
    // Cleared here rather than in unload(), so the records of the last plug-in, its unregistration
    // included, can still be read after it is gone.
    registrations_.clear();
    unregistrations_.clear();
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) {
        if (error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    void *sym = reinterpret_cast<void *>(GetProcAddress(h, "_DUX_Main@20"));
    handle_ = h;
#else
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) *error = std::string("cannot load ") + path + ": " + dlerror();
        return false;
    }
    void *sym = dlsym(h, "DUX_Main");
    handle_ = h;
#endif
    if (!sym) {
        if (error) *error = path + " has no DUX_Main export";
        // handle_ is already set, so unload() frees the library; dux_main_ is still null, so no
        // unregister call is made.
        unload();
        return false;
    }
    dux_main_ = reinterpret_cast<DuxMainFn>(sym);
    register_result_ = dux_main_(provider(), 1, 0, &Plugin::on_register, &Plugin::on_unregister);
    return true;
}

void Plugin::unload() {
    if (!handle_) return;
    // This call runs code inside the library, so it must come before the library is freed.
    if (dux_main_) unregister_result_ = dux_main_(provider(), 0, 0, &Plugin::on_register, &Plugin::on_unregister);
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
    dux_main_ = nullptr;
}

void *Plugin::function(const std::string &name) const {
    // The first match in registration order wins; checking the kind keeps a property id from being
    // returned as an address.
    for (const auto &call : registrations_)
        for (const auto &e : call.entries)
            if (e.kind == ORV_ENTRY_FUNCTION && e.name == name) return reinterpret_cast<void *>(e.value);
    return nullptr;
}

bool Plugin::property(const std::string &name, int32_t *id, uint32_t *type) const {
    for (const auto &call : registrations_)
        for (const auto &e : call.entries)
            if (e.kind == ORV_ENTRY_PROPERTY && e.name == name) {
                if (id) *id = static_cast<int32_t>(e.value);
                if (type) *type = e.type;
                return true;
            }
    return false;
}

bool Plugin::resolve(YscApi *api) const {
    api->provider_property = reinterpret_cast<ProviderPropertyFn>(function("PROVIDER_property"));
    api->startup = reinterpret_cast<YscStartupFn>(function("YSC_startup"));
    api->error = reinterpret_cast<YscErrorFn>(function("YSC_error"));
    api->shutdown = reinterpret_cast<YscShutdownFn>(function("YSC_shutdown"));
    api->stream_open = reinterpret_cast<YscStreamOpenFn>(function("YSC_stream_open"));
    api->stream_process = reinterpret_cast<YscStreamProcessFn>(function("YSC_stream_process"));
    api->stream_seek = reinterpret_cast<YscStreamSeekFn>(function("YSC_stream_seek"));
    api->stream_close = reinterpret_cast<YscStreamCloseFn>(function("YSC_stream_close"));
    api->stream_property = reinterpret_cast<YscStreamPropertyFn>(function("YSC_stream_property"));
    // Every slot has been assigned by now, so after a false result some of them are null.
    return api->provider_property && api->startup && api->error && api->shutdown && api->stream_open &&
           api->stream_process && api->stream_seek && api->stream_close && api->stream_property;
}

std::string plugin_path_beside_executable() {
    std::string p;
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    p.assign(buf, n);
#else
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so its count sets the length. On failure p stays empty
    // and the directory becomes ".".
    if (n > 0) p.assign(buf, static_cast<size_t>(n));
#endif
    const size_t slash = p.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    return dir + "/orvelogg.ysc";
}

}  // namespace orv_loader
