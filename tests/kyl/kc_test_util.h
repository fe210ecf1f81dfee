// Scratch directories, whole-file reads and writes, and VMS variable-length
// records, for the kyl tests that put products on disk.
#ifndef KYL_TESTS_KC_TEST_UTIL_H
#define KYL_TESTS_KC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kc_test {

// A fresh (emptied) directory QUORVEL_TEST_TMP/<group>/<running test>/<name>:
// tests run side by side, and two that chose one name must not empty each
// other's products.
inline std::string scratch_dir(const std::string& name, const char* group = "kc")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(QUORVEL_TEST_TMP) / group;
    if (test != nullptr) dir = dir / (std::string(test->test_suite_name()) + "." + test->name());
    dir /= name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Writes the bytes to path, replacing the file; returns path, or "" if the
// file cannot be created.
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

// The whole file, or "" if it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
}

// One VMS variable-length record: little-endian length, data, pad when odd.
inline std::string vms_record(const std::string& data)
{
    std::string r;
    r += static_cast<char>(data.size() & 0xFF);
    r += static_cast<char>((data.size() >> 8) & 0xFF);
    r += data;
    if (data.size() % 2) r += '\0';
    return r;
}

// VMS variable-length records one after the other.
inline std::string vms(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& r : records) out += vms_record(r);
    return out;
}

}  // namespace kc_test

#endif
