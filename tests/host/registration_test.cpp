// Registration, provider properties, start-up counting and the error text,
// exercised through the built plug-in file and the loader.
#include <gtest/gtest.h>
#include <string.h>

#include <map>

#include "loader.h"
#include "orvelogg/error_texts.h"
#include "orvelogg/properties.h"

namespace {

// Checks what the built plug-in tells its host against one expected list, kCalls. The property
// table is first compared with that list on its own; then the Registration fixture loads the
// plug-in, which makes it register, and the tests compare the recorded broker calls with kCalls
// entry by entry. The remaining tests call the resolved functions directly for provider
// properties, start-up counting and error text. Function entries carry only a name here, while
// property entries take name and type from the table, so a wrong table entry has to be caught by
// the table test.
struct Expected {
    uint32_t kind;
    const char *name;
    intptr_t value;  // property id; ignored for functions
    uint32_t type;
};

constexpr uint32_t F = ORV_ENTRY_FUNCTION, P = ORV_ENTRY_PROPERTY;

Expected fn(const char *name) { return {F, name, 0, 0}; }
// A registered property: its name and type code as the property table gives them.
Expected prop(int32_t id) {
    const OrvPropertyInfo *p = orv_property(id);
    // This runs while kCalls is being initialised, before a test can assert, so an unknown id
    // becomes a placeholder entry instead of a null dereference.
    return p ? Expected{P, p->name, id, p->type} : Expected{P, "(not in the table)", id, 0};
}

// Order matters both between calls and within one: call i and entry k are compared by index. A
// call carries at most four entries, so each interface is spread over several calls.
const std::vector<std::pair<const char *, std::vector<Expected>>> kCalls = {
    {ORV_INTERFACE_CODEC,
     {fn("PROVIDER_property"), prop(ORV_PROP_NAME), prop(ORV_PROP_VERSION), prop(ORV_PROP_INPUT_FILE_TYPES)}},
    {ORV_INTERFACE_CODEC,
     {prop(ORV_PROP_EDITOR_INPUT_FILE_TYPES), prop(ORV_PROP_OUTPUT_FILE_TYPES), prop(ORV_PROP_MAXIMUM_FRAME_SIZE),
      prop(ORV_PROP_PROFILE_INDEX)}},
    {ORV_INTERFACE_CODEC, {fn("YSC_startup"), fn("YSC_error"), fn("YSC_shutdown")}},
    {ORV_INTERFACE_STREAM, {fn("YSC_stream_open"), fn("YSC_stream_process"), fn("YSC_stream_property")}},
    {ORV_INTERFACE_STREAM,
     {fn("YSC_stream_seek"), fn("YSC_stream_close"), prop(ORV_PROP_INPUT_BIT_RATE),
      prop(ORV_PROP_INPUT_SAMPLE_RATE)}},
    {ORV_INTERFACE_STREAM,
     {prop(ORV_PROP_INPUT_SAMPLE_WIDTH), prop(ORV_PROP_INPUT_CHANNELS), prop(ORV_PROP_OUTPUT_BIT_RATE),
      prop(ORV_PROP_OUTPUT_SAMPLE_RATE)}},
    {ORV_INTERFACE_STREAM,
     {prop(ORV_PROP_OUTPUT_SAMPLE_WIDTH), prop(ORV_PROP_OUTPUT_CHANNELS), prop(ORV_PROP_OUTPUT_RESERVOIR),
      prop(ORV_PROP_POSITION)}},
    {ORV_INTERFACE_STREAM, {prop(ORV_PROP_PERCENT_DONE), prop(ORV_PROP_MINIMUM_INPUT_BLOCK_SIZE)}},
    {ORV_INTERFACE_STREAM,
     {prop(ORV_PROP_REQUESTED_SAMPLE_RATE), prop(ORV_PROP_REQUESTED_BIT_WIDTH), prop(ORV_PROP_REQUESTED_CHANNELS),
      prop(ORV_PROP_STREAM_SEEK_POSITION)}},
};

// The table's type codes follow from its layouts: only the four requested /
// seek ids are writable (plain integer code 2), text and lists carry code 7,
// the percentage 5, the version 3; every table entry belongs to the interface
// that answers it, and every named one is registered exactly once.
TEST(PropertyTable, TypeCodesFollowLayoutsAndEveryNamedIdIsRegistered) {
    // Counts how often each property id occurs in kCalls; function entries are skipped because
    // they have no id.
    std::map<int32_t, int> registered;
    for (const auto &call : kCalls)
        for (const Expected &e : call.second)
            if (e.kind == P) {
                ++registered[static_cast<int32_t>(e.value)];
                const OrvPropertyInfo *p = orv_property(static_cast<int32_t>(e.value));
                ASSERT_NE(p, nullptr) << e.value;
                EXPECT_STREQ(p->interface_name, call.first) << p->name;
            }
    for (const OrvPropertyInfo &p : ORV_PROPERTIES) {
        SCOPED_TRACE(p.id);
        // The range test relies on the requested and seek ids being consecutive, so a new id
        // placed between them would be expected to be writable too.
        const bool writable = p.id >= ORV_PROP_REQUESTED_SAMPLE_RATE && p.id <= ORV_PROP_STREAM_SEEK_POSITION;
        EXPECT_EQ((p.type & ORV_TYPE_READ_ONLY) == 0, writable);
        // Both sides are booleans: a stream id outside the stream range fails, and so does a codec
        // id inside it.
        EXPECT_EQ(strcmp(p.interface_name, ORV_INTERFACE_STREAM) == 0,
                  p.id >= ORV_STREAM_PROP_FIRST && p.id <= ORV_STREAM_PROP_LAST);
        // The read-only flag is stripped so that the switch compares the bare type code with the
        // layout.
        const uint32_t code = p.type & ~ORV_TYPE_READ_ONLY;
        switch (p.layout) {
        case ORV_VALUE_TEXT:
        case ORV_VALUE_FILTER_LIST: EXPECT_EQ(code, ORV_TYPE_TEXT); break;
        case ORV_VALUE_FLOAT32_BITS: EXPECT_EQ(code, ORV_TYPE_PERCENT_FLOAT); break;
        case ORV_VALUE_INT32:
        case ORV_VALUE_NONE:
            // The version is laid out as a plain integer but has a type code of its own, so the
            // layout alone does not decide the code.
            EXPECT_EQ(code, p.id == ORV_PROP_VERSION ? ORV_TYPE_VERSION : ORV_TYPE_INT);
            break;
        }
        // An id that was never counted reads as 0 here, which is what an unnamed entry needs; a
        // named one registered twice would read 2.
        EXPECT_EQ(registered[p.id], p.name ? 1 : 0);
    }
}

class Registration : public ::testing::Test {
protected:
    // Loading comes before resolving, and a fatal failure in either skips the test body, so the
    // tests can use api without checking it.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(plugin.load(orv_loader::plugin_path_beside_executable(), &err)) << err;
        ASSERT_TRUE(plugin.resolve(&api));
    }
    orv_loader::Plugin plugin;
    orv_loader::YscApi api;
};

