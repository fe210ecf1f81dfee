// Small generated image and qube products for the image access tests: a
// detached label beside a data file in a scratch directory, numbers written
// in any PDS representation, and owners that free what the library returns.
#ifndef KYL_TESTS_IMAGE_FIXTURES_H
#define KYL_TESTS_IMAGE_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"
#include "object_fixtures.h"

namespace img_test {

using Bytes = std::vector<uint8_t>;

inline std::string scratch_dir(const std::string& name) { return kc_test::scratch_dir(name, "i2"); }

inline void write_file(const std::string& path, const void* data, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void write_file(const std::string& path, const Bytes& b) { write_file(path, b.data(), b.size()); }
inline void write_file(const std::string& path, const std::string& s) { write_file(path, s.data(), s.size()); }

// Appends `bytes` bytes of the integer v, most significant first or last.
inline void put_int(Bytes& out, int64_t v, int bytes, bool msb)
{
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < bytes; ++i) {
        int shift = msb ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(uint8_t(u >> shift));
    }
}

// Appends an IEEE real of 4 or 8 bytes, big-endian (IEEE_REAL) or
// little-endian (PC_REAL).
inline void put_real(Bytes& out, double v, int bytes, bool msb)
{
    uint64_t u = 0;
    if (bytes == 4) {
        float f = float(v);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        u = w;
    } else {
        std::memcpy(&u, &v, 8);
    }
    put_int(out, int64_t(u), bytes, msb);
}

// A parsed label owned by the test.
struct Label {
    ODLTREE root = nullptr;
    explicit Label(const std::string& path) { root = KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1); }
    ~Label() { OdlFreeTree(root); }
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    ODLTREE find(const char* cls) const { return OdlFindObjDesc(root, cls, nullptr, nullptr, 0, ODL_SCOPE_SUBTREE); }
};

// An object owned by the test.
using Object = kc_test::Owned;

struct Handle {
    KY_OBJECT h = nullptr;
    explicit Handle(KY_OBJECT obj) : h(obj) {}
    ~Handle() { KyCloseImage(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

inline std::string kwd(ODLTREE node, const char* name)
{
    char* v = nullptr;
    if (KyKwdValuetoStr(name, node, &v) != 0 || !v) return "(none)";
    return v;
}

inline long kwd_long(ODLTREE node, const char* name)
{
    long v = -1;
    if (KyKwdValuetoLong(name, node, &v) != 0) return -1;
    return v;
}

}  // namespace img_test

#endif
