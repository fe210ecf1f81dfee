// A SPREADSHEET row that holds fewer fields than the label's -- one left
// off its end, or lost inside a double quote that the line never closes --
// and an empty field.  The quote rule stands (a double quote opens and
// closes quotes wherever it stands); every reader of a SPREADSHEET (the
// display window's pages and the column summary: the library's reads, the
// plot and the index window take no SPREADSHEET) shows the same rows, the
// window says which row is short once beside its rows, and the summary
// leaves the missing values out and counts them.  An empty field, bare or
// quoted, is no value: no name, no number.
#include <algorithm>
#include <cmath>

#include "stream_rows_fixture.h"

namespace {

const struct {
    const char* name;
    char delimiter;
    const char* shown;  // the delimiter as the page shows it
} kDelimiters[] = {{"COMMA", ',', ","}, {"SEMICOLON", ';', ";"}, {"VERTICAL_BAR", '|', "|"}, {"TAB", '\t', "."}};

// `text` with every "," made the delimiter `d`.
std::string with(std::string text, const std::string& d)
{
    for (size_t at = 0; (at = text.find(',', at)) != std::string::npos; at += d.size())
        text.replace(at, 1, d);
    return text;
}

std::vector<std::string> summary_said(const cv_summary& s)
{
    std::vector<std::string> said;
    for (const cv_message& m : s.messages)
        said.push_back(m.text);
    return said;
}

struct Sheet {
    std::vector<std::string> w;  // W as each row shows it ("," the delimiter)
    std::vector<double> v;       // V of each row; NaN where the row lacks it
    std::vector<std::string> names;  // the summary's names of W, in its order
    std::string said;                // what the window says of the rows ("" nothing)
    std::vector<long> lacking_v;     // rows (from 1) left out of V's summary
};

// Every reader of the sheet whose rows are `data`: the page of each field,
// what the window says, and the summary of each field.
void expect_sheet(const TableProduct& p, const Sheet& want, const std::string& shown)
{
    const size_t rows = want.v.size();
    std::vector<std::string> n = sheet_page(p, 0, 0), w = sheet_page(p, 1, 0), v = sheet_page(p, 2, 0);
    for (std::string& s : v)
        s = trim(s);
    std::vector<std::string> want_n, want_w, want_v;
    for (size_t r = 0; r < rows; ++r) {
        want_n.push_back(std::to_string(r + 1));
        want_w.push_back(with(want.w[r], shown));
        want_v.push_back(std::isnan(want.v[r]) ? "" : cv_printf("%.2f", want.v[r]));
    }
    EXPECT_EQ(n, want_n) << "the display window";
    EXPECT_EQ(w, want_w) << "the display window";
    EXPECT_EQ(v, want_v) << "the display window";

    const std::vector<std::string> warnings = cv_table_size_warnings(p.fv, p.tables, true);
    if (want.said.empty()) {
        EXPECT_EQ(warnings, std::vector<std::string>{}) << "the display window";
    } else {
        EXPECT_EQ(warnings.size(), 1u) << "the display window";
        EXPECT_TRUE(has(warnings, want.said)) << "the display window";
    }

    // V: the rows that hold it, the others left out and counted.
    cv_view view;
    view.current_column = 3;
    view.column_offset = 2;
    cv_summary s;
    cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 2), nullptr, view, &s);
    double sum = 0;
    long held = 0;
    for (double x : want.v)
        if (!std::isnan(x))
            sum += x, ++held;
    const long lacking = long(want.lacking_v.size());
    EXPECT_EQ(s.rows_read, long(rows)) << "the summary of V";
    EXPECT_EQ(s.values_counted, held) << "the summary of V";
    EXPECT_EQ(s.values_left_out, lacking) << "the summary of V";
    EXPECT_TRUE(has(s.lines, cv_printf("Approximate Average: %e", sum / double(held)))) << "the summary of V";
    if (lacking == 0) {
        EXPECT_FALSE(has(s.lines, "Left Out")) << "the summary of V";
    } else {
        EXPECT_TRUE(has(s.lines, cv_printf("Left Out:            %ld value", lacking))) << "the summary of V";
        EXPECT_TRUE(has(s.lines, lacking == 1 ? cv_printf("1 in row %ld, which lacks the field", want.lacking_v[0])
                                              : cv_printf("%ld in rows that lack the field (the first row %ld)",
                                                          lacking, want.lacking_v[0])))
            << "the summary of V";
    }
    EXPECT_FALSE(has(summary_said(s), "The summary is of the rows")) << "the summary of V";

    // W: its names, an empty field none of them.
    view.current_column = 2;
    view.column_offset = 1;
    cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, view, &s);
    std::vector<std::string> names;
    for (const std::string& line : s.lines)
        if (line.find(" -- ") != std::string::npos)
            names.push_back(trim(line.substr(0, line.find(" -- "))));
    std::vector<std::string> want_names;
    for (const std::string& name : want.names)
        want_names.push_back(with(name, shown));
    EXPECT_EQ(names, want_names) << "the summary of W";
    EXPECT_FALSE(has(s.lines, "Left Out")) << "the summary of W";
}

const double kNo = std::nan("");

