// The computing half of a qube pixel's spectrum: the spectrum table read
// from generated qubes, the values parsed back, the spectrogram's numbers,
// the spectrum data text and the back-plane values.
#include "qube_spectrum.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ky_keywords.h"
#include "qube_keys.h"
#include "qube_state.h"
#include "shell_fixture.h"
#include "spectrum_qube_fixture.h"
#include "tagrove3.h"

using namespace std::string_literals;

namespace {

std::string tmp_path(const char* tag)
{
    return std::string(QUORVEL_TEST_TMP) + "/qs_" + tag + "_" + std::to_string(getpid()) + ".qub";
}

ODLTREE qube_node(ODLTREE root)
{
    return root ? OdlFindObjDesc(root, "QUBE", nullptr, nullptr, 0, 0) : nullptr;
}

std::vector<std::string> rows_of(KY_OBJECT t, long slot)
{
    std::vector<std::string> rows;
    const char* d = static_cast<const char*>(t->data_ptr);
    for (long at = 0; at + slot <= t->size; at += slot)
        rows.emplace_back(d + at, strnlen(d + at, size_t(slot)));
    return rows;
}

// Binary destination formats in the profile while a test reads, as a band
// view leaves them; restored afterwards.
struct BinaryProfile {
    ky_profile saved = Ky_profile;
    BinaryProfile()
    {
        Ky_profile.dst_format_for_ASCII_src = KY_BINARY_INTERCHANGE_FORMAT;
        Ky_profile.dst_format_for_binary_src = KY_BINARY_INTERCHANGE_FORMAT;
    }
    ~BinaryProfile() { Ky_profile = saved; }
};

}  // namespace

// One pixel's spectrum in every storage order, with suffixes around the
// core, read while the profile asks for binary values: the rows hold the
// physical values as text and the profile is as it was.
TEST(QubeSpectrumTable, RowsInEveryStorageOrder)
{
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        SpectrumQubeSpec spec;
        spec.order = order;
        spec.sample_suffix = 1;
        spec.line_suffix = 1;
        spec.backplanes = 2;
        SpectrumQube qube(tmp_path("orders"), spec);
        ODLTREE root = OdlParseLabelFile(qube.path().c_str(), nullptr, 0, 1);
        ASSERT_NE(qube_node(root), nullptr);
        const double mult[5] = {1, 1, 2, 1, 1}, base[5] = {0, 0, 1, 0, 0.5};
        BinaryProfile binary;
        std::string error;
        KY_OBJECT t = qs_read_spectrum_table(qube_node(root), 2, 3, 5, mult, base, nullptr, nullptr, "Q.QUB", &error);
        ASSERT_NE(t, nullptr) << error;
        EXPECT_EQ(Ky_profile.dst_format_for_binary_src, KY_BINARY_INTERCHANGE_FORMAT);
        EXPECT_EQ(Ky_profile.dst_format_for_ASCII_src, KY_BINARY_INTERCHANGE_FORMAT);
        EXPECT_EQ(rows_of(t, QS_INT_SLOT),
                  (std::vector<std::string>{"   321", "   322", "   647", "   324", "   325.5"}));
        long row_bytes = 0, bytes = 0;
        char* type = nullptr;
        char* name = nullptr;
        ODLTREE column = t->odltree->first_child;
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(KyKwdValuetoLong("ROW_BYTES", t->odltree, &row_bytes), 0);
        EXPECT_EQ(KyKwdValuetoLong("BYTES", column, &bytes), 0);
        EXPECT_EQ(KyKwdValuetoStr("DATA_TYPE", column, &type), 0);
        EXPECT_EQ(KyKwdValuetoStr("NAME", column, &name), 0);
        EXPECT_EQ(row_bytes, QS_INT_SLOT);
        EXPECT_EQ(bytes, QS_INT_SLOT);
        EXPECT_STREQ(type, "CHARACTER");
        EXPECT_NE(std::strstr(name, "BAND   CORE VALUE"), nullptr);
        KyDeleteObject(t);
        OdlFreeTree(root);
    }
}

