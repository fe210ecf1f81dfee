// The corpus index table flattened, set up and read as the table control
// shows it, and its rows leading to the products they name on a generated
// volume tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "table_flattening.h"
#include "table_rows.h"

namespace fs = std::filesystem;

namespace {

// Corpus directory holding the index label and its table; both are copied into a fresh volume so
// that product paths resolve against that volume.
const std::string kIndexDir = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/isisminer/pdstablereader";

// Reads the whole file in binary so the bytes match what the table reader sees; an unopened file
// yields an empty string.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    // A minimal PDS3 label, enough for the file to exist where an index row points.
    std::ofstream(p) << "PDS_VERSION_ID = PDS3\nEND\n";
}

TEST(IndexTable, CorpusRowOpensTheProductItNames)
{
    // A volume: the index under INDEX/, the product under the row's path.
    const fs::path vol = std::string(QUORVEL_TEST_TMP) + "/index_vol_" + std::to_string(getpid());
    fs::create_directories(vol / "INDEX");
    fs::copy_file(kIndexDir + "/index.lbl", vol / "INDEX/index.lbl", fs::copy_options::overwrite_existing);
    fs::copy_file(kIndexDir + "/index.tab", vol / "INDEX/index.tab", fs::copy_options::overwrite_existing);
    touch(vol / "data/2014239T061435_2014241T045214/v1787814151_1.qub");

    const std::string label = (vol / "INDEX/index.lbl").string();
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    flat_table flat;
    ASSERT_TRUE(table_flat_columns(root, &flat));
    // The 61 columns, plus two extra items for each of six three-item columns and one for the
    // two-item column: 61 + 12 + 1 = 74.
    EXPECT_EQ(flat.columns.size(), 74u);  // 61 columns, six of three items and one of two

    col_info first{};
    column_setup setup;
    ASSERT_EQ(column_odds_ends(flat, 0, (int)flat.columns.size(), false, true, 1087 * 7 - 1, &first, &setup), 1)
        << (setup.messages.empty() ? "" : setup.messages.back().text);
    // Field numbers skip the leading row number: FILE_NAME (fn 0) is the first field after it and
    // PATH_NAME (pn 1) the second, as the headings show.
    EXPECT_EQ(setup.index.type, 2);
    EXPECT_EQ(setup.index.fn, 0);
    EXPECT_EQ(setup.index.pn, 1);
    EXPECT_EQ(setup.headings.substr(0, 20), "FILE_NAME\tPATH_NAME\t");

    const std::string rows = slurp(vol / "INDEX/index.tab");
    std::vector<cv_message> m;
    // 1087 is the row stride; rows are numbered from 1, so this formats the table's first row.
    const std::string line = table_row_text(&first, reinterpret_cast<const unsigned char*>(rows.data()), 1087, 1,
                                            false, &m, nullptr);
    // "1\t" is 2 characters; the 17-character name, padded with blanks to 25, plus its tab makes
    // 26.
    EXPECT_EQ(line.substr(0, 2 + 26), "1\tv1787814151_1.qub        \t");
    EXPECT_NE(line.find("\t2014-08-27T06:03:02.045\t"), std::string::npos);

    m.clear();
    // The label sits under INDEX/, yet the product resolves from the volume root, and a found
    // product leaves no message.
    const std::string product =
        index_product_path(label, line, setup.index.type, setup.index.pn, setup.index.fn, setup.index.fsn, &m);
    EXPECT_EQ(product, (vol / "data/2014239T061435_2014241T045214/v1787814151_1.qub").lexically_normal().string());
    EXPECT_TRUE(m.empty());

    free_col_list(&first);
    OdlFreeTree(root);
    fs::remove_all(vol);
}

TEST(IndexTable, PathsResolveUnderTheVolumeOnly)
{
    // The process id keeps concurrent runs in separate directories.
    const fs::path vol = std::string(QUORVEL_TEST_TMP) + "/index_paths_" + std::to_string(getpid());
    touch(vol / "index/index.lbl");
    touch(vol / "data/x/prod.lbl");
    touch(vol / "secret.lbl");
    const std::string index = (vol / "index/index.lbl").string();
    struct {
        std::string line;
        int type;
        std::string expected;  // relative to vol; empty: refused
    } cases[] = {
        {"1\tDATA\\X\\\tPROD.LBL\t", 2, "data/x/prod.lbl"},       // DOS separators, upper case
        {"7\t  DATA/X/PROD.LBL  \t", 1, "data/x/prod.lbl"},       // one specification field
        {"1\t../\tsecret.lbl\t", 2, ""},                         // climbing out
        {"1\tdata/../..\tsecret.lbl\t", 2, ""},
        {"1\tdata/x/\t\t", 2, ""},                                // no file name
        {"1\tdata/x/\tnone.lbl\t", 2, ""},                        // not on the volume
    };
    for (auto& c : cases) {
        std::vector<cv_message> m;
        // With pn 0 and fn 1, the path is the field after the row number and the name the one
        // after that; type 1 takes the whole specification from one field, blanks trimmed.
        const std::string got = index_product_path(index, c.line, c.type, 0, 1, 0, &m);
        if (c.expected.empty()) {
            EXPECT_EQ(got, "") << c.line;
            // Each refused row yields an empty path and exactly one message.
            EXPECT_EQ(m.size(), 1u) << c.line;
        } else {
            EXPECT_EQ(got, (vol / c.expected).lexically_normal().string()) << c.line;
        }
    }
    fs::remove_all(vol);
}

}  // namespace
