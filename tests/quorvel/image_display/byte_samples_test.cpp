// 8-bit samples are taken as the same numbers on every path.  An image's
// bytes are 0..255 whatever sign its SAMPLE_TYPE gives them (real products
// label unsigned bytes LSB_INTEGER or SUN_INTEGER), and a no-data constant
// the label writes in that signed type names its byte; a qube's core of
// signed bytes is signed, as CORE_ITEM_TYPE, its special values and its
// spectra say.  For each product: the object access library's reads, the
// display's greys, the no-data value left out, the read-out over every
// pixel and, for a qube, the spectrum of a pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colour_composite_fixture.h"
#include "qube_state.h"
#include "spectrum_rows.h"
#include "table_window.h"
#include "tables.h"
#include "tagrove3.h"

namespace {

// One line of five samples, the same bytes in every band: the no-data
// byte 0x80 first, then -127, -1, 0 and 127 as signed bytes.
const std::string kBytes = {char(0x80), char(0x81), char(0xFF), char(0x00), char(0x7F)};
constexpr int kSamples = 5, kMarker = 0, kClicked = 2;  // 0-based: the marker and the byte 0xFF

enum Product { IMAGE, COMPOSITE, QUBE };

struct ByteCase {
    Product product;
    const char* type;      // SAMPLE_TYPE, or CORE_ITEM_TYPE of a qube
    const char* constant;  // MISSING_CONSTANT, or CORE_NULL of a qube, naming the byte 0x80
    bool is_signed;        // the bytes are taken as signed
};

const ByteCase kCases[] = {
    {IMAGE, "MSB_INTEGER", "-128", false},
    {IMAGE, "LSB_INTEGER", "128", false},
    {IMAGE, "SUN_INTEGER", "16#80#", false},
    {IMAGE, "UNSIGNED_INTEGER", "128", false},
    {COMPOSITE, "LSB_INTEGER", "-128", false},
    {COMPOSITE, "UNSIGNED_INTEGER", "128", false},
    {QUBE, "MSB_INTEGER", "-128", true},
    {QUBE, "LSB_INTEGER", "-128", true},
    {QUBE, "VAX_INTEGER", "16#80#", true},
    {QUBE, "INTEGER", "-128", true},
    {QUBE, "UNSIGNED_INTEGER", "128", false},
};

int value_of(unsigned char byte, bool is_signed) { return is_signed ? int(int8_t(byte)) : int(byte); }

// The numbers an object the library delivered holds, taken as the type
// its own tree gives them (SAMPLE_TYPE of an image, DATA_TYPE of a
// spectrum's column).
std::vector<int> delivered(KY_OBJECT o)
{
    std::vector<int> out;
    if (!o || !o->odltree)
        return out;
    KEYWORD* type = OdlFindKwd(o->odltree, "SAMPLE_TYPE", nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!type)
        type = OdlFindKwd(o->odltree, "DATA_TYPE", nullptr, 1, ODL_SCOPE_SUBTREE);
    const bool is_signed = type && QlImageMarks::kind_of(type->value) == QlImageMarks::SIGNED;
    for (long i = 0; i < o->size; ++i)
        out.push_back(value_of(static_cast<unsigned char>(o->data_ptr[i]), is_signed));
    return out;
}

class ByteSamplesTest : public ColourCompositeTest {
protected:
    void TearDown() override
    {
        // A qube's spectrum is read as text; the next test starts from the
        // profile it finds.
        ql_restore_profile();
        ColourCompositeTest::TearDown();
    }

    std::string write_product(const std::string& leaf, const ByteCase& c)
    {
        if (c.product != QUBE)
            return product(leaf, 1, kSamples, 8, c.type, kBytes + kBytes + kBytes,
                           std::string(" MISSING_CONSTANT = ") + c.constant + "\r\n", c.product == IMAGE ? 1 : 3);
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
                            "FILE_RECORDS = 5\r\nLABEL_RECORDS = 4\r\n^QUBE = 5\r\nOBJECT = QUBE\r\n AXES = 3\r\n"
                            " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (5,1,2)\r\n CORE_ITEM_BYTES = 1\r\n"
                            " CORE_ITEM_TYPE = " + std::string(c.type) + "\r\n SUFFIX_BYTES = 4\r\n"
                            " SUFFIX_ITEMS = (0,0,0)\r\n CORE_NULL = " + c.constant + "\r\n GROUP = BAND_BIN\r\n"
                            "  BAND_BIN_CENTER = (1.0, 1.5)\r\n  BAND_BIN_UNIT = MICROMETER\r\n END_GROUP = BAND_BIN\r\n"
                            "END_OBJECT = QUBE\r\nEND\r\n";
        label.resize(2048, ' ');
        std::string data = kBytes + kBytes;
        data.resize(512, '\0');
        return write(leaf, label + data);
    }

