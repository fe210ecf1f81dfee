// Fixture of the qube tests: qube products generated in each storage order,
// with sample suffixes and back-planes, attached or detached, opened as the
// user opens them.
#ifndef QUORVEL_TESTS_QUBE_FIXTURE_H
#define QUORVEL_TESTS_QUBE_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "qube_state.h"
#include "tables.h"

// Stored core value of (sample, line, band); back-plane k value of
// (sample, line).
inline int core_value(int s, int l, int b) { return s + 10 * l + 100 * b; }
inline int32_t plane_value(int k, int s, int l) { return 1000 * k + s + 10 * l; }

struct QubeSpec {
    int order = QUBE_BSQ;  // qube_storage_order
    int samples = 4, lines = 3, bands = 5;
    int sample_suffix = 1;  // suffix items after each core row (BSQ, BIL)
    int planes = 2;         // back-planes
    bool detached = false;
    std::string extra;      // more keywords inside the QUBE object
    std::string outside;    // keywords at the label's root
    std::string band_bin = " BAND_BIN_CENTER = (0.5, 0.6, 0.7, 0.8, 0.9)\r\n BAND_BIN_UNIT = MICROMETER\r\n";
};

inline void put16(std::string* s, int v)
{
    s->push_back(char((v >> 8) & 0xFF));
    s->push_back(char(v & 0xFF));
}
inline void put32(std::string* s, int32_t v)
{
    for (int sh = 24; sh >= 0; sh -= 8)
        s->push_back(char((uint32_t(v) >> sh) & 0xFF));
}

// The qube's bytes, written axis by axis as the storage order lays them.
inline std::string qube_data(const QubeSpec& q)
{
    std::string d;
    const int N = q.samples, L = q.lines, B = q.bands;
    switch (q.order) {
    case QUBE_BSQ:
        for (int b = 1; b <= B; ++b)
            for (int l = 1; l <= L; ++l) {
                for (int s = 1; s <= N; ++s) put16(&d, core_value(s, l, b));
                for (int x = 0; x < q.sample_suffix; ++x) put32(&d, 7777);
            }
        for (int k = 1; k <= q.planes; ++k)
            for (int l = 1; l <= L; ++l)
                for (int s = 1; s <= N + q.sample_suffix; ++s) put32(&d, s <= N ? plane_value(k, s, l) : 0);
        break;
    case QUBE_BIL:
        for (int l = 1; l <= L; ++l) {
            for (int b = 1; b <= B; ++b) {
                for (int s = 1; s <= N; ++s) put16(&d, core_value(s, l, b));
                for (int x = 0; x < q.sample_suffix; ++x) put32(&d, 7777);
            }
            for (int k = 1; k <= q.planes; ++k)
                for (int s = 1; s <= N + q.sample_suffix; ++s) put32(&d, s <= N ? plane_value(k, s, l) : 0);
        }
        break;
    default:
        for (int l = 1; l <= L; ++l)
            for (int s = 1; s <= N; ++s) {
                for (int b = 1; b <= B; ++b) put16(&d, core_value(s, l, b));
                for (int k = 1; k <= q.planes; ++k) put32(&d, plane_value(k, s, l));
            }
        break;
    }
    return d;
}

inline std::string qube_label(const QubeSpec& q, const std::string& data_name, long file_records)
{
    std::string axes, items, suffix;
    const std::string N = std::to_string(q.samples), L = std::to_string(q.lines), B = std::to_string(q.bands);
    const std::string X = std::to_string(q.sample_suffix), P = std::to_string(q.planes);
    switch (q.order) {
    case QUBE_BSQ: axes = "(SAMPLE,LINE,BAND)", items = "(" + N + "," + L + "," + B + ")",
                   suffix = "(" + X + ",0," + P + ")"; break;
    case QUBE_BIL: axes = "(SAMPLE,BAND,LINE)", items = "(" + N + "," + B + "," + L + ")",
                   suffix = "(" + X + "," + P + ",0)"; break;
    default: axes = "(BAND,SAMPLE,LINE)", items = "(" + B + "," + N + "," + L + ")",
             suffix = "(" + P + ",0,0)"; break;
    }
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
                        "FILE_RECORDS = " + std::to_string(file_records) + "\r\n";
    label += q.detached ? "^QUBE = (\"" + data_name + "\", 1)\r\n" : "LABEL_RECORDS = 4\r\n^QUBE = 5\r\n";
    label += q.outside;
    label += "OBJECT = QUBE\r\n AXES = 3\r\n AXIS_NAME = " + axes + "\r\n CORE_ITEMS = " + items +
             "\r\n CORE_ITEM_BYTES = 2\r\n CORE_ITEM_TYPE = SUN_INTEGER\r\n SUFFIX_BYTES = 4\r\n"
             " SUFFIX_ITEMS = " + suffix + "\r\n";
    if (q.planes == 2)
        label += " BAND_SUFFIX_NAME = (LATITUDE, LONGITUDE)\r\n BAND_SUFFIX_UNIT = (DEGREE, DEGREE)\r\n"
                 " BAND_SUFFIX_ITEM_TYPE = (SUN_INTEGER, SUN_INTEGER)\r\n BAND_SUFFIX_ITEM_BYTES = (4, 4)\r\n";
    label += q.extra;
    label += " GROUP = BAND_BIN\r\n" + q.band_bin + " END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
    return label;
}

class QubeTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        cmdline_fname.clear();
        // The spectrum view reads text; the next test's start-up saves the
        // profile it finds.
        ql_restore_profile();
        LabelWindowsTest::TearDown();
    }

    // Writes the product (and its data file when detached); the path to open.
    std::string write_qube(const std::string& name, const QubeSpec& q)
    {
        std::string data = qube_data(q);
        data.resize((data.size() + 511) / 512 * 512, '\0');
        const long data_records = long(data.size() / 512);
        if (q.detached) {
            write(name + ".qub", data);
            return write(name + ".lbl", qube_label(q, name + ".qub", data_records));
        }
        std::string label = qube_label(q, "", data_records + 4);
        EXPECT_LE(label.size(), 2048u);
        label.resize(2048, ' ');
        return write(name + ".qub", label + data);
    }

    // Opens a product as the user would; the band image window, or none.
    WINDOW open(const std::string& p)
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    static WINDOW control_centre() { return xvtq::find_window(QL_DLG_QUBE); }
    static Qstate* state() { return reinterpret_cast<Qstate*>(xvt_vobj_get_data(control_centre())); }
    // The focus coming back to the control centre's Go To band field, as
    // after a box is answered: a control event, at which a control centre
    // left without a view closes.
    static void focus_into_go_to()
    {
        const WINDOW dlg = control_centre();
        EVENT e{};
        e.type = E_CONTROL;
        e.v.ctl.id = 12;
        e.v.ctl.ci.type = WC_EDIT;
        e.v.ctl.ci.win = xvt_win_get_ctl(dlg, 12);
        e.v.ctl.ci.v.edit.focus_change = TRUE;
        e.v.ctl.ci.v.edit.active = TRUE;
        xvtq::send(dlg, e);
        xvtq::pump();
    }

    // The stored 16-bit values of the band image a window shows.
    static std::vector<int> band_values(WINDOW w)
    {
        std::vector<int> out;
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        if (!g || !g->lstate || !g->lstate->oop)
            return out;
        const int16_t* p = static_cast<const int16_t*>(static_cast<const void*>(g->lstate->oop->data_ptr));
        for (long i = 0; i < g->lstate->oop->size / 2; ++i)
            out.push_back(p[i]);
        return out;
    }

    // Checks that the first `lines` lines of a table show column `col`
    // whole.  A column is its width in average characters plus one as a
    // gap, and its text is cut where the gap begins; drawn in a column far
    // wider than any of them, the texts' ink must end before that point.
    // The columns after `col` then lie past the table's viewport.
    static void expect_column_whole(WINDOW table, size_t col, int lines)
    {
        std::vector<int> widths = xvtq::table_widths(table);
        ASSERT_GT(widths.size(), col);
        const xvtq::TableGeometry g = xvtq::table_geometry(table);
        ASSERT_GT(g.column_left.size(), col + 1);
        const int left = g.column_left[col];
        const int average = (g.column_left[col + 1] - left) / (widths[col] + 1);
        const int cut = left + widths[col] * average;
        widths[col] = 60;
        table_widths(table, int(widths.size()), widths.data(), 0);
        xvtq::pump();
        const xvtq::Capture cap = xvtq::table_grab(table);
        for (int line = 0; line < lines; ++line) {
            int right = -1;
            for (int y = g.heading_height + line * g.line_height; y < g.heading_height + (line + 1) * g.line_height;
                 ++y)
                for (int x = left; x < cap.width; ++x)
                    if (cap.at(x, y) != cap.at(cap.width - 1, y))
                        right = std::max(right, x);
            EXPECT_GT(right, left) << table_get_line(table, line);
            EXPECT_LT(right, cut) << table_get_line(table, line);
        }
    }

    // "band of bands", "line of lines", "sample of samples".
    static std::vector<std::string> counts(WINDOW dlg)
    {
        return {xvtq::text(dlg, 13), xvtq::text(dlg, 14), xvtq::text(dlg, 15)};
    }
};

#endif
