// Fuzz target for the JPEG 2000 decode driver: any byte string is a JP2 file
// or code-stream that either decodes (a region of it, into one or several
// output files of the writer the input chooses) or is refused with a
// message, without a crash, hang, overrun or leak, and a refused input
// leaves no output file behind.
//
// Input layout: byte 0 chooses the outputs (bits 0-2), whether the decode
// runs on the calling thread alone or on three (bit 3), and whether it
// decodes the whole image (bit 4) or a region; bytes 1 to 4 the region's
// top and left and its height and width in steps of 64 lines or samples
// (large regions, and whole images, reach the decodes in strips and of
// every component);
// bytes 5 to 12 the label's LINES and LINE_SAMPLES (32 bits each, most
// significant byte first), which the code-stream's size must match as the
// glue has it checked; the rest is the file.  The label carries any size
// the format allows, so the code-stream may claim any image and tiles: the
// decoder's memory budget, set here to 512 MB, is what keeps a decode
// within the fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_common.h"
#include "jp2_decoder.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kHeader = 13;  // outputs and threads, region, label

const char* const kOutputs[] = {
    "a.IMG", "a.img,b.IMG,c.IMG", "a.rawl", "a.pgm", "a.ppm", "a.bmp", "a.tif", "a.IMG,b.pgm",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader || size > kMaxInput) return 0;
    const auto be32 = [](const uint8_t* p) { return long(p[0]) << 24 | long(p[1]) << 16 | long(p[2]) << 8 | p[3]; };
    const Jp2LabelSize label{be32(data + 5), be32(data + 9)};
    fuzz::quiet();
    jp2_set_quiet(true);
    jp2_set_memory_budget(uint64_t(512) << 20);
    jp2_set_thread_count(data[0] & 8 ? 2 : 0);
    static const std::string dir = fuzz::scratch_dir("jp2");
    const std::string in = dir + "/in.jp2";
    if (!fuzz::write_file(in, data + kHeader, size - kHeader)) return 0;

    // Each name of the list placed in the scratch directory.
    std::string outputs = dir + "/";
    for (const char* p = kOutputs[(data[0] & 7) % (sizeof kOutputs / sizeof kOutputs[0])]; *p; ++p)
        outputs += *p == ',' ? "," : std::string(1, *p);
    for (size_t at; (at = outputs.find('')) != std::string::npos;) outputs.replace(at, 1, dir + "/");
    const bool whole = data[0] & 16;
    const long height = long(data[3]) * 64, width = long(data[4]) * 64;
    const std::string region = std::to_string(data[1]) + "," + std::to_string(data[2]) + "," +
                               std::to_string(height) + "," + std::to_string(width);
    Jp2DecodeInfo info;
    const int rc = jp2_decode(in.c_str(), outputs.c_str(), whole ? nullptr : region.c_str(), &info, &label);

    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() == "in.jp2") continue;
        ++left;
        std::filesystem::remove(e.path());
    }
    if (rc != 0) fuzz::check(left == 0);
    if (rc == 0 && whole) fuzz::check(left > 0 && info.lines == label.lines && info.line_samples == label.line_samples);
    if (rc == 0 && !whole)
        fuzz::check(left > 0 && info.lines >= 1 && info.lines <= height && info.line_samples >= 1 &&
                    info.line_samples <= width && data[1] + info.lines <= label.lines &&
                    data[2] + info.line_samples <= label.line_samples);
    return 0;
}