// A real core: small values keep their exponent in the 19-character row, and
// values outside the valid range show stored and bracketed.
TEST(QubeSpectrumTable, RealRowsKeepTheirExponent)
{
    SpectrumQubeSpec spec;
    spec.real = true;
    spec.bands = 3;
    spec.core = [](int, int, int b) { return b == 1 ? 1.2345678e-7 : b == 2 ? -1099511627776.0 : 1.5; };
    spec.extra_qube_keywords = "  CORE_VALID_MAXIMUM = 1.0\r\n";
    SpectrumQube qube(tmp_path("real"), spec);
    ODLTREE root = OdlParseLabelFile(qube.path().c_str(), nullptr, 0, 1);
    std::string error;
    KY_OBJECT t = qs_read_spectrum_table(qube_node(root), 1, 1, 3, nullptr, nullptr, nullptr, "1.0", "Q", &error);
    ASSERT_NE(t, nullptr) << error;
    const std::vector<std::string> rows = rows_of(t, QS_REAL_SLOT);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(std::strtod(rows[0].c_str(), nullptr) / 1.2345678e-7, 1.0, 1e-6) << rows[0];
    EXPECT_NEAR(std::strtod(rows[1].c_str(), nullptr) / -1099511627776.0, 1.0, 1e-6) << rows[1];
    EXPECT_EQ(rows[2], "  [1.5]");
    double values[3];
    bool stopped = false;
    EXPECT_EQ(qs_parse_spectrum(static_cast<const char*>(t->data_ptr), t->size, 3, values, &stopped), 3);
    EXPECT_FALSE(stopped);
    EXPECT_NEAR(values[0] / 1.2345678e-7, 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(values[2], 1.5);
    KyDeleteObject(t);
    OdlFreeTree(root);
}

// The library's report of a refused read belongs to the running viewer's
// action, so this runs inside one.
class QubeSpectrumReportTest : public ShellTest {};

TEST_F(QubeSpectrumReportTest, BadRequestsReportAndReturnNull)
{
    start();
    xvtq::auto_dismiss_messages(true);
    SpectrumQubeSpec spec;
    SpectrumQube qube(tmp_path("bad"), spec);
    ODLTREE root = OdlParseLabelFile(qube.path().c_str(), nullptr, 0, 1);
    std::string error;
    EXPECT_EQ(qs_read_spectrum_table(qube_node(root), 99, 1, 5, nullptr, nullptr, nullptr, nullptr, "Q", &error),
              nullptr);
    EXPECT_EQ(error, "Unable to extract spectrum from QUBE");
    ql_show_library_reports();
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error).size(), 1u);
    OdlFreeTree(root);
}

// Rows keep what matters of a value within their width: real values as
// many digits as fit beside their exponent.
TEST(QubeSpectrumSlots, TextsFitTheirRows)
{
    struct Case {
        double stored;
        bool real;
        double mult, base;
        bool has_min;
        double min;
        const char* text;
    } cases[] = {
        {7, false, 2, 1, false, 0, "   15"},
        {-11, false, 2, 1, true, -10, "   [-11]"},
        {123456789, false, 1, 0, false, 0, "   1.2346e+08"},
        {0.1, true, 1, 0, false, 0, "   0.1"},
        {1.0 / 3.0, true, 1, 0, false, 0, "   0.33333333333333"},
        {-1.0 / 3.0 * 1e-100, true, 1, 0, false, 0, "   -3.33333333e-101"},
        {2.5e-8, true, 1, 0, false, 0, "   2.5e-08"},
        {-1.0 / 3.0 * 1e-100, true, 1, 0, true, 0, "  [-3.3333333e-101]"},
    };
    for (const Case& c : cases) {
        const std::string text =
            qube_spectrum_slot(c.real, c.stored, c.mult, c.base, c.min, 1e37, c.has_min, false);
        EXPECT_LE(text.size(), size_t(c.real ? QS_REAL_SLOT : QS_INT_SLOT)) << text;
        EXPECT_EQ(text, c.text);
    }
}