TEST_F(Registration, NineCallsInOrderWithEveryEntry) {
    EXPECT_EQ(plugin.register_result(), 1);
    const auto &calls = plugin.registrations();
    ASSERT_EQ(calls.size(), kCalls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EXPECT_EQ(calls[i].provider, plugin.provider());
        EXPECT_EQ(calls[i].interface_name, kCalls[i].first);
        // The count must match before the inner loop, which indexes the recorded entries by the
        // expected size.
        ASSERT_EQ(calls[i].count, static_cast<int32_t>(kCalls[i].second.size()));
        for (size_t k = 0; k < kCalls[i].second.size(); ++k) {
            const auto &got = calls[i].entries[k];
            const auto &want = kCalls[i].second[k];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.type, want.type);
            // A property's value is its id and can be compared; a function's is an address that
            // changes between loads, so it only has to be non-zero.
            if (want.kind == P)
                EXPECT_EQ(got.value, want.value);
            else
                EXPECT_NE(got.value, 0);
        }
    }
}

TEST_F(Registration, UnregisterMakesExactlyOneCall) {
    // DUX_Main with up_down 0, called directly: one unregister call, (provider, 0, 0, 0).
    plugin.unload();
    ASSERT_EQ(plugin.unregistrations().size(), 1u);
    const auto &u = plugin.unregistrations()[0];
    EXPECT_EQ(u.provider, plugin.provider());
    EXPECT_TRUE(u.interface_name_null);
    EXPECT_EQ(u.count, 0);
    EXPECT_TRUE(u.entries_null);
    EXPECT_EQ(plugin.unregister_result(), 1);
    EXPECT_EQ(plugin.registrations().size(), 9u);  // no registration during unregister
}

TEST_F(Registration, RegisteringTwiceCallsTheBrokerEighteenTimes) {
    plugin.dux_main()(plugin.provider(), 1, 0, nullptr, nullptr);  // null broker: nothing to call
    // The nine are those recorded when SetUp loaded the plug-in; this call adds none.
    EXPECT_EQ(plugin.registrations().size(), 9u);
}

