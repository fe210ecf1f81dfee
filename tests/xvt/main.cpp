// Test program entry: the Qt application exists once for every test, and
// the toolkit runs in test mode (scripted modals, virtual clock).
#include <gtest/gtest.h>

#include "xvt_test_hooks.h"

// fontconfig, under Qt's font database, keeps a few allocations for the whole
// process.  They are not ours to free; every other leak still fails the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  xvtq::init(&argc, argv);
  // A modal without a scripted answer fails the running test with its text.
  xvtq::set_failure_handler([](const std::string& what) { ADD_FAILURE() << what; });
  return RUN_ALL_TESTS();
}