// The table's text never fills more values than there are bands, however
// long it is; text that is not a number stops the parse.
TEST(QubeSpectrumParse, BoundedByTheBandCount)
{
    const std::string text = "   1\0\0   [2]   3   4   5   6   7   8"s;
    std::vector<double> out(3);
    bool stopped = true;
    EXPECT_EQ(qs_parse_spectrum(text.data(), long(text.size()), 3, out.data(), &stopped), 3);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3}));
    const std::string bad = "  1.5  x  2";
    EXPECT_EQ(qs_parse_spectrum(bad.data(), long(bad.size()), 3, out.data(), &stopped), 1);
    EXPECT_TRUE(stopped);
}

TEST(Spectrogram, BandValuesAndNormalisation)
{
    const double small[3] = {-0.001, 0.002, 0.0005};
    qs_band_values v = qs_compute_band_values(3, small, nullptr, nullptr, -1e37, 1e37, true);
    EXPECT_EQ(v.norm_factor, 14745150);
    EXPECT_EQ(v.maxval_s, 29490);
    const double large[2] = {100000, -5.5};
    v = qs_compute_band_values(2, large, nullptr, nullptr, -1e37, 1e37, true);
    EXPECT_EQ(v.norm_factor, 1);
    EXPECT_EQ(v.value_s, (std::vector<long>{100000, -5}));
    const double zeros[2] = {0, 0};
    v = qs_compute_band_values(2, zeros, nullptr, nullptr, -1e37, 1e37, true);
    EXPECT_EQ(v.norm_factor, 1);
    // Flags by the valid range; descaling undoes multiplier and base, and a
    // multiplier of 0 leaves the value less its base instead of dividing.
    const double spectrum[4] = {-5, 11, 21, 500};
    const double base[4] = {1, 1, 1, 1}, mult[4] = {2, 2, 0, 2};
    v = qs_compute_band_values(4, spectrum, base, mult, 0, 100, false);
    EXPECT_EQ(v.flag, (std::vector<char>{0, 1, 1, 2}));
    EXPECT_EQ(v.shown, (std::vector<double>{-5, 5, 20, 500}));
    for (double s : v.shown)
        EXPECT_TRUE(std::isfinite(s));
}

TEST(Spectrogram, LimitsScalesAndPositions)
{
    struct {
        long min, max, tmin, tmax;
    } limits[] = {{200, 1000, 190, 1050}, {-20, 5, -21, 6}, {0, 0, -1, 1}, {0, 100, -5, 105}, {-40, 0, -42, 2}};
    for (const auto& c : limits) {
        long lo = 0, hi = 0;
        qs_trunc_limits(c.min, c.max, &lo, &hi);
        EXPECT_EQ(lo, c.tmin) << c.min << " " << c.max;
        EXPECT_EQ(hi, c.tmax) << c.min << " " << c.max;
    }
    EXPECT_DOUBLE_EQ(qs_user_scale(0), 1.0);
    EXPECT_NEAR(qs_user_scale(16000), 1000.0, 1e-9);
    EXPECT_NEAR(qs_user_scale(-32000), 1e-6, 1e-18);
    EXPECT_EQ(qs_scale_for(75), 1);
    EXPECT_EQ(qs_scale_for(76), 2);
    EXPECT_EQ(qs_scale_for(29490), 394);
    EXPECT_EQ(qs_refit_scale({29490, -100, 50}, -200, 100), 2);

    double axis = 0;
    bool by_number = false;
    const double centres[3] = {1.0, 2.0, 4.0};
    EXPECT_EQ(qs_band_positions(3, centres, &axis, &by_number), (std::vector<int>{63, 126, 253}));
    EXPECT_FALSE(by_number);
    EXPECT_DOUBLE_EQ(axis, 4.0);
    // Centres that cannot place the bands (all 0, or none above 0) spread
    // them by band number instead of dividing by zero.
    const double zero[3] = {0, 0, 0}, negative[3] = {-3, -2, -1};
    for (const double* c : {zero, negative}) {
        EXPECT_EQ(qs_band_positions(3, c, &axis, &by_number), (std::vector<int>{84, 168, 253}));
        EXPECT_TRUE(by_number);
        EXPECT_DOUBLE_EQ(axis, 3.0);
    }
    // A negative centre among positive ones stays on the plot.
    const double mixed[2] = {-1.0, 2.0};
    EXPECT_EQ(qs_band_positions(2, mixed, &axis, &by_number), (std::vector<int>{0, 253}));
    EXPECT_DOUBLE_EQ(qs_decade(0.0), 1.0);
    EXPECT_DOUBLE_EQ(qs_decade(-5.0), 1.0);
    EXPECT_NEAR(qs_decade(4321.0), 4.321, 1e-12);
}

