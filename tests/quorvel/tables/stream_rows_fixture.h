// What the tests of a table's rows share: a table of three columns (a row
// number, a real, a word), the rows each reader shows of it -- the
// library's read, the display window's pages, the summary, the plot and
// the index window -- and the spreadsheets' counterparts.
#ifndef QUORVEL_TESTS_STREAM_ROWS_FIXTURE_H
#define QUORVEL_TESTS_STREAM_ROWS_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ky_keywords.h"
#include "ky_table.h"
#include "table_fixture.h"
#include "table_plot.h"
#include "tables.h"


// The three columns of a table (a row number, a real, a word) and the rows
// its label declares.
struct Names {
    const char *n, *v, *w;
    long rows;
};
inline constexpr Names kNVW{"N", "V", "W", 4};

// A row as a reader shows it.
struct Row {
    long n;
    double v;
    std::string w;
    bool operator==(const Row& o) const { return n == o.n && std::fabs(v - o.v) < 1e-9 && w == o.w; }
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) { return os << "{" << r.n << ", " << r.v << ", " << r.w << "}"; }

// N (bytes 1-2), V (4-8), W (10-14) in a row of `row_bytes` (16 counts a
// CR LF).
inline std::string label(const char* cls, long row_bytes = 16)
{
    return std::string("PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^") + cls + " = \"T.TAB\"\nOBJECT = " + cls +
           "\n INTERCHANGE_FORMAT = ASCII\n ROWS = 4\n COLUMNS = 3\n ROW_BYTES = " +
           std::to_string(row_bytes) + "\n"
           " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 2\n"
           " END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = V\n  DATA_TYPE = ASCII_REAL\n  START_BYTE = 4\n  BYTES = 5\n"
           " END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = W\n  DATA_TYPE = CHARACTER\n  START_BYTE = 10\n  BYTES = 5\n"
           " END_OBJECT = COLUMN\nEND_OBJECT = " +
           cls + "\nEND\n";
}

inline const std::string L1 = " 1  0.75 ALPHA", L2 = " 2  1.25 BRAVO", L3 = " 3  1.75 CHARL", L4 = " 4  2.25 DELTA";
inline const std::string CRLF = "\r\n";
inline const std::vector<Row> kAll = {{1, 0.75, "ALPHA"}, {2, 1.25, "BRAVO"}, {3, 1.75, "CHARL"}, {4, 2.25, "DELTA"}};

inline std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A field's number; -1 where the field holds none (a row read from the
// wrong bytes).
inline long integer(const std::string& s)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    return end == s.c_str() ? -1 : v;
}
inline double real(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? -1 : v;
}

