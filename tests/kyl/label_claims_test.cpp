// Labels that claim far more data than their file holds (the inputs the
// object-read fuzzer builds): every reader refuses them with a message that
// names both sizes, before it allocates what the label claims.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"
#include "object_fixtures.h"

namespace {

using kc_test::Label;
using kc_test::Owned;

// A label L.LBL whose object `cls` (with these keywords) lies at byte 1 of
// D, a file of 16 bytes.
std::string write_product(const std::string& dir, const std::string& cls, const std::string& body)
{
    kc_test::write_file(dir + "/D", std::vector<uint8_t>(16, 1));
    return kc_test::write_file(dir + "/L.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^" + cls +
                                                   " = (\"D\", 1 <BYTES>)\nOBJECT = " + cls + "\n" + body +
                                                   "END_OBJECT = " + cls + "\nEND\n");
}

const std::string kColumn = " OBJECT = COLUMN\n  NAME = A\n  DATA_TYPE = MSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n"
                            " END_OBJECT = COLUMN\n";
const std::string kHugeImage =
    "LINES = 100000\nLINE_SAMPLES = 100000\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n";
const std::string kHugeQube = "AXES = 3\nAXIS_NAME = (SAMPLE,LINE,BAND)\nCORE_ITEMS = (100000,100000,2)\n"
                              "CORE_ITEM_BYTES = 2\nCORE_ITEM_TYPE = MSB_INTEGER\nSUFFIX_ITEMS = (0,0,0)\n";

KY_OBJECT read_sub_table(ODLTREE table)
{
    ODLTREE column = table->first_child;
    return KyReadSubTable(table, 1, 1000000000, &column, 1);
}

KY_OBJECT read_window(ODLTREE image)
{
    // The handle's line buffer is what the open allocates.
    KY_OBJECT h = KyOpenImage(image, 1);
    if (h) {
        KyCloseImage(h);
        ADD_FAILURE() << "the handle opened";
    }
    return nullptr;
}

KY_OBJECT read_whole_window(ODLTREE image)
{
    // Each line fits the slack, so the handle opens; the whole window does not.
    KY_OBJECT h = KyOpenImage(image, 1);
    if (!h) return nullptr;
    KY_OBJECT window = KyReadPartialImage(h, 1, 100000, 1, 100000);
    KyCloseImage(h);
    return window;
}

class LabelClaimsTest : public kc_test::PcProfileTest {};

TEST_F(LabelClaimsTest, ClaimsFarBeyondTheFileAreRefused)
{
    struct Case {
        const char* what;
        const char* cls;
        std::string body;
        std::function<KY_OBJECT(ODLTREE)> read;
        const char* claim;  // the claimed bytes the message names
    };
    const Case cases[] = {
        {"table of a billion rows", "TABLE", " ROWS = 1000000000\n ROW_BYTES = 8\n" + kColumn, KyReadTable,
         "KyReadTable: the label claims 8000000000 bytes from byte 0"},
        {"sub-table of a billion rows", "TABLE", " ROWS = 1000000000\n ROW_BYTES = 8\n" + kColumn, read_sub_table,
         "KyReadSubTable: the label claims 8000000000 bytes from byte 0"},
        {"histogram of a billion items", "HISTOGRAM", "ITEMS = 1000000000\nITEM_BYTES = 4\nDATA_TYPE = MSB_INTEGER\n",
         KyReadHistogram, "KyReadHistogram: the label claims 4000000000 bytes"},
        {"array of 10^10 elements", "ARRAY",
         "AXES = 2\nAXIS_ITEMS = (100000,100000)\nNAME = A\n OBJECT = ELEMENT\n  NAME = E\n"
         "  DATA_TYPE = MSB_INTEGER\n  BYTES = 2\n END_OBJECT = ELEMENT\n",
         KyReadArray, "KyReadArray: the label claims 20000000000 bytes"},
        {"image of 10^10 samples", "IMAGE", kHugeImage, [](ODLTREE n) { return KyReadImage(n, 1); },
         "KyReadImage: the label claims 10000000000 bytes from byte 0"},
        {"image line of 10^9 samples", "IMAGE",
         "LINES = 1\nLINE_SAMPLES = 1000000000\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n", read_window,
         "KyOpenImage: the label claims 1000000000 bytes from byte 0"},
        {"window of 10^10 samples", "IMAGE", kHugeImage, read_whole_window,
         "KyReadPartialImage: the label claims 10000000000 bytes from byte 0"},
        {"qube band of 10^10 items", "QUBE", kHugeQube, [](ODLTREE n) { return KyReadImageFromQube(n, 1); },
         "KyReadImageFromQube: the label claims 20000000000 bytes from byte 0"},
        {"qube spectrum of 10^9 bands", "QUBE",
         "AXES = 3\nAXIS_NAME = (BAND,SAMPLE,LINE)\nCORE_ITEMS = (1000000000,1,1)\nCORE_ITEM_BYTES = 2\n"
         "CORE_ITEM_TYPE = MSB_INTEGER\nSUFFIX_ITEMS = (0,0,0)\n",
         [](ODLTREE n) { return KyReadSpectrumFromQube(n, 1, 1, 1); },
         "KyReadSpectrumFromQube: the label claims 2000000000 bytes from byte 0"},
        // Coded images: what the data could decode to, not their size, bounds the claim.
        {"GIF of 65535 x 65535 pixels", "IMAGE",
         "LINES = 65535\nLINE_SAMPLES = 65535\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\nENCODING_TYPE = GIF\n",
         [](ODLTREE n) { return KyReadImage(n, 1); },
         "KyReadImage: the label claims 4294836225 pixels, more than the 16 bytes"},
        {"Clementine image of 10^10 pixels", "IMAGE", kHugeImage + "ENCODING_TYPE = CLEM-JPEG\n",
         [](ODLTREE n) { return KyReadImage(n, 1); },
         "KyReadImage: the label claims 10000000000 pixels, more than the 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_product(kc_test::scratch_dir("claims"), c.cls, c.body);
        Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(label.t, nullptr);
        ky_errno = 0;
        Owned o(c.read(label.t->first_child));
        EXPECT_EQ(o.o, nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_SIZE_MISMATCH);
        const std::string message = error_string;
        EXPECT_EQ(message.rfind(c.claim, 0), 0u) << message;
        EXPECT_TRUE(message.find("but the file holds 16 bytes from there.") != std::string::npos ||
                    message.find("can encode.") != std::string::npos)
            << message;
    }
}

// Reading by class goes through the same readers: the first object of each
// huge label above comes back NULL with the same refusal.
TEST_F(LabelClaimsTest, ReadObjectRefusesTheSameClaims)
{
    for (const auto& [cls, body] : std::vector<std::pair<std::string, std::string>>{
             {"TABLE", " ROWS = 1000000000\n ROW_BYTES = 8\n" + kColumn}, {"IMAGE", kHugeImage}, {"QUBE", kHugeQube}}) {
        SCOPED_TRACE(cls);
        const std::string path = write_product(kc_test::scratch_dir("claims_by_class"), cls, body);
        Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(label.t, nullptr);
        ky_errno = 0;
        Owned o(KyReadObject(label.t->first_child));
        EXPECT_EQ(o.o, nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_SIZE_MISMATCH) << error_string;
    }
}

// A pointer with a directory part to a file that is not there (the locator
// hands such names on as given): the readers allocate before they open the
// file, so a huge claim is refused on the missing file itself.
TEST_F(LabelClaimsTest, HugeClaimOnMissingFileIsRefused)
{
    for (const auto& [cls, body, read] : std::vector<std::tuple<std::string, std::string, KY_OBJECT (*)(ODLTREE)>>{
             {"TABLE", " ROWS = 1000000000\n ROW_BYTES = 8\n" + kColumn, KyReadTable},
             {"IMAGE", kHugeImage, [](ODLTREE n) { return KyReadImage(n, 1); }}}) {
        SCOPED_TRACE(cls);
        const std::string dir = kc_test::scratch_dir("claims_missing");
        const std::string path = kc_test::write_file(dir + "/L.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^" +
                                                                         cls + " = (\"SUB/NOFILE\", 1 <BYTES>)\nOBJECT = " +
                                                                         cls + "\n" + body + "END_OBJECT = " + cls +
                                                                         "\nEND\n");
        Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(label.t, nullptr);
        ky_errno = 0;
        Owned o(read(label.t->first_child));
        EXPECT_EQ(o.o, nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_FILE);
        EXPECT_NE(std::string(error_string).find("cannot be examined"), std::string::npos) << error_string;
    }
}

// A file that is short by less than the margin still reads: the rows that
// arrived, the rest zero, and the data-short warning.
TEST_F(LabelClaimsTest, ModestShortfallStillReads)
{
    const std::string path =
        write_product(kc_test::scratch_dir("claims_short"), "TABLE", " ROWS = 1000\n ROW_BYTES = 4\n" + kColumn);
    Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
    ASSERT_NE(label.t, nullptr);
    ky_errno = 0;
    Owned o(KyReadTable(label.t->first_child));
    ASSERT_NE(o.o, nullptr) << error_string;
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    ASSERT_EQ(o.o->size, 4000);
    EXPECT_EQ(o.o->data_ptr[0], 1);  // row 1 arrived (0x01010101 stays 0x01 bytes in any order)
    EXPECT_EQ(o.o->data_ptr[3999], 0);
}

}  // namespace
