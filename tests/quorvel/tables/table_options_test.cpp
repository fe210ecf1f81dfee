// The Time Parser and Integers as Hex options of a table window's menu:
// they exclude each other and their check marks follow.  The corpus
// index table opens in the table window 106, which enables both items.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "menu_ops.h"
#include "table_fixture.h"
#include "table_rows.h"
#include "tables.h"

namespace {

class TableOptionsTest : public TableShellTest {
protected:
    void TearDown() override
    {
        timeparse = hexparse = 0;
        TableShellTest::TearDown();
    }
};

TEST_F(TableOptionsTest, TimeAndHexExcludeEachOther)
{
    const std::string label =
        std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/isisminer/pdstablereader/index.lbl";
    WINDOW w = open(label, QL_WIN_TABLE);
    ASSERT_NE(w, NULL_WIN);

    EXPECT_TRUE(xvtq::menu_enabled(w, 1032));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1057));
    xvtq::menu(w, 1032);
    EXPECT_EQ(timeparse, 1);
    EXPECT_TRUE(xvtq::menu_checked(w, 1032));
    menu2_ints_as_hex(w);
    EXPECT_EQ(hexparse, 1);
    EXPECT_EQ(timeparse, 0);
    EXPECT_TRUE(xvtq::menu_checked(w, 1057));
    EXPECT_FALSE(xvtq::menu_checked(w, 1032));
    menu2_time_parser(w);
    EXPECT_EQ(hexparse, 0);
    EXPECT_FALSE(xvtq::menu_checked(w, 1057));
    menu2_time_parser(w);
    EXPECT_EQ(timeparse, 0);
    EXPECT_FALSE(xvtq::menu_checked(w, 1032));
}

}  // namespace
