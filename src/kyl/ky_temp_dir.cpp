// The run's private temporary directory (see ky_temp_dir.h).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kyl.h"
#include "ky_temp_dir.h"

namespace {

std::string g_dir;

void remove_private_dir()
{
    if (g_dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    g_dir.clear();
}

}  // namespace

const char* KyPrivateTempDir(void)
{
    std::error_code ec;
    if (!g_dir.empty() && std::filesystem::is_directory(g_dir, ec)) return g_dir.c_str();
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') base = t;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/quorvel-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        KylReportError(KY_ERR_FILE, "KyPrivateTempDir: unable to make a temporary directory in %s: %s",
                       base.c_str(), std::strerror(errno));
        return nullptr;
    }
    static bool registered = false;
    if (!registered) {
        std::atexit(remove_private_dir);
        registered = true;
    }
    g_dir = pattern;
    return g_dir.c_str();
}

const char* KyPrivateTempDirIfMade(void)
{
    std::error_code ec;
    if (g_dir.empty() || !std::filesystem::is_directory(g_dir, ec)) return nullptr;
    return g_dir.c_str();
}
