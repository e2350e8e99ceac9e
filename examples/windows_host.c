/* A minimal Windows host for the orvelogg plug-in, in plain C: loads
 * orvelogg.ysc with LoadLibraryExA (LOAD_WITH_ALTERED_SEARCH_PATH, so the
 * orvel32.dll beside the plug-in is the one found), decodes an Ogg Vorbis
 * file to a 16-bit WAV, then seeks to 0 and decodes it once more (a loop),
 * appending to the same WAV.
 *   windows_host PLUGIN.ysc IN.ogg OUT.wav */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvelogg/host_abi.h"

/* Entry tables are valid only during each register call: keep copies. */
static struct { char name[64]; intptr_t value; } g_entries[64];
static int g_count;

static int32_t ORV_CALL on_register(HPROVIDER p, const char *iface, int32_t n, const InterfaceEntry *e) {
    (void)p; (void)iface;
    for (int32_t i = 0; i < n && g_count < 64; ++i, ++g_count) {
        snprintf(g_entries[g_count].name, sizeof g_entries[0].name, "%s", e[i].name);
        g_entries[g_count].value = e[i].value;
    }
    return 1;
}
static int32_t ORV_CALL on_unregister(HPROVIDER p, const char *iface, int32_t n, const InterfaceEntry *e) {
    (void)p; (void)iface; (void)n; (void)e;
    return 1;
}
static intptr_t entry(const char *name) {
    for (int i = 0; i < g_count; ++i)
        if (strcmp(g_entries[i].name, name) == 0) return g_entries[i].value;
    fprintf(stderr, "plug-in lacks %s\n", name);
    exit(1);
}

static void *ORV_CALL host_alloc(uint32_t bytes, uintptr_t user, const char *tag, int32_t line) {
    (void)user; (void)tag; (void)line;
    return malloc(bytes ? bytes : 1);
}
static void ORV_CALL host_free(void *block, uintptr_t user, const char *tag, int32_t line) {
    (void)user; (void)tag; (void)line;
    free(block);
}
/* Offset -1 continues after the last byte delivered; a null dest is the
 * end-of-data notice. */
static int32_t ORV_CALL host_fetch(uintptr_t user, void *dest, int32_t bytes, int32_t offset) {
    FILE *f = (FILE *)user;
    if (!dest || bytes <= 0) return 0;
    if (offset != -1 && fseek(f, offset, SEEK_SET) != 0) return 0;
    return (int32_t)fread(dest, 1, (size_t)bytes, f);
}

static void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> 8 * i);
}
static void wav_header(FILE *out, int32_t ch, int32_t rate, uint32_t data) {
    uint8_t h[44];
    memcpy(h, "RIFF", 4), put32(h + 4, 36 + data), memcpy(h + 8, "WAVEfmt ", 8), put32(h + 16, 16);
    put32(h + 20, 1u | (uint32_t)ch << 16);                    /* PCM, channels */
    put32(h + 24, (uint32_t)rate), put32(h + 28, (uint32_t)(rate * ch * 2));
    put32(h + 32, (uint32_t)(ch * 2) | 16u << 16);             /* block align, bits */
    memcpy(h + 36, "data", 4), put32(h + 40, data);
    fseek(out, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, out);
}

int main(int argc, char **argv) {
    if (argc != 4) { fprintf(stderr, "usage: %s PLUGIN.ysc IN.ogg OUT.wav\n", argv[0]); return 2; }
    HMODULE lib = LoadLibraryExA(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib) { fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], GetLastError()); return 1; }
    /* The stdcall export's decorated name: 5 arguments of 4 bytes. */
    DuxMainFn dux_main = (DuxMainFn)GetProcAddress(lib, "_DUX_Main@20");
    if (!dux_main) { fprintf(stderr, "no DUX_Main in %s\n", argv[1]); return 1; }
    dux_main((HPROVIDER)0, 1, 0, on_register, on_unregister);
    YscStartupFn startup = (YscStartupFn)entry("YSC_startup");
    YscShutdownFn shutdown = (YscShutdownFn)entry("YSC_shutdown");
    YscErrorFn error = (YscErrorFn)entry("YSC_error");
    YscStreamOpenFn stream_open = (YscStreamOpenFn)entry("YSC_stream_open");
    YscStreamProcessFn stream_process = (YscStreamProcessFn)entry("YSC_stream_process");
    YscStreamSeekFn stream_seek = (YscStreamSeekFn)entry("YSC_stream_seek");
    YscStreamCloseFn stream_close = (YscStreamCloseFn)entry("YSC_stream_close");
    YscStreamPropertyFn stream_property = (YscStreamPropertyFn)entry("YSC_stream_property");

    FILE *in = fopen(argv[2], "rb"), *out = fopen(argv[3], "wb");
    if (!in || !out) { perror("open"); return 1; }
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    startup();
    HSTREAM s = stream_open(host_alloc, host_free, (uintptr_t)in, host_fetch, (int32_t)size);
    if (!s) { fprintf(stderr, "%s: %s\n", argv[2], error()); return 1; }
    int32_t ch = 0, rate = 0;
    stream_property(s, (int32_t)entry("Output channels"), &ch, NULL, NULL);
    stream_property(s, (int32_t)entry("Output sample rate"), &rate, NULL, NULL);
    wav_header(out, ch, rate, 0);
    static uint8_t buf[65536];
    const int32_t request = (int32_t)sizeof buf - (int32_t)sizeof buf % (ch * 2);
    uint32_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t bytes = 0;
        int32_t got;
        while ((got = stream_process(s, buf, request)) > 0) {
            fwrite(buf, 1, (size_t)got, out);
            bytes += (uint32_t)got;
        }
        printf("pass %d: %u frames\n", pass + 1, bytes / (uint32_t)(ch * 2));
        total += bytes;
        stream_seek(s, 0); /* back to the start for the loop */
    }
    wav_header(out, ch, rate, total);
    stream_close(s);
    shutdown();
    dux_main((HPROVIDER)0, 0, 0, on_register, on_unregister);
    FreeLibrary(lib);
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
