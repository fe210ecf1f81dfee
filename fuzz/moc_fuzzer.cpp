// Fuzz target for the MOC fragment-file decoder: the input is a whole
// fragment file (label, then fragments of any compression: raw, predictive,
// transform), decoded into a product.  Every input must end in a result, not
// a crash, and a product the decoder calls made must hold at least its
// label records.  Input and output live in a private directory of the run
// (mkdtemp), removed at exit; nothing is written anywhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "moc_integration.h"
#include "tagrove3.h"

namespace {

constexpr size_t kMaxInput = 1 << 17;

void silent(int, const char*, const char*) {}

std::string& private_dir()
{
    static std::string dir;
    return dir;
}

void remove_private_dir()
{
    std::error_code ec;
    if (!private_dir().empty())
        std::filesystem::remove_all(private_dir(), ec);
}

// Made once per process; empty when it cannot be made.
const std::string& work_dir()
{
    if (private_dir().empty()) {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/quorvel-moc-fuzz-XXXXXX";
        if (mkdtemp(pattern.data())) {
            private_dir() = pattern;
            std::atexit(remove_private_dir);
        }
        OdlSetMessageHook(silent);
        // Keeps each input's work small; the limit's own checks still run.
        moc_max_image_bytes = int64_t(1) << 22;
    }
    return private_dir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string& dir = work_dir();
    if (dir.empty())
        return 0;
    std::string in = dir + "/in.IMQ", out = dir + "/in.tmp";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::remove(out.c_str());

    const int rc = read_moc(in.data(), out.data(), size % 2 ? 1 : 0);
    if (!moc_result_failed(rc)) {
        struct stat st{};
        if (stat(out.c_str(), &st) != 0 || st.st_size < 2048)
            __builtin_trap();
    }
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}
