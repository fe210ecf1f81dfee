// Scratch files for the label loading, GIF and product fixture tests.
#ifndef KYL_TESTS_KC_TEST_UTIL_H
#define KYL_TESTS_KC_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kc_test {

// A fresh directory under QUORVEL_TEST_TMP for one test.
inline std::string scratch_dir(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(QUORVEL_TEST_TMP) / "kc" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::string write_file(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return write_file(path, bytes.data(), bytes.size());
}

inline std::string write_file(const std::string& path, const std::string& text)
{
    return write_file(path, text.data(), text.size());
}

}  // namespace kc_test

#endif
