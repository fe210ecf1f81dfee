// Fuzz target for the JPEG 2000 decode driver: any byte string is a JP2 file
// or code-stream that either decodes (a region of it, into one or several
// output files of the writer the input chooses) or is refused with a
// message, without a crash, hang, overrun or leak, and a refused input
// leaves no output file behind.
//
// Input layout: byte 0 chooses the outputs (bits 0-2) and whether the
// decode runs on the calling thread alone or on three (bit 3); bytes 1 to 4
// the region's top, left, height and width (always given, so a file
// claiming a huge image is decoded only as far as the region reaches);
// bytes 5 to 8 the label's LINES and LINE_SAMPLES (16 bits each, most
// significant byte first), which the code-stream's size must match as the
// glue has it checked; the rest is the file.  The label stands for products
// of up to 4096 x 4096 samples, so a decode that passes the check needs no
// more memory than such a product.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_common.h"
#include "jp2_decoder.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

const char* const kOutputs[] = {
    "a.IMG", "a.img,b.IMG,c.IMG", "a.rawl", "a.pgm", "a.ppm", "a.bmp", "a.tif", "a.IMG,b.pgm",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size > kMaxInput) return 0;
    const Jp2LabelSize label{long(data[5]) << 8 | data[6], long(data[7]) << 8 | data[8]};
    if (label.lines > 4096 || label.line_samples > 4096) return 0;
    fuzz::quiet();
    jp2_set_thread_count(data[0] & 8 ? 2 : 0);
    static const std::string dir = fuzz::scratch_dir("jp2");
    const std::string in = dir + "/in.jp2";
    if (!fuzz::write_file(in, data + 9, size - 9)) return 0;

    // Each name of the list placed in the scratch directory.
    std::string outputs = dir + "/";
    for (const char* p = kOutputs[(data[0] & 7) % (sizeof kOutputs / sizeof kOutputs[0])]; *p; ++p)
        outputs += *p == ',' ? "," : std::string(1, *p);
    for (size_t at; (at = outputs.find('')) != std::string::npos;) outputs.replace(at, 1, dir + "/");
    const std::string region = std::to_string(data[1]) + "," + std::to_string(data[2]) + "," +
                               std::to_string(data[3]) + "," + std::to_string(data[4]);
    Jp2DecodeInfo info;
    const int rc = jp2_decode(in.c_str(), outputs.c_str(), region.c_str(), &info, &label);

    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() == "in.jp2") continue;
        ++left;
        std::filesystem::remove(e.path());
    }
    if (rc != 0) fuzz::check(left == 0);
    if (rc == 0) fuzz::check(left > 0 && info.lines >= 1 && info.lines <= data[3] && info.line_samples >= 1 &&
                             info.line_samples <= data[4] && data[1] + info.lines <= label.lines &&
                             data[2] + info.line_samples <= label.line_samples);
    return 0;
}
