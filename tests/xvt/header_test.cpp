// The public records keep the layout the application relies on.
#include <gtest/gtest.h>

#include "xvt.h"

TEST(XvtHeader, RecordSizesTheApplicationAllocates) {
  EXPECT_EQ(sizeof(DIRECTORY), 261u);
  EXPECT_EQ(sizeof(((FILE_SPEC*)nullptr)->name), 257u);
  EXPECT_EQ(sizeof(((FILE_SPEC*)nullptr)->type), 256u);
  EXPECT_EQ(XVT_ERRID_NO_MEMORY >> 20 & 15, 5u);
  EXPECT_EQ(XVT_ERRID_NO_MEMORY >> 16 & 15, 1u);
}
