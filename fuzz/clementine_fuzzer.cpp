// Fuzz target for the Clementine decoder: any header and data either decode
// or fail with a report, without a crash, hang, read outside the input or
// write outside the image.
//
// Input layout: byte 0 picks the lines (32, 64, 96 or 100), byte 1 the
// samples (1..128); the rest is the compressed image (header and data).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > kMaxInput) return 0;
    fuzz::quiet();
    static const long kLines[4] = {32, 64, 96, 100};
    const long lines = kLines[data[0] % 4];
    const long samples = 1 + data[1] % 128;
    const uint8_t* file = data + 2;
    const long file_size = long(size - 2);
    // Probe first, as image access would; the decode probes again itself.
    if (KylClementineProbe(file, file_size) != 0) return 0;
    // Guard bytes on both sides of the image catch writes outside it.
    const size_t pixels = size_t(lines * samples);
    std::vector<uint8_t> image(pixels + 64, 0x5A);
    int rc = KylClementineDecodeMemory(file, file_size, reinterpret_cast<char*>(image.data() + 32), lines, samples);
    if (rc != 0 && rc != 1) __builtin_trap();
    for (size_t i = 0; i < 32; ++i)
        if (image[i] != 0x5A || image[pixels + 32 + i] != 0x5A) __builtin_trap();
    return 0;
}
