// jp2_test_dir.h - what the JPEG 2000 tests share: the scratch directory
// of one test, a file's bytes, the processes a test started.
#ifndef JP2_TEST_DIR_H
#define JP2_TEST_DIR_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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

// The processes whose parent is `parent`, from /proc.
inline std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

}  // namespace jp2test

#endif
