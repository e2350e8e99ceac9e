// Prints the decoder block size the memory probe asks for, per file and the
// largest, so the probe's upper bound can be weighed against real streams.
// Usage: probe_sizes FILE...   (the first 8 KiB, as the plug-in's first fetch;
// headers longer than that are probed over the whole file)
#include <stdio.h>

#include <vector>

#include "vorbis/engine/probe.h"

int main(int argc, char **argv) {
    uint32_t largest = 0;
    const char *largest_name = "-";
    int probed = 0;
    for (int i = 1; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) continue;
        std::vector<uint8_t> file;
        uint8_t buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0 && file.size() < (256u << 20)) file.insert(file.end(), buf, buf + got);
        fclose(f);
        DecoderInfo info{};
        const int32_t head = static_cast<int32_t>(file.size() < 8192 ? file.size() : 8192);
        int ok = probe_stream(&info, file.data(), head);
        if (!ok && info.status == VD_ERR_NEED_MORE_INPUT) ok = probe_stream(&info, file.data(), static_cast<int32_t>(file.size()));
        if (ok != 1) {
            printf("%10s  %s (status %d)\n", "refused", argv[i], info.status);
            continue;
        }
        ++probed;
        printf("%10u  %s\n", info.bytes_needed, argv[i]);
        if (info.bytes_needed > largest) {
            largest = info.bytes_needed;
            largest_name = argv[i];
        }
    }
    printf("largest of %d: %u bytes (%s); bound %u\n", probed, largest, largest_name, VD_MAX_BYTES_NEEDED);
    return 0;
}