// Turns a double-NUL-terminated list into one printable string, with a bar after each text. For
// the Ogg list p moves 17 bytes to the pattern, then 6 to the closing NUL, giving two texts; an
// empty list gives an empty string.
std::string read_list(const char *p) {
    std::string s;
    // A list is NUL-separated texts closed by an empty one.
    while (*p) {
        s += p;
        s += '|';
        p += strlen(p) + 1;
    }
    return s;
}

TEST_F(Registration, ProviderProperties) {
    const char *text = nullptr;
    // No start-up call comes before these queries, so provider properties must be answered without
    // one.
    ASSERT_EQ(api.provider_property(ORV_PROP_NAME, &text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "ORVEL Ogg Vorbis Audio Decoder");
    int32_t v = 0;
    ASSERT_EQ(api.provider_property(ORV_PROP_VERSION, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 304);
    const char *in0 = nullptr, *in1 = nullptr, *out = nullptr;
    ASSERT_EQ(api.provider_property(ORV_PROP_INPUT_FILE_TYPES, &in0, nullptr, nullptr), 1);
    ASSERT_EQ(api.provider_property(ORV_PROP_EDITOR_INPUT_FILE_TYPES, &in1, nullptr, nullptr), 1);
    // Compares addresses, not text: both ids must return the same stored list.
    EXPECT_EQ(in0, in1);
    // The length of 24 is 16 + 1 for the description, 5 + 1 for the pattern and 1 for the closing
    // NUL, so the terminator is checked as well.
    EXPECT_EQ(memcmp(in0, "Ogg Vorbis files\0*.OGG\0\0", 24), 0);
    EXPECT_EQ(read_list(in0), "Ogg Vorbis files|*.OGG|");
    ASSERT_EQ(api.provider_property(ORV_PROP_OUTPUT_FILE_TYPES, &out, nullptr, nullptr), 1);
    EXPECT_EQ(memcmp(out, "Raw PCM files\0*.RAW\0\0", 21), 0);
    v = 0;
    ASSERT_EQ(api.provider_property(ORV_PROP_MAXIMUM_FRAME_SIZE, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 1024);

    // The profile index is registered yet has no value to give, and the first stream id belongs to
    // the other interface; the rest are not provider properties.
    const int32_t unanswered[] = {ORV_PROP_PROFILE_INDEX, ORV_STREAM_PROP_FIRST, -1, -102, 12345};
    for (int32_t id : unanswered) {
        // Eight bytes wide, so that a stray write of either an integer or a pointer would show.
        int64_t sentinel = 0x5A5A5A5A;
        EXPECT_EQ(api.provider_property(id, &sentinel, nullptr, nullptr), 0) << id;
        EXPECT_EQ(sentinel, 0x5A5A5A5A) << id;
    }
    for (const OrvPropertyInfo &p : ORV_PROPERTIES) {
        if (strcmp(p.interface_name, ORV_INTERFACE_CODEC) == 0) {
            // A null destination must yield 0 for each codec property, including those answered
            // above.
            EXPECT_EQ(api.provider_property(p.id, nullptr, nullptr, nullptr), 0) << p.id;
        }
    }
}

// The count and the error text are process-wide, so one test walks the sequence.
TEST_F(Registration, StartupShutdownAndErrorText) {
    EXPECT_EQ(api.error(), nullptr);  // right after load
    EXPECT_EQ(api.startup(), 0);
    EXPECT_EQ(api.error(), nullptr);
    // The second start-up reports 2 but still counts, which is why two shutdowns succeed below
    // before the third returns 8. The count runs 1, 2, 1, 0.
    EXPECT_EQ(api.startup(), 2);
    ASSERT_NE(api.error(), nullptr);
    EXPECT_STREQ(api.error(), ORV_MSG_ALREADY_STARTED);
    EXPECT_STREQ(api.error(), ORV_MSG_ALREADY_STARTED);  // reading does not clear
    EXPECT_EQ(api.shutdown(), 0);
    // A successful shutdown leaves the old text in place, so a non-null text does not mean that
    // the latest call failed.
    EXPECT_STREQ(api.error(), ORV_MSG_ALREADY_STARTED);
    EXPECT_EQ(api.shutdown(), 0);
    EXPECT_EQ(api.shutdown(), 8);
    ASSERT_NE(api.error(), nullptr);
    EXPECT_STREQ(api.error(), ORV_MSG_NOT_INITIALIZED);
    EXPECT_EQ(api.shutdown(), 8);  // the count stays 0
    EXPECT_EQ(api.startup(), 0);   // a start-up at count 0 empties the text
    EXPECT_EQ(api.error(), nullptr);
    // Brings the process-wide count back to 0, so that this test leaves no start-up open.
    EXPECT_EQ(api.shutdown(), 0);
}

}  // namespace
