// make_sample_product: writes a small PDS3 product to look at with the viewer
// when no file of one's own is at hand.
//
// The product is one file: an attached PDS3 label padded to whole records,
// followed by a 64 x 64 image of 16-bit MSB_INTEGER samples holding a
// diagonal gradient with a bright frame and cross, so that orientation,
// scaling and stretch are easy to judge by eye.
//
//   make_sample_product PATH     writes PATH (replacing it); exit status 0
//                                on success, 1 with a message on stderr.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 64;
constexpr int kSamples = 64;
constexpr int kRecordBytes = kSamples * 2;  // one image line per record

// Label text for a label that fills `label_records` records.
std::string label_text(int label_records, int minimum, int maximum)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "PDS_VERSION_ID       = PDS3\r\n"
                  "RECORD_TYPE          = FIXED_LENGTH\r\n"
                  "RECORD_BYTES         = %d\r\n"
                  "FILE_RECORDS         = %d\r\n"
                  "LABEL_RECORDS        = %d\r\n"
                  "^IMAGE               = %d\r\n"
                  "PRODUCT_ID           = \"QUORVEL_SAMPLE_16BIT\"\r\n"
                  "OBJECT               = IMAGE\r\n"
                  "  LINES              = %d\r\n"
                  "  LINE_SAMPLES       = %d\r\n"
                  "  SAMPLE_TYPE        = MSB_INTEGER\r\n"
                  "  SAMPLE_BITS        = 16\r\n"
                  "  MINIMUM            = %d\r\n"
                  "  MAXIMUM            = %d\r\n"
                  "  DESCRIPTION        = \"Diagonal gradient with frame and "
                  "cross\"\r\n"
                  "END_OBJECT           = IMAGE\r\n"
                  "END\r\n",
                  kRecordBytes, label_records + kLines, label_records,
                  label_records + 1, kLines, kSamples, minimum, maximum);
    return buf;
}

int sample_at(int line, int sample)
{
    if (line == 0 || sample == 0 || line == kLines - 1 || sample == kSamples - 1)
        return 4000;  // frame
    if (line == kLines / 2 || sample == kSamples / 2)
        return 3000;  // cross through the middle
    return (line + sample) * 20;  // 40 .. 2480
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: %s OUTPUT_PATH\n", argc > 0 ? argv[0] : "make_sample_product");
        return 1;
    }

    std::vector<unsigned char> image;
    image.reserve(std::size_t(kLines) * kRecordBytes);
    int minimum = 65535, maximum = -1;
    for (int line = 0; line < kLines; ++line)
        for (int sample = 0; sample < kSamples; ++sample) {
            const int v = sample_at(line, sample);
            minimum = v < minimum ? v : minimum;
            maximum = v > maximum ? v : maximum;
            image.push_back(static_cast<unsigned char>(v >> 8));  // MSB first
            image.push_back(static_cast<unsigned char>(v & 0xFF));
        }

    // The record count appears inside the label, so settle it by iterating:
    // the text grows by at most a digit per round and the count is small.
    int records = 1;
    std::string label = label_text(records, minimum, maximum);
    while (label.size() > std::size_t(records) * kRecordBytes) {
        records = int((label.size() + kRecordBytes - 1) / kRecordBytes);
        label = label_text(records, minimum, maximum);
    }
    label.resize(std::size_t(records) * kRecordBytes, ' ');

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make_sample_product: cannot create %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(label.data(), 1, label.size(), out) == label.size() &&
                         std::fwrite(image.data(), 1, image.size(), out) == image.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_sample_product: writing %s failed: %s\n", argv[1],
                     std::strerror(errno));
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