TEST_F(StreamRowsTest, SpreadsheetRowsShortOfTheirFieldsAreSaidAndTheirValuesLeftOut)
{
    const std::string row1 = "1,\"ALPHA\",0.75", row2 = "2,\"BRAVO\",1.25", row4 = "4,\"DELTA\",2.25";
    const std::string quote = " (a double quote in it opens quotes its line never closes)";
    const struct {
        const char* name;
        std::string row3;  // "," the delimiter
        std::string w3;    // W of row 3 as the page shows it
        double v3;
        const char* quoted;  // the window's words on the quotes, or ""
    } shapes[] = {
        {"a field off the end", "3,\"CHARL\"", "CHARL", kNo, ""},
        {"a quote inside an unquoted field", "3,5\"3,1.75", "5\"3,1.75", kNo, quote.c_str()},
        {"a quote after a word", "3,DARC\",1.75", "DARC\",1.7", kNo, quote.c_str()},
        {"a quote never closed", "3,\"DARC,1.75", "DARC,1.75", kNo, quote.c_str()},
        {"the delimiter inside quotes", "3,\"D,ARC\",1.75", "D,ARC", 1.75, ""},
    };
    for (const auto& d : kDelimiters) {
        const std::string D(1, d.delimiter);
        for (const auto& c : shapes) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            const std::string data =
                with(row1 + "\r\n" + row2 + "\r\n" + c.row3 + "\r\n" + row4 + "\r\n", D);
            TableProduct p(test_dir("sheet_fields"), sheet_nwv_label(d.name, 4), data, "S.CSV");
            ASSERT_NE(p.tables, nullptr);
            Sheet want;
            want.w = {"ALPHA", "BRAVO", c.w3, "DELTA"};
            want.v = {0.75, 1.25, c.v3, 2.25};
            want.names = {"ALPHA", "BRAVO", c.w3, "DELTA"};
            std::sort(want.names.begin(), want.names.end(),
                      [&](const std::string& a, const std::string& b) { return with(a, d.shown) < with(b, d.shown); });
            if (std::isnan(c.v3)) {
                want.said = std::string("Row 3 holds 2 of the label's 3 fields") + c.quoted +
                            ": the fields it lacks are shown blank and left out of the summary.";
                want.lacking_v = {3};
            }
            expect_sheet(p, want, d.shown);
        }
        // Two rows short: said once, with their number; both left out.
        {
            SCOPED_TRACE(std::string(d.name) + ", two rows short");
            const std::string data = with(row1 + "\r\n2,\"BRAVO\"\r\n3,\"CHA,1.75\r\n" + row4 + "\r\n", D);
            TableProduct p(test_dir("sheet_fields"), sheet_nwv_label(d.name, 4), data, "S.CSV");
            ASSERT_NE(p.tables, nullptr);
            Sheet want;
            want.w = {"ALPHA", "BRAVO", "CHA,1.75", "DELTA"};
            want.v = {0.75, kNo, kNo, 2.25};
            want.names = {"ALPHA", "BRAVO", "CHA,1.75", "DELTA"};
            want.said = "Row 2 holds 2 of the label's 3 fields: the fields it lacks are shown blank and left out of "
                        "the summary. 2 rows of the table hold fewer fields than the label's or end inside quotes.";
            want.lacking_v = {2, 3};
            expect_sheet(p, want, d.shown);
        }
        // Empty fields, bare and quoted: no value in either column, and no
        // name; not said, as no field is missing.
        {
            SCOPED_TRACE(std::string(d.name) + ", empty fields");
            const std::string data = with(row1 + "\r\n2,\"\",1.25\r\n3,,1.75\r\n4,\"DELTA\",\r\n5,\" \",\"\"\r\n", D);
            TableProduct p(test_dir("sheet_fields"), sheet_nwv_label(d.name, 5), data, "S.CSV");
            ASSERT_NE(p.tables, nullptr);
            Sheet want;
            want.w = {"ALPHA", "", "", "DELTA", ""};
            want.v = {0.75, 1.25, 1.75, kNo, kNo};
            want.names = {"ALPHA", "DELTA"};
            expect_sheet(p, want, d.shown);
        }
    }
}

// The filed spreadsheets: row 3 of each short of its fields but the
// control's, which holds the delimiter inside its quotes.
TEST_F(StreamRowsTest, FiledSpreadsheetsShortOfTheirFields)
{
    const struct {
        const char* folder;
        const char* w3;
        double v3;
        bool quoted;
    } cases[] = {
        {"fields_short_comma", "CHARL", kNo, false},
        {"q_in_unquoted_comma", "5\"3,1.75", kNo, true},
        {"q_trailing_only_comma", "DARC\",1.7", kNo, true},
        {"q_start_only_comma", "DARC,1.75", kNo, true},
        {"q_delim_inside_comma", "D,ARC", 1.75, false},
    };
    const std::vector<Row> eight = eight_rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string from = std::string(QUORVEL_REPROS_DIR) + "/spreadsheet-row-short-of-fields/" + c.folder + "/";
        TableProduct p(test_dir("sheet_short_repro"), slurp(from + "T.LBL"), slurp(from + "S.CSV"), "S.CSV");
        ASSERT_NE(p.tables, nullptr);
        Sheet want;
        for (const Row& r : eight) {
            want.w.push_back(r.n == 3 ? c.w3 : r.w);
            want.v.push_back(r.n == 3 ? c.v3 : r.v);
        }
        want.names = want.w;
        std::sort(want.names.begin(), want.names.end());
        if (std::isnan(c.v3)) {
            want.said = std::string("Row 3 holds 2 of the label's 3 fields") +
                        (c.quoted ? " (a double quote in it opens quotes its line never closes)" : "") +
                        ": the fields it lacks are shown blank and left out of the summary.";
            want.lacking_v = {3};
        }
        expect_sheet(p, want, ",");
    }
}

}  // namespace