inline bool has(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

// Messages handed to the label library's hook.
inline std::vector<std::string> g_said;
inline void capture(int, const char*, const char* text) { g_said.push_back(text ? text : ""); }

// The library's read of the whole table: the rows it delivered (a row left
// out stays blank), each field where the read's own label puts it.
inline std::vector<Row> library_rows(OBJDESC* root, const Names& names = kNVW)
{
    std::vector<Row> rows;
    KY_OBJECT o = KyReadTable(root->first_child);
    EXPECT_NE(o, nullptr);
    if (!o)
        return rows;
    long row_bytes = 0;
    KyKwdValuetoLong("ROW_BYTES", o->odltree, &row_bytes);
    auto field = [&](const char* name, long r) {
        ODLTREE c = OdlFindObjDesc(o->odltree, nullptr, "NAME", const_cast<char*>(name), 1, ODL_SCOPE_CHILDREN);
        long start = 0, bytes = 0;
        EXPECT_NE(c, nullptr) << name;
        if (!c || KyKwdValuetoLong("START_BYTE", c, &start) != 0 || KyKwdValuetoLong("BYTES", c, &bytes) != 0)
            return std::string();
        return trim(std::string(o->data_ptr + r * row_bytes + start - 1, size_t(bytes)));
    };
    for (long r = 0; r < names.rows; ++r)
        if (!field(names.n, r).empty())
            rows.push_back({integer(field(names.n, r)), real(field(names.v, r)), field(names.w, r)});
    KyDeleteObject(o);
    return rows;
}

// The display window's pages of the three columns, row by row.
// The rows of the three columns' texts as shown, N, V and W side by side.
inline std::vector<Row> zip_rows(const std::vector<std::string>& n, const std::vector<std::string>& v,
                                 const std::vector<std::string>& w)
{
    EXPECT_EQ(n.size(), v.size());
    EXPECT_EQ(n.size(), w.size());
    std::vector<Row> rows;
    for (size_t r = 0; r < n.size() && r < v.size() && r < w.size(); ++r)
        rows.push_back({integer(n[r]), real(v[r]), w[r]});
    return rows;
}

inline std::vector<Row> display_rows(const TableProduct& p)
{
    TABLE_INFO* t = p.tables;
    const std::vector<std::string> n = p.page(t, TableProduct::column(t, 0), nullptr, cv_view{});
    const std::vector<std::string> v = p.page(t, TableProduct::column(t, 1), nullptr, cv_view{});
    const std::vector<std::string> w = p.page(t, TableProduct::column(t, 2), nullptr, cv_view{});
    return zip_rows(n, v, w);
}

// The plot of N against V over the label's rows: the points it takes.
inline std::vector<Row> plot_rows(const TableProduct& p, std::vector<std::string>* said, const Names& names = kNVW)
{
    Pstate* s = plot_state_new();
    s->lp = KyCopyTree(p.root, 0);
    s->op = OdlFindObjDesc(s->lp, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    plot_copy_text(s->label_file, sizeof s->label_file, p.label_path.c_str());
    plot_axis_name(s->x_axis, sizeof s->x_axis, names.n);
    plot_axis_name(s->y_axis, sizeof s->y_axis, names.v);
    s->x_col_no = 1;
    s->y_col_no = 2;
    s->start_row_num = 1;
    s->end_row_num = names.rows;
    said->push_back(plot_size_warning(s));
    std::vector<Row> rows;
    KY_OBJECT x = nullptr, y = nullptr;
    if (read_the_data(s, &x, &y)) {
        const long count = s->end_row_num - s->start_row_num + 1;
        s->x_data = static_cast<double*>(std::calloc(size_t(count), sizeof(double)));
        s->y_data = static_cast<double*>(std::calloc(size_t(count), sizeof(double)));
        EXPECT_EQ(scale_data(s, x, y, s->x_data, s->y_data), 0);
        for (long r = 0; r < count; ++r)
            rows.push_back({std::lround(s->x_data[r] + s->real_x_min), s->y_data[r] + s->real_y_min, ""});
    }
    KyDeleteObject(x);
    KyDeleteObject(y);
    plot_state_free(s);
    return rows;
}

// A product each reader opens: the table's label (L.LBL, with its data
// when they are attached), an index table's label on the same data
// (I.LBL), and the data files beside them.
struct Shape {
    std::string name;
    std::string t_label, i_label;                            // label texts (TABLE and INDEX_TABLE)
    std::vector<std::pair<std::string, std::string>> files;  // data files beside them
    Names names;
    std::vector<Row> rows;  // every reader's rows; none when every reader refuses
    std::string said;       // what every reader says ("" nothing)
};

class StreamRowsTest : public TableShellTest {
protected:
    void SetUp() override
    {
        TableShellTest::SetUp();
        saved_hook_ = OdlSetMessageHook(capture);
        saved_profile_ = Ky_profile;
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
    }
    void TearDown() override
    {
        OdlSetMessageHook(saved_hook_);
        Ky_profile = saved_profile_;
        TableShellTest::TearDown();
    }
    // The index window's lines, as the table control shows them.
    std::vector<Row> index_rows(const std::string& label_path, std::vector<std::string>* said)
    {
        WINDOW w = open_next(label_path, QL_WIN_TABLE);
        EXPECT_NE(w, NULL_WIN);
        std::vector<Row> rows;
        if (w == NULL_WIN)
            return rows;
        WINDOW table = xvtcm_get_ctl_window(w, 1);
        for (long i = 0; i < xvtq::table_line_count(table); ++i) {
            const char* text = table_get_line(table, int(i));
            std::vector<std::string> f;
            std::string line = text ? text : "";
            for (size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
                f.push_back(line.substr(at, tab - at));
            EXPECT_EQ(f.size(), 4u) << line;
            if (f.size() == 4)
                rows.push_back({integer(f[1]), real(f[2]), trim(f[3])});
        }
        *said = xvtq::texts(xvtq::Modal::Warning);
        xvt_vobj_destroy(w);
        xvtq::pump();
        return rows;
    }
    // Every reader of the shape's table -- the library's read, the display
    // window's page and its size warnings, the summary, the plot -- and
    // the index window on I.LBL: the same rows, or the same refusal, and
    // what the shape says.
    void expect_every_reader(const Shape& c)
    {
        const std::string dir = test_dir("stream_start");
        std::filesystem::create_directories(dir);
        for (const auto& [name, bytes] : c.files) {
            if (name == "FIFO")
                ASSERT_EQ(mkfifo((dir + "/FIFO").c_str(), 0600), 0);
            else
                TableProduct::write(dir + "/" + name, bytes);
        }
        TableProduct::write(dir + "/I.LBL", c.i_label);
        TableProduct p(dir, c.t_label, "", "");
        ASSERT_NE(p.tables, nullptr);
        const std::string said = c.said;
        const bool refused = c.rows.empty();

        const OdlMessageHook viewer_hook = OdlSetMessageHook(capture);
        g_said.clear();
        KY_OBJECT o = KyReadTable(p.root->first_child);
        EXPECT_EQ(o != nullptr, !refused) << "the library's read";
        g_said.push_back(error_string);  // a warning the library keeps unprinted
        KyDeleteObject(o);
        if (!refused) {
            EXPECT_EQ(library_rows(p.root, c.names), c.rows) << "the library's read";
        }
        EXPECT_TRUE(said.empty() || has(g_said, said)) << "the library's read";

        TABLE_INFO* t = p.tables;
        cv_page page;
        const std::vector<std::string> n = p.page(t, TableProduct::column(t, 0), nullptr, cv_view{}, &page);
        if (!refused) {
            EXPECT_EQ(display_rows(p), c.rows) << "the display window";
        } else {
            EXPECT_EQ(n, std::vector<std::string>{}) << "the display window";
        }
        std::vector<std::string> shown = cv_table_size_warnings(p.fv, t, true);
        for (const cv_message& m : page.messages)
            shown.push_back(m.text);
        EXPECT_TRUE(said.empty() ? cv_table_size_warnings(p.fv, t, true).empty() : has(shown, said))
            << "the display window";

        cv_summary summary;
        cv_summarize(p.fv, t, TableProduct::column(t, 1), nullptr, cv_view{}, &summary);
        EXPECT_EQ(summary.values_counted, long(c.rows.size())) << "the summary";
        std::vector<std::string> summary_said;
        for (const cv_message& m : summary.messages)
            summary_said.push_back(m.text);
        // (The summary repeats what the window says only of a refusal.)
        EXPECT_TRUE(!refused || said.empty() || has(summary_said, said)) << "the summary";

        g_said.clear();
        std::vector<std::string> plot_said;
        std::vector<Row> plotted = plot_rows(p, &plot_said, c.names);
        for (size_t r = 0; r < plotted.size() && r < c.rows.size(); ++r)
            plotted[r].w = c.rows[r].w;  // the plot draws N against V only
        EXPECT_EQ(plotted, c.rows) << "the plot";
        for (const std::string& m : g_said)
            plot_said.push_back(m);
        EXPECT_TRUE(said.empty() || has(plot_said, said)) << "the plot";

        OdlSetMessageHook(viewer_hook);
        if (!refused) {
            std::vector<std::string> index_said;
            EXPECT_EQ(index_rows(dir + "/I.LBL", &index_said), c.rows) << "the index window";
            EXPECT_TRUE(said.empty() || has(index_said, said)) << "the index window";
        } else {
            EXPECT_EQ(open_next(dir + "/I.LBL", QL_WIN_TABLE), NULL_WIN) << "the index window";
            EXPECT_TRUE(has(xvtq::texts(xvtq::Modal::Error), said)) << "the index window";
        }
    }
    OdlMessageHook saved_hook_ = nullptr;
    ky_profile saved_profile_{};
};


inline std::string slurp(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            bytes.append(block, n);
        std::fclose(f);
    }
    return bytes;
}

// The eight rows the filed products hold.
inline std::vector<Row> eight_rows()
{
    const char* words[] = {"ALPHA", "BRAVO", "CHARL", "DELTA", "ECHO", "FOXTR", "GOLF", "HOTEL"};
    std::vector<Row> rows;
    for (long n = 1; n <= 8; ++n)
        rows.push_back({n, 0.25 + 0.5 * double(n), words[n - 1]});
    return rows;
}

// A SPREADSHEET of `rows` rows of the fields N, V and W, its rows where
// `pointer` places them.
inline std::string sheet_label(long rows, long row_bytes = 20, const std::string& pointer = "\"S.CSV\"")
{
    return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^SPREADSHEET = " + pointer +
           "\nOBJECT = SPREADSHEET\n"
           " INTERCHANGE_FORMAT = ASCII\n ROWS = " +
           std::to_string(rows) + "\n ROW_BYTES = " + std::to_string(row_bytes) +
           "\n FIELDS = 3\n FIELD_DELIMITER = \"COMMA\"\n"
           " OBJECT = FIELD\n  NAME = N\n  FIELD_NUMBER = 1\n  DATA_TYPE = ASCII_INTEGER\n  BYTES = 2\n"
           " END_OBJECT = FIELD\n"
           " OBJECT = FIELD\n  NAME = V\n  FIELD_NUMBER = 2\n  DATA_TYPE = ASCII_REAL\n  BYTES = 5\n"
           " END_OBJECT = FIELD\n"
           " OBJECT = FIELD\n  NAME = W\n  FIELD_NUMBER = 3\n  DATA_TYPE = CHARACTER\n  BYTES = 7\n"
           " END_OBJECT = FIELD\n"
           "END_OBJECT = SPREADSHEET\nEND\n";
}

// A SPREADSHEET of `rows` rows of the fields N, W (CHARACTER 9) and V
// (ASCII_REAL 5), split by the delimiter named `delimiter`.
inline std::string sheet_nwv_label(const std::string& delimiter, long rows)
{
    return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^SPREADSHEET = \"S.CSV\"\n"
           "OBJECT = SPREADSHEET\n INTERCHANGE_FORMAT = ASCII\n ROWS = " +
           std::to_string(rows) + "\n ROW_BYTES = 24\n FIELDS = 3\n FIELD_DELIMITER = \"" + delimiter +
           "\"\n"
           " OBJECT = FIELD\n  NAME = N\n  FIELD_NUMBER = 1\n  DATA_TYPE = ASCII_INTEGER\n  BYTES = 2\n"
           " END_OBJECT = FIELD\n"
           " OBJECT = FIELD\n  NAME = W\n  FIELD_NUMBER = 2\n  DATA_TYPE = CHARACTER\n  BYTES = 9\n"
           " END_OBJECT = FIELD\n"
           " OBJECT = FIELD\n  NAME = V\n  FIELD_NUMBER = 3\n  DATA_TYPE = ASCII_REAL\n  BYTES = 5\n"
           " END_OBJECT = FIELD\n"
           "END_OBJECT = SPREADSHEET\nEND\n";
}

// Field `field` (from 0) of every row of the page from `offset` on.
inline std::vector<std::string> sheet_page(const TableProduct& p, long field, long offset)
{
    cv_view v;
    v.current_column = field + 1;
    v.column_offset = field;
    v.row_offset = offset;
    return p.page(p.tables, TableProduct::column(p.tables, int(field)), nullptr, v);
}

inline std::vector<Row> sheet_rows(const TableProduct& p, long offset)
{
    const std::vector<std::string> n = sheet_page(p, 0, offset), v = sheet_page(p, 1, offset),
                                   w = sheet_page(p, 2, offset);
    return zip_rows(n, v, w);
}

inline void expect_sheet_rows(const TableProduct& p, long declared, const std::vector<Row>& rows, const std::string& said)
{
    const long left_out = declared - long(rows.size());
    for (long offset : {0L, 2L}) {
        SCOPED_TRACE(offset);
        const std::vector<Row> from(rows.begin() + std::min<long>(offset, long(rows.size())), rows.end());
        EXPECT_EQ(sheet_rows(p, offset), from) << "the display window";

        // The summary covers the table's rows, whatever page is shown.
        cv_view v;
        v.current_column = 2;
        v.column_offset = 1;
        v.row_offset = offset;
        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, v, &summary);
        EXPECT_EQ(summary.rows_read, long(rows.size())) << "the summary";
        EXPECT_EQ(summary.values_counted, long(rows.size())) << "the summary";
        ASSERT_FALSE(summary.lines.empty());
        EXPECT_EQ(summary.lines[0], "     Minimum:             7.500000e-01") << "the summary";
        std::vector<std::string> summary_said;
        for (const cv_message& m : summary.messages)
            summary_said.push_back(m.text);
        EXPECT_EQ(has(summary_said, "The summary is of the rows the data file holds"), left_out > 0)
            << "the summary";
        if (left_out > 0) {
            EXPECT_TRUE(has(summary_said, said)) << "the summary";
        }
    }
    const std::vector<std::string> warnings = cv_table_size_warnings(p.fv, p.tables, true);
    if (!said.empty()) {
        EXPECT_TRUE(has(warnings, said)) << "the display window";
    }
    EXPECT_EQ(has(warnings, "rows from byte 1."), left_out > 0) << "the display window";
    if (said.empty() && left_out == 0) {
        EXPECT_EQ(warnings, std::vector<std::string>{}) << "the display window";
    }
}


// label(cls, row_bytes) with another record type and pointer.
inline std::string label_with(const char* cls, const std::string& record_type, const std::string& pointer,
                              long row_bytes = 16)
{
    std::string text = label(cls, row_bytes);
    auto swap = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    swap("RECORD_TYPE = STREAM", "RECORD_TYPE = " + record_type);
    swap("\"T.TAB\"", pointer);
    return text;
}

#endif