    // The library's own reads of the product's samples.
    static void expect_library_reads(const std::string& path, const ByteCase& c, const std::vector<int>& values)
    {
        ODLTREE root = OdlParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1);
        ASSERT_NE(root, nullptr);
        ODLTREE node = OdlFindObjDesc(root, c.product == QUBE ? "QUBE" : "IMAGE", nullptr, nullptr, 0, 0);
        ASSERT_NE(node, nullptr);
        const std::vector<int> clicked(c.product == QUBE ? 2 : 3, values[kClicked]);
        if (c.product == QUBE) {
            KY_OBJECT band = KyReadImageFromQube(node, 2);
            EXPECT_EQ(delivered(band), values) << "KyReadImageFromQube";
            KyDeleteObject(band);
            KY_OBJECT spectrum = KyReadSpectrumFromQube(node, 1, kClicked + 1, 1);
            EXPECT_EQ(delivered(spectrum), clicked) << "KyReadSpectrumFromQube";
            KyDeleteObject(spectrum);
        } else {
            if (c.product == IMAGE) {
                KY_OBJECT whole = KyReadImage(node, 1);
                EXPECT_EQ(delivered(whole), values) << "KyReadImage";
                KyDeleteObject(whole);
            } else {
                KY_OBJECT spectrum = KyReadSpectrumFromImage(node, 1, kClicked + 1);
                EXPECT_EQ(delivered(spectrum), clicked) << "KyReadSpectrumFromImage";
                KyDeleteObject(spectrum);
            }
            KY_OBJECT handle = KyOpenImage(node, c.product == IMAGE ? 1 : 2);
            KY_OBJECT window = handle ? KyReadPartialImage(handle, 1, 1, 1, kSamples) : nullptr;
            EXPECT_EQ(delivered(window), values) << "KyReadPartialImage";
            KyDeleteObject(window);
            KyCloseImage(handle);
        }
        OdlFreeTree(root);
    }

    static std::string readout_of(WINDOW w) { return title_of(bundle_of(w)->istate->pixdisp); }


    static void close_all()
    {
        if (const WINDOW dlg = xvtq::find_window(QL_DLG_QUBE))
            xvtq::close(dlg);
        for (long id : {long(QL_WIN_IMAGE_RID), kWindow, long(QL_WIN_TABLE)})
            for (WINDOW v : xvtq::windows_of(id))
                xvtq::close(v);
        xvtq::pump();
    }
};

TEST_F(ByteSamplesTest, EveryPathTakesTheBytesAsTheSameNumbers)
{
    int n = 0;
    for (const ByteCase& c : kCases) {
        SCOPED_TRACE(std::string(c.product == IMAGE ? "IMAGE " : c.product == QUBE ? "QUBE " : "composite ") +
                     c.type + " with " + c.constant);
        std::vector<int> values, greys;
        for (unsigned char b : kBytes)
            values.push_back(value_of(b, c.is_signed));
        // Signed bytes from black at -128 to white at 127, unsigned ones as
        // they are; the no-data byte black.
        for (int v : values)
            greys.push_back(c.is_signed ? v + 128 : v);
        greys[kMarker] = 0;

        const std::string path = write_product("bytes" + std::to_string(n++) + (c.product == QUBE ? ".qub" : ".img"), c);
        expect_library_reads(path, c, values);

        xvtq::clear_log();
        const WINDOW w = c.product == COMPOSITE ? open_composite(path, 1, 2, 3) : open(path);
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        std::vector<int> shown;
        if (c.product == COMPOSITE) {
            for (uint64_t word : words(w))
                shown.push_back(int(word & 0xFF));
        } else {
            for (unsigned char p : pixels(w))
                shown.push_back(p);
            EXPECT_EQ(bundle_of(w)->istate->marked_pixels, 1);
        }
        EXPECT_EQ(shown, greys);

        // The read-out over each pixel: the value the display took, the
        // no-data byte named as such.
        const int m = bundle_of(w)->tstate ? std::max<int>(1, bundle_of(w)->tstate->magnification) : 1;
        const char* name = c.product == QUBE ? "CORE_NULL" : "MISSING_CONSTANT";
        for (int s = 0; s < kSamples; ++s) {
            ASSERT_TRUE(xvtq::mouse(w, s == 0 ? E_MOUSE_DOWN : E_MOUSE_MOVE, s * m, 0));
            xvtq::pump();
            const std::string v = std::to_string(values[size_t(s)]);
            const std::string dn = c.product == COMPOSITE ? "(" + v + ", " + v + ", " + v + ")"
                                   : s == kMarker        ? v + " (" + name + ")"
                                                         : v;
            EXPECT_NE(readout_of(w).find("DN: " + dn + "  DIS"), std::string::npos) << readout_of(w);
        }

        if (c.product == QUBE) {
            // A click on a pixel opens its spectrum: both bands' values as
            // the read-out gave them.
            ASSERT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, kClicked * m, 0));
            xvtq::pump();
            const std::string row = "   " + std::to_string(values[kClicked]);
            EXPECT_EQ(spectrum_rows(), std::vector<std::string>(2, row));
        }
        close_all();
    }
}

}  // namespace