TEST(SpectrumDataText, SpecialValuesAndUnits)
{
    const double vals[7] = {0, -32767, 32767, 1e37, 1e37, 1e37, 1e37};
    const cv_detail::NoDataMarks sv = qube_special_marks(vals, "MSB_INTEGER", 2);
    EXPECT_EQ(qs_data_value_text(32767, sv, "W"), "Data Value: CORE_HIGH_INSTR_SATURATION");
    EXPECT_EQ(qs_data_value_text(0, sv, "W"), "Data Value: CORE_NULL");
    EXPECT_EQ(qs_data_value_text(12.5, sv, "\"W/m^2\""), "Data Value: 12.5  W/m^2 ");
    EXPECT_EQ(qs_data_value_text(-3, sv, ""), "Data Value: -3 ");
}

// A core value is a special value only as the core holds it: a 4-byte
// integer near CORE_NULL is data, a 4-byte real core's special value
// written in decimal matches the single-precision real it stands for and
// not the real next to it; slots left empty (1e37) or given no number (9e36)
// match nothing.  The spectrogram leaves out what the read-out names.
TEST(QubeSpecialValues, MatchedAsTheCoreHoldsThem)
{
    const double lrs = -3.40282265e38;  // CORE_LOW_REPR_SATURATION as a label writes it
    const float lrs_single = float(lrs);
    const struct {
        const char* what;
        const char* type;
        long bytes;
        double special, v;
        int index;
    } rows[] = {
        {"4-byte integer, the special value", "SUN_INTEGER", 4, -2147483648.0, -2147483648.0, 3},
        {"4-byte integer near it", "SUN_INTEGER", 4, -2147483648.0, -2147483600.0, -1},
        {"2-byte integer", "SUN_INTEGER", 2, -32768, -32768, 3},
        {"4-byte real, decimal special value", "IEEE_REAL", 4, lrs, double(lrs_single), 3},
        {"4-byte real next to it", "PC_REAL", 4, lrs, double(std::nextafter(lrs_single, 0.0f)), -1},
        {"8-byte real near the special value", "IEEE_REAL", 8, 1e-30, 1.000001e-30, -1},
        {"8-byte real, the special value", "IEEE_REAL", 8, 1e-30, 1e-30, 3},
        {"a slot given no number", "IEEE_REAL", 8, 9e36, 9e36, -1},
        {"an empty slot", "SUN_INTEGER", 4, 1e37, 1e37, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        double vals[7] = {1e37, 1e37, 1e37, 1e37, 1e37, 1e37, 1e37};
        vals[3] = r.special;
        const cv_detail::NoDataMarks marks = qube_special_marks(vals, r.type, r.bytes);
        EXPECT_EQ(qs_special_index(r.v, &marks), r.index);
        const double spectrum[2] = {r.v, 5.0};
        const qs_band_values b = qs_compute_band_values(2, spectrum, nullptr, nullptr, -1e38, 1e38, true, &marks);
        EXPECT_EQ(b.left_out, r.index >= 0 ? 1 : 0);
    }
}

// The back-planes of generated qubes in every order, read at their offsets
// and shown by their descriptions: plain, scaled, NULL and out of range.
TEST(Backplanes, ValuesReadFromGeneratedQubes)
{
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        SpectrumQubeSpec spec;
        spec.order = order;
        spec.sample_suffix = 2;
        spec.line_suffix = 1;
        spec.backplanes = 3;
        spec.plane = [](int s, int l, int k) { return k == 2 ? -1.0f : float(10 * (k + 1) + s + l / 4.0); };
        SpectrumQube qube(tmp_path("planes"), spec);
        Qstate q{};
        q.last_sample = 4, q.last_line = 3, q.last_band = 5, q.core_item_bytes = 2, q.suffix_bytes = 4;
        q.last_bottomplane = 2, q.last_sideplane = 1, q.last_backplane = 3, q.qube_offset = qube.qube_offset();
        q.storage_order = order;
        auto at = [&q](int s, int l) {
            std::vector<long long> offsets;
            for (int k = 1; k <= 3; ++k)
                offsets.push_back(qube_backplane_item_offset(&q, s, l, k));
            return offsets;
        };
        const double null = -1.0, vmax = 14.0;
        std::vector<qs_plane> planes(3);
        planes[0].name = "LATITUDE";
        planes[0].unit = "DEGREE";
        planes[0].type = "IEEE_REAL";
        planes[1].name = "SCALED";
        planes[1].type = "IEEE_REAL";
        planes[1].mult = 2;
        planes[1].base = 1;
        planes[2].type = "IEEE_REAL";
        planes[2].null = &null;
        std::vector<qs_backplane_row> rows;
        std::string error;
        ASSERT_TRUE(qs_read_backplanes(qube.path(), at(3, 2), 4, planes, &rows, &error)) << error;
        EXPECT_TRUE(error.empty()) << error;
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].name, "LATITUDE");
        EXPECT_EQ(rows[0].unit, "DEGREE");
        EXPECT_DOUBLE_EQ(std::strtod(rows[0].value.c_str(), nullptr), 13.5);
        EXPECT_EQ(rows[1].value, "48");  // (20 + 3 + 0.5) x 2 + 1
        EXPECT_EQ(rows[1].unit, "");
        EXPECT_EQ(rows[2].value, "NULL");
        planes[0].vmax = &vmax;
        planes[0].vmin = nullptr;
        ASSERT_TRUE(qs_read_backplanes(qube.path(), at(4, 3), 4, planes, &rows, &error));
        EXPECT_EQ(rows[0].value, "[14.75]");  // above its valid maximum: unscaled, in brackets
    }
}

