// Plug-in entry point: the nine registration calls, provider properties,
// start-up / shut-down counting and the process-wide error text.
#include "asyncysc.h"

#include <string.h>

#include <atomic>

#include "orvelogg/properties.h"
#include "spin_lock.h"

namespace {

// The start-up count may change on several host threads at once; a lock keeps
// it exact. The error text is one of the fixed messages, held by pointer: a
// host reading it while another thread fails an open still sees a whole
// message, never a mix of two copies.
SpinLock g_state_lock;
// Null means no message, which is the state at load and after a first start-up.
std::atomic<const char *> g_error_text{nullptr};
// Start-ups not yet matched by a shut-down; read and changed only under g_state_lock.
int32_t g_startup_count = 0;

// The cast to an integer drops the function's type, so a wrong signature would not be noticed
// here; the static_asserts in asyncysc.h are what tie each function to its boundary type.
template <typename F>
InterfaceEntry fn(const char *name, F f) {
    return InterfaceEntry{ORV_ENTRY_FUNCTION, name, reinterpret_cast<intptr_t>(f), 0};
}
// Name and type code come from the property table, checked at compile time.
template <int32_t Id>
InterfaceEntry prop() {
    constexpr const OrvPropertyInfo *p = orv_property(Id);
    static_assert(p != nullptr && p->name != nullptr, "only named properties of the table are registered");
    return InterfaceEntry{ORV_ENTRY_PROPERTY, p->name, p->id, p->type};
}

const char kInputTypes[] = "Ogg Vorbis files\0*.OGG\0";  // the literal's own NUL closes the list
// Must stay an array with static storage: PROVIDER_property hands out its address, and the list
// holds embedded NULs that ordinary string functions would stop at.
const char kOutputTypes[] = "Raw PCM files\0*.RAW\0";
const char kProviderName[] = "ORVEL Ogg Vorbis Audio Decoder";
constexpr int32_t kVersion = 304;
constexpr int32_t kMaximumFrameSize = 1024;

}  // namespace

// Stores the pointer, not a copy, so the message must live as long as the process may report it.
// It takes no lock, which lets a stream open report a failure without touching the start-up count.
void set_error_text(const char *message) { g_error_text.store(message, std::memory_order_release); }

