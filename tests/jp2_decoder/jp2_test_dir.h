// jp2_test_dir.h - the scratch directory of one JPEG 2000 test.
#ifndef JP2_TEST_DIR_H
#define JP2_TEST_DIR_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace jp2test {

// A fresh directory QUORVEL_TEST_TMP/<group>/<running test's suite and name>:
// tests run side by side, and tests of two suites may share a name.
inline std::filesystem::path scratch_dir(const char* group)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(QUORVEL_TEST_TMP) / group /
                                      (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file's bytes ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace jp2test

#endif