// A product cropped inside its back-planes: the planes the file holds keep
// their values, a plane whose item the file ends before (wholly or partway)
// is marked, and neither is an error.
TEST(Backplanes, PlanesPastTheEndOfTheFileAreMarked)
{
    SpectrumQubeSpec spec;
    SpectrumQube qube(tmp_path("cut"), spec);
    const long long size = static_cast<long long>(std::filesystem::file_size(qube.path()));
    std::vector<qs_plane> planes(3);
    for (qs_plane& p : planes)
        p.type = "IEEE_REAL";
    planes[2].name = "LAST";
    std::vector<qs_backplane_row> rows;
    std::string error;
    ASSERT_TRUE(qs_read_backplanes(qube.path(), {0, size - 2, 1LL << 40}, 4, planes, &rows, &error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].past_end);
    EXPECT_NE(rows[0].value, qs_past_end_text);
    for (size_t k : {1u, 2u}) {
        EXPECT_TRUE(rows[k].past_end) << k;
        EXPECT_EQ(rows[k].value, qs_past_end_text) << k;
    }
    EXPECT_EQ(rows[2].name, "LAST");
}

TEST(Backplanes, ErrorsAreReported)
{
    std::vector<qs_plane> planes(1);
    planes[0].type = "IEEE_REAL";
    std::vector<qs_backplane_row> rows;
    std::string error;
    EXPECT_FALSE(qs_read_backplanes("/nonexistent/q.qub", {0}, 4, planes, &rows, &error));
    EXPECT_EQ(error, "Couldn't open QUBE to view backplanes");
    // No regular file (a directory here; a FIFO would wait for a writer):
    // refused at the open, never read.
    const std::string dir = tmp_path("planes_dir");
    std::filesystem::create_directories(dir);
    error.clear();
    EXPECT_FALSE(qs_read_backplanes(dir, {0}, 4, planes, &rows, &error));
    EXPECT_EQ(error, "Couldn't open QUBE to view backplanes");
    std::filesystem::remove(dir);
    // A place outside the qube.
    SpectrumQube qube(tmp_path("outside"), SpectrumQubeSpec{});
    error.clear();
    EXPECT_FALSE(qs_read_backplanes(qube.path(), {-1}, 4, planes, &rows, &error));
    EXPECT_EQ(error, "Couldn't find data in QUBE");
}
