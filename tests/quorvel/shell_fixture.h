// Starts the application in the toolkit's test mode, as `main` does, and
// ends it after each test.
#ifndef QUORVEL_TESTS_SHELL_FIXTURE_H
#define QUORVEL_TESTS_SHELL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ql_utils.h"
#include "xvt_test_hooks.h"

// A leak check of the sanitized build: the number of leaks found now, 0
// elsewhere.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
inline int leaks_now() { return __lsan_do_recoverable_leak_check ? __lsan_do_recoverable_leak_check() : 0; }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xvtq::reset();
        qlerrmjr = qlerrmnr = 0;
        qlerrid = 0;
        qlerrtime = 0;
        qlerrwin = NULL_WIN;
    }

    void TearDown() override
    {
        // Reports a test left outside any event are its own, not the next one's.
        ql_show_library_reports();
        if (xvtq::app_running())
            xvt_app_destroy();
        xvtq::reset();
        for (const auto& d : scratch_)
            std::filesystem::remove_all(d);
    }

    // Runs the start-up with these command-line arguments (after the
    // program name) and returns the task window.
    WINDOW start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), "quorvel");
        argv_store_ = args;
        argv_.clear();
        for (auto& a : argv_store_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
        XVT_CONFIG config{};
        ql_startup(int(args.size()), argv_.data(), &config);
        xvt_app_create(int(args.size()), argv_.data(), 0, task_eh, &config);
        xvtq::pump();
        return xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    }

    // A fresh empty directory, removed after the test.
    std::string scratch_dir()
    {
        std::filesystem::create_directories(QUORVEL_TEST_TMP);
        std::string pattern = std::string(QUORVEL_TEST_TMP) + "/shellXXXXXX";
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        scratch_.push_back(pattern);
        return pattern;
    }

    static EVENT command(MENU_TAG tag)
    {
        EVENT ev{};
        ev.type = E_COMMAND;
        ev.v.cmd.tag = tag;
        return ev;
    }

private:
    std::vector<std::string> argv_store_;
    std::vector<char*> argv_;
    std::vector<std::string> scratch_;
};

#endif
