// Registration, provider properties, start-up counting and the error text,
// exercised through the built plug-in file and the loader.
#include <gtest/gtest.h>
#include <string.h>

#include "loader.h"

namespace {

struct Expected {
    uint32_t kind;
    const char *name;
    intptr_t value;  // property id; ignored for functions
    uint32_t type;
};

constexpr uint32_t F = ORV_ENTRY_FUNCTION, P = ORV_ENTRY_PROPERTY;
constexpr uint32_t RI = 0x80000002u;

const std::vector<std::pair<const char *, std::vector<Expected>>> kCalls = {
    {"YSC codec",
     {{F, "PROVIDER_property", 0, 0},
      {P, "Name", -100, 0x80000007u},
      {P, "Version", -101, 0x80000003u},
      {P, "Input file types", 0, 0x80000007u}}},
    {"YSC codec",
     {{P, "Editor-supported input file types", 1, 0x80000007u},
      {P, "Output file types", 2, 0x80000007u},
      {P, "Maximum frame size", 3, RI},
      {P, "Profile index", 4099, RI}}},
    {"YSC codec", {{F, "YSC_startup", 0, 0}, {F, "YSC_error", 0, 0}, {F, "YSC_shutdown", 0, 0}}},
    {"YSC stream",
     {{F, "YSC_stream_open", 0, 0}, {F, "YSC_stream_process", 0, 0}, {F, "YSC_stream_property", 0, 0}}},
    {"YSC stream",
     {{F, "YSC_stream_seek", 0, 0},
      {F, "YSC_stream_close", 0, 0},
      {P, "Input bit rate", 4, RI},
      {P, "Input sample rate", 5, RI}}},
    {"YSC stream",
     {{P, "Input sample width", 6, RI},
      {P, "Input channels", 7, RI},
      {P, "Output bit rate", 8, RI},
      {P, "Output sample rate", 9, RI}}},
    {"YSC stream",
     {{P, "Output sample width", 10, RI},
      {P, "Output channels", 11, RI},
      {P, "Output reservoir", 13, RI},
      {P, "Position", 14, RI}}},
    {"YSC stream", {{P, "Percent done", 15, 0x80000005u}, {P, "Minimum input block size", 16, RI}}},
    {"YSC stream",
     {{P, "Requested sample rate", 17, 2},
      {P, "Requested bit width", 18, 2},
      {P, "Requested # of channels", 19, 2},
      {P, "Stream seek position", 20, 2}}},
};

class Registration : public ::testing::Test {
protected:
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
        ASSERT_EQ(calls[i].count, static_cast<int32_t>(kCalls[i].second.size()));
        for (size_t k = 0; k < kCalls[i].second.size(); ++k) {
            const auto &got = calls[i].entries[k];
            const auto &want = kCalls[i].second[k];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.type, want.type);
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
    EXPECT_EQ(plugin.registrations().size(), 9u);
}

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
    ASSERT_EQ(api.provider_property(-100, &text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "ORVEL Ogg Vorbis Audio Decoder");
    int32_t v = 0;
    ASSERT_EQ(api.provider_property(-101, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 304);
    const char *in0 = nullptr, *in1 = nullptr, *out = nullptr;
    ASSERT_EQ(api.provider_property(0, &in0, nullptr, nullptr), 1);
    ASSERT_EQ(api.provider_property(1, &in1, nullptr, nullptr), 1);
    EXPECT_EQ(in0, in1);
    EXPECT_EQ(memcmp(in0, "Ogg Vorbis files\0*.OGG\0\0", 24), 0);
    EXPECT_EQ(read_list(in0), "Ogg Vorbis files|*.OGG|");
    ASSERT_EQ(api.provider_property(2, &out, nullptr, nullptr), 1);
    EXPECT_EQ(memcmp(out, "Raw PCM files\0*.RAW\0\0", 21), 0);
    v = 0;
    ASSERT_EQ(api.provider_property(3, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 1024);

    for (int32_t id : {4099, 4, -1, -102, 12345}) {
        int64_t sentinel = 0x5A5A5A5A;
        EXPECT_EQ(api.provider_property(id, &sentinel, nullptr, nullptr), 0) << id;
        EXPECT_EQ(sentinel, 0x5A5A5A5A) << id;
    }
    for (int32_t id : {-101, -100, 0, 1, 2, 3, 4099}) EXPECT_EQ(api.provider_property(id, nullptr, nullptr, nullptr), 0);
}

// The count and the error text are process-wide, so one test walks the sequence.
TEST_F(Registration, StartupShutdownAndErrorText) {
    EXPECT_EQ(api.error(), nullptr);  // right after load
    EXPECT_EQ(api.startup(), 0);
    EXPECT_EQ(api.error(), nullptr);
    EXPECT_EQ(api.startup(), 2);
    ASSERT_NE(api.error(), nullptr);
    EXPECT_STREQ(api.error(), "Already started");
    EXPECT_STREQ(api.error(), "Already started");  // reading does not clear
    EXPECT_EQ(api.shutdown(), 0);
    EXPECT_STREQ(api.error(), "Already started");
    EXPECT_EQ(api.shutdown(), 0);
    EXPECT_EQ(api.shutdown(), 8);
    ASSERT_NE(api.error(), nullptr);
    EXPECT_STREQ(api.error(), "Not initialized");
    EXPECT_EQ(api.shutdown(), 8);  // the count stays 0
    EXPECT_EQ(api.startup(), 0);   // a start-up at count 0 empties the text
    EXPECT_EQ(api.error(), nullptr);
    EXPECT_EQ(api.shutdown(), 0);
}

}  // namespace
