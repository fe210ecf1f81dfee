// Fuzz target for the GIF reader: any byte string either builds a label tree
// or fails with a reported error, and every image the tree describes either
// decodes or fails cleanly, without a crash, hang, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

// Inputs above this size only slow the run; GIF structure is all in the
// first few kilobytes of any interesting case.
constexpr size_t kMaxInput = 1 << 20;
// Images larger than this are not decoded (a 65535 x 65535 descriptor would
// ask for 4 GB).
constexpr long kMaxPixels = 1L << 22;
// A file may describe thousands of tiny images; decoding a few of them
// covers the decoder.
constexpr int kMaxDecodes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    fuzz::quiet();
    static const std::string path = fuzz::scratch_path("gif", ".gif");
    if (!fuzz::write_file(path, data, size)) return 0;

    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    ODLTREE root = KylCreateODLTreeFromGif(f, const_cast<char*>(path.c_str()));
    std::fclose(f);
    if (root) {
        int decodes = 0;
        for (ODLTREE c = root->first_child; c && decodes < kMaxDecodes; c = c->right_sibling) {
            if (!OdlFindKwd(c, "ENCODING_TYPE", nullptr, 0, ODL_SCOPE_THIS_OBJECT)) continue;
            long lines = 0, samples = 0;
            if (KyKwdValuetoLong("LINES", c, &lines) || KyKwdValuetoLong("LINE_SAMPLES", c, &samples)) continue;
            if (lines < 1 || samples < 1 || lines * samples > kMaxPixels) continue;
            ++decodes;
            std::string pointer = std::string("^") + c->class_name;
            KEYWORD* k = OdlFindKwd(root, pointer.c_str(), nullptr, 0, ODL_SCOPE_THIS_OBJECT);
            if (!k || !k->value) continue;
            std::string v = k->value;  // ("file",N<BYTES>)
            size_t comma = v.rfind(',');
            if (comma == std::string::npos) continue;
            long offset = std::strtol(v.c_str() + comma + 1, nullptr, 10) - 1;
            KY_OBJECT image = KylReadImageFromGif(const_cast<char*>(path.c_str()), offset, lines, samples, c);
            if (image && image->size != lines * samples) __builtin_trap();
            KyDeleteObject(image);
        }
        OdlFreeTree(root);
    }
    std::remove(path.c_str());
    return 0;
}
