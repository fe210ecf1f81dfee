// Fuzz target for the label-driven object reads: whatever a label claims
// about a data file (sizes, offsets, types, layouts, encodings), each reader
// either returns an object that its own size accounts for or a reported
// NULL, without a crash, hang, leak or allocation out of proportion to the
// file.
//
// Input layout: the label text, a NUL byte, then the data bytes. The data go
// to a file named D in a scratch directory of this process and the label to
// L.LBL beside it, so a pointer ^IMAGE = ("D", 1) or ^TABLE = "D" names the
// data. Without a NUL the whole input is the label (the data file is empty).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxObjects = 8;  // top-level objects read per input

// The scratch directory of this process with the input's two files, made
// for one input and removed with it, so that no run leaves anything behind.
class Scratch {
public:
    Scratch() : dir_(fuzz::scratch_path("objread", ".d")) { mkdir(dir_.c_str(), 0700); }
    ~Scratch()
    {
        std::remove(label().c_str());
        std::remove(data().c_str());
        rmdir(dir_.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string label() const { return dir_ + "/L.LBL"; }
    std::string data() const { return dir_ + "/D"; }

private:
    std::string dir_;
};

// An object the reader returned: its data must lie within what it claims,
// and it is released.
void take(KY_OBJECT o)
{
    if (!o) return;
    fuzz::check(o->size >= 0);
    fuzz::check(o->size == 0 || o->data_ptr != nullptr || !o->is_in_memory);
    if (o->is_in_memory && o->size > 0) {
        // Touch the first and last byte, so that a size larger than the
        // block shows up under the address sanitizer.
        volatile char first = o->data_ptr[0];
        volatile char last = o->data_ptr[o->size - 1];
        (void)first;
        (void)last;
    }
    KyDeleteObject(o);
}

long kwd_long(ODLTREE node, const char* name, long fallback)
{
    long v = fallback;
    if (KyKwdValuetoLong(name, node, &v) != 0) return fallback;
    return v;
}

// A few windows of each band the handle opens: the corners, the middle and
// one out of range, then pixel runs at the same places.
void read_image_windows(ODLTREE image)
{
    const long lines = kwd_long(image, "LINES", 1);
    const long samples = kwd_long(image, "LINE_SAMPLES", 1);
    const long bands = kwd_long(image, "BANDS", 1);
    for (int band = 1; band <= 2 && band <= (bands > 1 ? bands : 1); ++band) {
        KY_OBJECT h = KyOpenImage(image, band);
        if (!h) continue;
        const long L = lines < 1 ? 1 : lines;
        const long N = samples < 1 ? 1 : samples;
        const long windows[][4] = {
            {1, 1, 1, 1},
            {1, L, 1, N},
            {L, L, N, N},
            {(L + 1) / 2, L, 1, (N + 1) / 2},
            {1, L + 1, 1, N},  // past the end: refused
            {2, 1, 1, 1},      // reversed: refused
        };
        for (const auto& w : windows) {
            // Whole windows of huge images would only measure the allocator.
            if ((w[1] - w[0] + 1) > 4096 || (w[3] - w[2] + 1) > 4096) continue;
            take(KyReadPartialImage(h, w[0], w[1], w[2], w[3]));
        }
        const long pixels[][2] = {{1, 1}, {L, N}, {(L + 1) / 2, (N + 1) / 2}, {L + 1, 1}};
        for (const auto& p : pixels) {
            int n = KyReadImagePixels(h, p[0], p[1]);
            fuzz::check(n >= 0);
        }
        KyCloseImage(h);
    }
}

void read_object(ODLTREE node)
{
    take(KyReadObject(node));
    switch (KyGetObjectClass(node)) {
    case KY_IMAGE:
        take(KyReadImage(node, 2));
        take(KyReadSpectrumFromImage(node, 1, 1));
        read_image_windows(node);  // last: the handle normalises the node in place
        break;
    case KY_QUBE:
        take(KyReadImageFromQube(node, 2));
        take(KyReadSpectrumFromQube(node, 1, 1, 1));
        take(KyReadSpectrumFromQube(node, 2, 3, 1));
        break;
    case KY_TABLE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_PALETTE:
    case KY_GAZETTEER: {
        ODLTREE columns[2] = {node->first_child, nullptr};
        int n = 0;
        if (columns[0]) {
            n = 1;
            if (columns[0]->right_sibling) columns[n++] = columns[0]->right_sibling;
        }
        const long rows = kwd_long(node, "ROWS", 1);
        take(KyReadSubTable(node, 1, rows < 1 ? 1 : (rows > 2 ? 2 : rows), columns, n));
        take(KyReadSubTable(node, rows, rows, columns, n));
        take(KyReadSubTable(node, 1, rows + 1, columns, n));  // past the end: refused
        break;
    }
    case KY_HISTOGRAM:
        take(KyReadHistogram(node));
        break;
    case KY_ARRAY:
        take(KyReadArray(node));
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    fuzz::quiet();
    const uint8_t* sep = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t label_size = sep ? size_t(sep - data) : size;
    const Scratch scratch;
    const std::string label_path = scratch.label();
    if (!fuzz::write_file(label_path, data, label_size)) return 0;
    if (!fuzz::write_file(scratch.data(), sep ? sep + 1 : data, sep ? size - label_size - 1 : 0)) return 0;

    ODLTREE root = KyParseLabelFile(const_cast<char*>(label_path.c_str()), nullptr, 0, 1);
    if (!root) return 0;
    int count = 0;
    for (ODLTREE node = root->first_child; node && count < kMaxObjects; node = node->right_sibling, ++count)
        read_object(node);
    OdlFreeTree(root);
    return 0;
}
