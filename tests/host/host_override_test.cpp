// A host executable that exports the three host library functions itself
// (linked with -rdynamic) must get the plug-in's calls, not the library the
// plug-in names as a dependency: that is how a host puts its own allocator in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <vector>

#include "loader.h"
#include "plugin_driver.h"

namespace {
std::atomic<int> g_allocs{0}, g_frees{0}, g_mmx{0};
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void *ZOR_mem_alloc_lock_info(uint32_t size, const char *, int32_t) {
    g_allocs.fetch_add(1);
    return malloc(size ? size : 1);
}
__attribute__((visibility("default"))) void ZOR_mem_free_lock(void *block) {
    g_frees.fetch_add(1);
    free(block);
}
__attribute__((visibility("default"))) uint32_t ZOR_MMX_available(void) {
    g_mmx.fetch_add(1);
    return 0;
}
}

namespace {

TEST(HostOverride, ExecutableExportsTakePrecedenceOverTheLibrary) {
    orv_loader::Plugin plugin;
    std::string err;
    ASSERT_TRUE(plugin.load(orv_loader::plugin_path_beside_executable(), &err)) << err;
    orv_loader::YscApi api;
    ASSERT_TRUE(plugin.resolve(&api));
    // Not a Vorbis stream: the open takes the input buffer from the host
    // library, probes, fails and gives the buffer back.
    const std::vector<uint8_t> bytes(5000, 0x41);
    orv_loader::HostStream host(api, bytes);
    EXPECT_EQ(host.open(), nullptr);
    EXPECT_GE(g_allocs.load(), 1) << "the plug-in did not call the executable's allocator";
    EXPECT_EQ(g_allocs.load(), g_frees.load());
}

}  // namespace
