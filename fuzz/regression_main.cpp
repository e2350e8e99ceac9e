// Runs a fuzz target over files (the committed regression inputs and seeds) in
// an ordinary build, so every crash ever found stays covered by ctest.
#include <stdint.h>
#include <stdio.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    int ran = 0;
    for (int i = 1; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) {
            fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> bytes;
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++ran;
    }
    printf("%d inputs ran clean\n", ran);
    return 0;
}
