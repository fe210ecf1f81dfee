// Test program entry: the Qt application exists once for every test, and
// the toolkit runs in test mode (scripted modals, virtual clock).
#include <gtest/gtest.h>

#include "jp2_decoder.h"
#include "xvt_test_hooks.h"

// fontconfig, under Qt's font database, keeps a few allocations for the
// whole process; they are not ours to free.  Every other leak still fails.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    xvtq::init(&argc, argv);
    // Built away from the viewer: the decode program is in the viewer's folder.
    jp2_set_decode_program_dir(QUORVEL_JP2_DECODE_DIR);
    // A modal without a scripted answer fails the running test with its text.
    xvtq::set_failure_handler([](const std::string& what) { ADD_FAILURE() << what; });
    return RUN_ALL_TESTS();
}