extern "C" {

// A zero up_down withdraws everything with a single call that names no interface; any other value
// registers 9 functions and 23 properties in nine batches. The count passed with each batch is a
// literal, so it must be changed together with its table. The results of the broker's calls are
// ignored, and the return value is 1 on every path.
int32_t ORV_CALL DUX_Main(HPROVIDER provider, int32_t up_down, uintptr_t /*reserved*/,
                          RegisterInterfaceFn register_interface, UnregisterInterfaceFn unregister_interface) {
    if (!up_down) {
        if (unregister_interface) unregister_interface(provider, nullptr, 0, nullptr);
        return 1;
    }
    if (!register_interface) return 1;
    // Each table lives only for its call; the broker copies what it keeps.
    {
        const InterfaceEntry t[] = {fn("PROVIDER_property", &PROVIDER_property), prop<ORV_PROP_NAME>(),
                                    prop<ORV_PROP_VERSION>(), prop<ORV_PROP_INPUT_FILE_TYPES>()};
        register_interface(provider, ORV_INTERFACE_CODEC, 4, t);
    }
    {
        const InterfaceEntry t[] = {prop<ORV_PROP_EDITOR_INPUT_FILE_TYPES>(), prop<ORV_PROP_OUTPUT_FILE_TYPES>(),
                                    prop<ORV_PROP_MAXIMUM_FRAME_SIZE>(), prop<ORV_PROP_PROFILE_INDEX>()};
        // The profile index is registered here although PROVIDER_property returns 0 for it through
        // its default case.
        register_interface(provider, ORV_INTERFACE_CODEC, 4, t);
    }
    {
        const InterfaceEntry t[] = {fn("YSC_startup", &YSC_startup), fn("YSC_error", &YSC_error),
                                    fn("YSC_shutdown", &YSC_shutdown)};
        register_interface(provider, ORV_INTERFACE_CODEC, 3, t);
    }
    {
        const InterfaceEntry t[] = {fn("YSC_stream_open", &YSC_stream_open),
                                    fn("YSC_stream_process", &YSC_stream_process),
                                    fn("YSC_stream_property", &YSC_stream_property)};
        register_interface(provider, ORV_INTERFACE_STREAM, 3, t);
    }
    {
        const InterfaceEntry t[] = {fn("YSC_stream_seek", &YSC_stream_seek),
                                    fn("YSC_stream_close", &YSC_stream_close), prop<ORV_PROP_INPUT_BIT_RATE>(),
                                    prop<ORV_PROP_INPUT_SAMPLE_RATE>()};
        register_interface(provider, ORV_INTERFACE_STREAM, 4, t);
    }
    {
        const InterfaceEntry t[] = {prop<ORV_PROP_INPUT_SAMPLE_WIDTH>(), prop<ORV_PROP_INPUT_CHANNELS>(),
                                    prop<ORV_PROP_OUTPUT_BIT_RATE>(), prop<ORV_PROP_OUTPUT_SAMPLE_RATE>()};
        register_interface(provider, ORV_INTERFACE_STREAM, 4, t);
    }
    {
        // The speaker mask, id 12, is left out between output channels (11) and output reservoir
        // (13): its table name is null, so prop<> would not compile for it.
        const InterfaceEntry t[] = {prop<ORV_PROP_OUTPUT_SAMPLE_WIDTH>(), prop<ORV_PROP_OUTPUT_CHANNELS>(),
                                    prop<ORV_PROP_OUTPUT_RESERVOIR>(), prop<ORV_PROP_POSITION>()};
        register_interface(provider, ORV_INTERFACE_STREAM, 4, t);
    }
    {
        const InterfaceEntry t[] = {prop<ORV_PROP_PERCENT_DONE>(), prop<ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE>()};
        register_interface(provider, ORV_INTERFACE_STREAM, 2, t);
    }
    {
        const InterfaceEntry t[] = {prop<ORV_PROP_REQUESTED_SAMPLE_RATE>(), prop<ORV_PROP_REQUESTED_BIT_WIDTH>(),
                                    prop<ORV_PROP_REQUESTED_CHANNELS>(), prop<ORV_PROP_STREAM_SEEK_POSITION>()};
        register_interface(provider, ORV_INTERFACE_STREAM, 4, t);
    }
    return 1;
}

// Writes the value into the caller's slot and returns 1, or returns 0 and writes nothing for a
// null slot or an unanswered id. Text properties write a pointer, so their slot must be
// pointer-sized, while the integers write 4 bytes. The copies go through memcpy, so the slot needs
// no particular alignment.
int32_t ORV_CALL PROVIDER_property(int32_t id, void *out, const void *, void *) {
    if (!out) return 0;
    switch (id) {
    case ORV_PROP_NAME: {
        const char *p = kProviderName;
        memcpy(out, &p, sizeof p);
        return 1;
    }
    case ORV_PROP_VERSION:
        memcpy(out, &kVersion, sizeof kVersion);
        return 1;
    case ORV_PROP_INPUT_FILE_TYPES:
    case ORV_PROP_EDITOR_INPUT_FILE_TYPES: {
        const char *p = kInputTypes;
        memcpy(out, &p, sizeof p);
        return 1;
    }
    case ORV_PROP_OUTPUT_FILE_TYPES: {
        const char *p = kOutputTypes;
        memcpy(out, &p, sizeof p);
        return 1;
    }
    case ORV_PROP_MAXIMUM_FRAME_SIZE:
        memcpy(out, &kMaximumFrameSize, sizeof kMaximumFrameSize);
        return 1;
    default:
        return 0;
    }
}

// Every call raises the count, even one that returns 2, so each needs its own shut-down. Two
// start-ups followed by three shut-downs return 0, 2, 0, 0 and 8.
int32_t ORV_CALL YSC_startup(void) {
    SpinGuard hold(g_state_lock);
    const int32_t noted = g_startup_count++;
    if (noted == 0) {
        g_error_text.store(nullptr, std::memory_order_release);
        return 0;
    }
    g_error_text.store(ORV_MSG_ALREADY_STARTED, std::memory_order_release);
    return 2;
}

// The acquire load pairs with the release stores, so no lock is needed. Reading does not clear the
// text.
const char *ORV_CALL YSC_error(void) { return g_error_text.load(std::memory_order_acquire); }

int32_t ORV_CALL YSC_shutdown(void) {
    SpinGuard hold(g_state_lock);
    // Stopping at 0 keeps the count from going negative; at -1 the next start-up would not see 0
    // and would wrongly report that it had already started.
    if (g_startup_count == 0) {
        g_error_text.store(ORV_MSG_NOT_INITIALIZED, std::memory_order_release);
        return 8;
    }
    // A successful shut-down leaves the error text as it was; only the first start-up from a count
    // of 0 clears it.
    --g_startup_count;
    return 0;
}
}
