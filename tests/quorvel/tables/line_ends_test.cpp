// One definition of a line for every reader of a table of text: the data
// start of a record pointer, the placement of the rows, the fields of a
// SPREADSHEET and a fixed-length table whose lines disagree with its
// ROW_BYTES.  Tables of cases cross each pointer form with each line end
// and each ROW_BYTES against the lines, and every reader -- the library's
// read, the display window's pages and summary, the plot and the index
// window -- must show the same rows.
#include "stream_rows_fixture.h"

namespace {

const struct {
    const char* name;
    std::string eol;
} kLineEnds[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};

enum Form { kRecordAttached, kBytesAttached, kRecordDetached, kBytesDetached };
const struct {
    const char* name;
    Form form;
} kForms[] = {{"^T = N", kRecordAttached},
              {"^T = B <BYTES>", kBytesAttached},
              {"^T = (\"F\", n)", kRecordDetached},
              {"^T = (\"F\", B <BYTES>)", kBytesDetached}};

std::string with_line_ends(std::string text, const std::string& eol)
{
    std::string out;
    for (const char ch : text)
        out += ch == '\n' ? eol : std::string(1, ch);
    return out;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The label file and the data file ("" when the label holds the data) of a
// table whose rows, their lines ended by `eol`, lie where a pointer of
// `form` names them: after the label in its own file (the label's lines
// ended by CR LF, as labels are), or after two header lines of a file of
// their own.  label_of makes the label for a pointer's value.
template <class LabelOf>
std::pair<std::string, std::string> files_of(Form form, const std::string& eol, const std::string& rows,
                                             const std::string& data_name, LabelOf label_of)
{
    const std::string header = "HEADER LINE ONE" + eol + "HDR 2" + eol;
    switch (form) {
    case kRecordAttached: {
        const std::string first = with_line_ends(label_of("1"), CRLF);
        return {with_line_ends(label_of(std::to_string(count_of(first, CRLF) + 1)), CRLF) + rows, ""};
    }
    case kBytesAttached: {
        std::string text;
        for (size_t b = 1, tries = 0; tries < 3; ++tries, b = text.size() + 1)
            text = with_line_ends(label_of(std::to_string(b) + " <BYTES>"), CRLF);
        return {text + rows, ""};
    }
    case kRecordDetached:
        return {label_of("(\"" + data_name + "\", 3)"), header + rows};
    case kBytesDetached:
        return {label_of("(\"" + data_name + "\", " + std::to_string(header.size() + 1) + " <BYTES>)"), header + rows};
    }
    return {};
}

// ROW_BYTES against lines of `line` bytes: equal, one above, one below,
// and past any file here.
std::vector<std::pair<std::string, long>> row_bytes_for(long line)
{
    return {{"ROW_BYTES equal", line}, {"one above", line + 1}, {"one below", line - 1}, {"past the file", 4000}};
}

TEST_F(StreamRowsTest, EveryPointerFormAndLineEndGivesTheSameRows)
{
    for (const auto& e : kLineEnds) {
        const std::string rows = L1 + e.eol + L2 + e.eol + L3 + e.eol + L4 + e.eol;
        for (const auto& f : kForms) {
            for (const auto& [rb_name, rb] : row_bytes_for(long(L1.size() + e.eol.size()))) {
                Shape c;
                c.name = std::string(e.name) + ", " + f.name + ", " + rb_name;
                SCOPED_TRACE(c.name);
                const auto t = files_of(f.form, e.eol, rows, "T.TAB", [&](const std::string& ptr) {
                    return label_with("TABLE", "STREAM", ptr, rb);
                });
                const auto i = files_of(f.form, e.eol, rows, "T.TAB", [&](const std::string& ptr) {
                    return label_with("INDEX_TABLE", "STREAM", ptr, rb);
                });
                c.t_label = t.first;
                c.i_label = i.first;
                if (!t.second.empty())
                    c.files = {{"T.TAB", t.second}};
                c.names = kNVW;
                c.rows = kAll;
                expect_every_reader(c);
            }
        }
    }
}

// A line ends where its own end stands -- an LF, a CR LF or a CR alone --
// whatever ends the file's other lines: one row of another kind among the
// rest, or the last line alone different.  The header lines a record
// pointer counts past are mixed as well, against the rows' kind.
struct Mixed {
    std::string name;
    std::string header;  // two header lines, the first ended by the other kind
    std::string rows;
};

std::vector<Mixed> mixed_line_ends(const std::vector<std::string>& lines)
{
    std::vector<Mixed> out;
    for (const auto& base : kLineEnds) {
        for (const auto& other : kLineEnds) {
            if (base.eol == other.eol)
                continue;
            for (const size_t odd : {size_t(1), lines.size() - 1}) {
                Mixed m;
                m.name = std::string(base.name) + " rows, " + (odd + 1 == lines.size() ? "the last" : "row 2") +
                         " ended by " + other.name;
                m.header = "HEADER LINE ONE" + other.eol + "HDR 2" + base.eol;
                for (size_t r = 0; r < lines.size(); ++r)
                    m.rows += lines[r] + (r == odd ? other.eol : base.eol);
                out.push_back(m);
            }
        }
    }
    return out;
}

TEST_F(StreamRowsTest, LineEndsMixedInOneFileEndEachLineWhereItStands)
{
    for (const Mixed& m : mixed_line_ends({L1, L2, L3, L4})) {
        for (const bool pointer : {false, true}) {
            Shape c;
            c.name = m.name + (pointer ? ", (\"T.TAB\", 3)" : "");
            SCOPED_TRACE(c.name);
            const std::string at = pointer ? "(\"T.TAB\", 3)" : "\"T.TAB\"";
            c.t_label = label_with("TABLE", "STREAM", at);
            c.i_label = label_with("INDEX_TABLE", "STREAM", at);
            c.files = {{"T.TAB", (pointer ? m.header : "") + m.rows}};
            c.names = kNVW;
            c.rows = kAll;
            expect_every_reader(c);
        }
    }
    const std::string S1 = "1,0.75,\"ALPHA\"", S2 = "2,1.25,\"BRAVO\"", S3 = "3,1.75,\"CHARL\"",
                      S4 = "4,2.25,\"DELTA\"";
    for (const Mixed& m : mixed_line_ends({S1, S2, S3, S4})) {
        for (const bool pointer : {false, true}) {
            SCOPED_TRACE("SPREADSHEET, " + m.name + (pointer ? ", (\"S.CSV\", 3)" : ""));
            TableProduct p(test_dir("sheet_mixed"), sheet_label(4, 16, pointer ? "(\"S.CSV\", 3)" : "\"S.CSV\""),
                           (pointer ? m.header : "") + m.rows, "S.CSV");
            ASSERT_NE(p.tables, nullptr);
            expect_sheet_rows(p, 4, kAll, "");
        }
    }
}

TEST_F(StreamRowsTest, SpreadsheetPointerFormsAndLineEndsGiveTheSameRows)
{
    const std::string S1 = "1,0.75,\"ALPHA\"", S2 = "2,1.25,\"BRAVO\"", S3 = "3,1.75,\"CHARL\"",
                      S4 = "4,2.25,\"DELTA\"";
    for (const auto& e : kLineEnds) {
        const std::string rows = S1 + e.eol + S2 + e.eol + S3 + e.eol + S4 + e.eol;
        for (const auto& f : kForms) {
            for (const auto& [rb_name, rb] : row_bytes_for(long(S1.size() + e.eol.size()))) {
                SCOPED_TRACE(std::string(e.name) + ", " + f.name + ", " + rb_name);
                const auto files = files_of(f.form, e.eol, rows, "S.CSV", [&](const std::string& ptr) {
                    return sheet_label(4, rb, ptr);
                });
                TableProduct p(test_dir("sheet_forms"), files.first, files.second,
                               files.second.empty() ? "" : "S.CSV");
                ASSERT_NE(p.tables, nullptr);
                expect_sheet_rows(p, 4, kAll, "");
            }
        }
    }
}

// A SPREADSHEET quotes with the double quote alone: the delimiter inside
// quotes is text, and an apostrophe is a character, inside quotes or not,
// whatever the delimiter.  Fields N, W (words) and V, so that a field the
// reader runs on past would take V's place.
TEST_F(StreamRowsTest, SpreadsheetQuotesHideTheDelimiterAndNothingElse)
{
    const struct {
        const char* name;
        char delimiter;
    } delimiters[] = {{"COMMA", ','}, {"SEMICOLON", ';'}, {"VERTICAL_BAR", '|'}, {"TAB", '\t'}};
    for (const auto& d : delimiters) {
        SCOPED_TRACE(d.name);
        const std::string D(1, d.delimiter);
        // (The page shows a tab as a dot.)
        const std::vector<std::string> words = {"ALPHA", "B" + (D == "\t" ? "." : D) + "RAVO", "D'ARC", "O'NEIL",
                                                "K'S"};
        // Row 4's word is not quoted; the last line has no line end.
        const std::string data = "1" + D + "\"ALPHA\"" + D + "0.75\r\n" + "2" + D + "\"B" + D + "RAVO\"" + D +
                                 "1.25\r\n" + "3" + D + "\"D'ARC\"" + D + "1.75\r\n" + "4" + D + "O'NEIL" + D +
                                 "2.25\r\n" + "5" + D + "\"K'S\"" + D + "3.25";
        const std::string label = sheet_nwv_label(d.name, 5);
        TableProduct p(test_dir("sheet_quotes"), label, data, "S.CSV");
        ASSERT_NE(p.tables, nullptr);
        EXPECT_EQ(sheet_page(p, 0, 0), (std::vector<std::string>{"1", "2", "3", "4", "5"})) << "the display window";
        EXPECT_EQ(sheet_page(p, 1, 0), words) << "the display window";
        std::vector<std::string> v = sheet_page(p, 2, 0);
        for (std::string& s : v)
            s = trim(s);
        EXPECT_EQ(v, (std::vector<std::string>{"0.75", "1.25", "1.75", "2.25", "3.25"})) << "the display window";

        cv_view view;
        view.current_column = 3;
        view.column_offset = 2;
        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 2), nullptr, view, &summary);
        EXPECT_EQ(summary.values_counted, 5) << "the summary";
        EXPECT_TRUE(has(summary.lines, "Approximate Average: 1.850000")) << "the summary";
        EXPECT_EQ(summary.messages.size(), 0u) << "the summary";
        EXPECT_EQ(cv_table_size_warnings(p.fv, p.tables, true), std::vector<std::string>{}) << "the display window";
    }
}

}  // namespace

namespace {

// A fixed-length table of text whose lines agree with each other but are
// one byte shorter or longer than its ROW_BYTES, whatever ends them (an LF,
// a CR LF or a CR alone), is read from its lines by every reader, which
// says so; lines that agree with ROW_BYTES say nothing.  The file's records
// are counted as the lines (FILE_RECORDS 4).
TEST_F(StreamRowsTest, FixedTextTablesOneByteOffTheirLinesAreReadFromTheirLines)
{
    const auto fixed = [](const char* cls, long row_bytes) {
        return label_with(cls, "FIXED_LENGTH\nRECORD_BYTES = " + std::to_string(row_bytes) + "\nFILE_RECORDS = 4",
                          "\"T.TAB\"", row_bytes);
    };
    struct Case {
        std::string name, data;
        long row_bytes;
        std::string said;
    };
    std::vector<Case> cases;
    for (const auto& e : kLineEnds) {
        const std::string data = L1 + e.eol + L2 + e.eol + L3 + e.eol + L4 + e.eol;
        const long line = long(L1.size() + e.eol.size());
        const std::string ended = std::string(e.eol == "\r\n" ? "a " : e.eol == "\n" ? "an " : "a ") + e.name +
                                  (e.eol == "\r\n" ? "" : " alone");
        for (const long off : {-1L, 1L}) {
            const std::string said = "lines of " + std::to_string(line) + " bytes ended by " + ended + ", one byte " +
                                     (off < 0 ? "fewer" : "more") + " than the label's " +
                                     std::to_string(line - off) + "-byte row";
            cases.push_back({std::string(e.name) + " lines one byte " + (off < 0 ? "short of" : "over") +
                                 " ROW_BYTES",
                             data, line - off, said});
            cases.push_back({std::string(e.name) + " lines one byte " + (off < 0 ? "short of" : "over") +
                                 " ROW_BYTES, the last without its line end",
                             data.substr(0, data.size() - e.eol.size()), line - off, said});
        }
        cases.push_back({std::string(e.name) + " lines, ROW_BYTES equal", data, line, ""});
    }
    for (const auto& c : cases) {
        Shape s;
        s.name = c.name;
        s.t_label = fixed("TABLE", c.row_bytes);
        s.i_label = fixed("INDEX_TABLE", c.row_bytes);
        s.files = {{"T.TAB", c.data}};
        s.names = kNVW;
        s.rows = kAll;
        s.said = c.said;
        SCOPED_TRACE(s.name);
        expect_every_reader(s);
    }
}

// Where the lines disagree with ROW_BYTES by more than a line end, the rows
// stay where the label places them, and every view of their values says
// they may be shifted; a row the file ends inside is said to be cut, never
// to lie past the file's end.
TEST_F(StreamRowsTest, FixedTextTablesFarOffTheirLinesSayTheValuesMayBeShifted)
{
    const std::string label =
        label_with("TABLE", "FIXED_LENGTH\nRECORD_BYTES = 18", "\"T.TAB\"", 18);
    TableProduct p(test_dir("fixed_shifted"), label, L1 + CRLF + L2 + CRLF + L3 + CRLF + L4 + CRLF, "T.TAB");
    ASSERT_NE(p.tables, nullptr);
    const std::string shifted = "they may be shifted";
    EXPECT_TRUE(has(cv_table_size_warnings(p.fv, p.tables, true), shifted)) << "the display window";
    cv_page page;
    cv_read_page(p.fv, p.tables, TableProduct::column(p.tables, 0), nullptr, cv_view{}, &page);
    EXPECT_TRUE(has(page.lines, shifted)) << "the page";
    for (int column : {1, 2}) {
        SCOPED_TRACE(column);
        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, column), nullptr, cv_view{}, &summary);
        EXPECT_TRUE(has(summary.lines, shifted)) << "the summary";
        std::vector<std::string> summary_said;
        for (const cv_message& m : summary.messages)
            summary_said.push_back(m.text);
        EXPECT_FALSE(has(summary_said, "lies past the end")) << "the summary";
        if (column == 2) {
            // Row 4 begins at byte 55 of the 64-byte file; W's bytes run
            // past its end.
            EXPECT_TRUE(has(summary_said, "The data file ends inside row 4, 10 of its 18 bytes")) << "the summary";
        }
    }
    Pstate* s = plot_state_new();
    s->lp = KyCopyTree(p.root, 0);
    s->op = OdlFindObjDesc(s->lp, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    plot_copy_text(s->label_file, sizeof s->label_file, p.label_path.c_str());
    plot_axis_name(s->x_axis, sizeof s->x_axis, "N");
    plot_axis_name(s->y_axis, sizeof s->y_axis, "V");
    s->x_col_no = 1;
    s->y_col_no = 2;
    s->start_row_num = 1;
    s->end_row_num = 3;
    KY_OBJECT x = nullptr, y = nullptr;
    EXPECT_EQ(read_the_data(s, &x, &y), 1);
    EXPECT_NE(plot_shift_text(s).find(shifted), std::string::npos) << "the plot";
    KyDeleteObject(x);
    KyDeleteObject(y);
    plot_state_free(s);
}

}  // namespace

namespace {

struct Checked {
    const char* name;
    long start, bytes;  // START_BYTE and BYTES
};

// The column `c` of the rows the read `o` delivered, as text.
std::vector<std::string> read_texts(KY_OBJECT o, const Checked& c, long rows)
{
    std::vector<std::string> out;
    long row_bytes = 0;
    KyKwdValuetoLong("ROW_BYTES", o->odltree, &row_bytes);
    // (A name with a blank keeps its quotes in the read's label.)
    ODLTREE node = OdlFindObjDesc(o->odltree, nullptr, "NAME", const_cast<char*>(c.name), 1, ODL_SCOPE_CHILDREN);
    const std::string quoted = std::string("\"") + c.name + "\"";
    if (!node)
        node = OdlFindObjDesc(o->odltree, nullptr, "NAME", const_cast<char*>(quoted.c_str()), 1, ODL_SCOPE_CHILDREN);
    long start = 0, bytes = 0;
    if (!node || KyKwdValuetoLong("START_BYTE", node, &start) != 0 || KyKwdValuetoLong("BYTES", node, &bytes) != 0)
        return out;
    for (long r = 0; r < rows; ++r)
        out.push_back(trim(std::string(o->data_ptr + r * row_bytes + start - 1, size_t(bytes))));
    return out;
}

// The filed tables and the two corpus tables whose lines are one byte off
// their ROW_BYTES: every reader takes each value from the line that holds
// it, as the file's bytes give it.
TEST_F(StreamRowsTest, FiledAndCorpusTablesOneByteOffTheirLinesReadEveryValueFromItsLine)
{
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/fixed-ascii-row-bytes-off-lines/";
    const std::string short_by_one = std::string(QUORVEL_REPROS_DIR) + "/fixed-text-lines-one-byte-short/";
    const std::string corpus = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/";
    const std::string m3 = corpus + "chan1m32isis/forwardDescending/M3G20081129T171431_V03_";
    const struct {
        const char* name;
        std::string label, data, data_name;
        long stride, rows;  // the lines' length, and the rows the file holds
        std::vector<Checked> columns;
        Names plot;  // the row number and the value at byte 40 plotted against each other; none: not plotted
    } cases[] = {
        {"FX: LF lines, ROW_BYTES 57", repro + "FX.LBL", repro + "TIM.TAB", "TIM.TAB", 56, 5,
         {{"LINE", 1, 6}, {"DDOY", 40, 16}}, {"LINE", "DDOY", "", 5}},
        {"FX2: CR LF lines, ROW_BYTES 56", repro + "FX2.LBL", repro + "TIM2.TAB", "TIM2.TAB", 57, 5,
         {{"LINE", 1, 6}, {"DDOY", 40, 16}}, {"LINE", "DDOY", "", 5}},
        {"CR lines of 56, ROW_BYTES 57", short_by_one + "fx_cr56_rb57/T.LBL", short_by_one + "fx_cr56_rb57/T.TAB",
         "T.TAB", 56, 5, {{"N", 1, 6}, {"W", 8, 26}, {"V", 40, 16}}, {"N", "V", "", 5}},
        {"CR LF lines of 57, ROW_BYTES 58", short_by_one + "fx_crlf57_rb58/T.LBL",
         short_by_one + "fx_crlf57_rb58/T.TAB", "T.TAB", 57, 5, {{"N", 1, 6}, {"W", 8, 26}, {"V", 40, 16}},
         {"N", "V", "", 5}},
        {"M3 L1B UTC timing table", m3 + "L1B_cropped.LBL", m3 + "TIM_cropped.TAB",
         "M3G20081129T171431_V03_TIM_cropped.TAB", 56, 5,
         {{"LINE NUMBER", 1, 6}, {"UTC_TIME", 8, 26}, {"DDOY", 40, 16}}, {}},
        {"VIMS index (10 rows of its 2256)", corpus + "isisminer/pdstablereader/index.lbl",
         corpus + "isisminer/pdstablereader/index.tab", "index.tab", 1088, 10,
         {{"FILE_NAME", 2, 25}, {"START_TIME", 73, 23}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = slurp(c.data);
        TableProduct p(test_dir("fixed_lines"), slurp(c.label), data, c.data_name);
        TABLE_INFO* t = p.tables;
        while (t && std::strcmp(t->interchange_format, "ASCII") != 0)
            t = t->next;
        ASSERT_NE(t, nullptr);
        const auto column_of = [t](const char* name) {
            for (COLUMN_INFO* col = cv_first_column(t->columns); col; col = col->next)
                if (std::strcmp(col->name, name) == 0)
                    return col;
            return static_cast<COLUMN_INFO*>(nullptr);
        };
        KY_OBJECT o = KyReadTable(t->table);
        ASSERT_NE(o, nullptr);
        for (const Checked& col : c.columns) {
            SCOPED_TRACE(col.name);
            std::vector<std::string> lines;
            for (long r = 0; r < c.rows; ++r)
                lines.push_back(trim(data.substr(size_t(r * c.stride + col.start - 1), size_t(col.bytes))));
            EXPECT_EQ(read_texts(o, col, c.rows), lines) << "the library's read";
            std::vector<std::string> page = p.page(t, column_of(col.name), nullptr, cv_view{});
            for (std::string& v : page)
                v = trim(v);
            EXPECT_EQ(page, lines) << "the display window";
            cv_summary summary;
            cv_summarize(p.fv, t, column_of(col.name), nullptr, cv_view{}, &summary);
            EXPECT_EQ(summary.rows_read, c.rows) << "the summary";
            for (const cv_message& m : summary.messages)
                for (long r = 1; r <= c.rows; ++r)
                    EXPECT_EQ(m.text.find("Row " + std::to_string(r) + " lies past"), std::string::npos) << m.text;
        }
        KyDeleteObject(o);
        if (c.plot.n) {
            std::vector<Row> expected;
            for (long r = 0; r < c.rows; ++r)
                expected.push_back({r + 1, real(data.substr(size_t(r * c.stride + 39), 16)), ""});
            std::vector<std::string> said;
            EXPECT_EQ(plot_rows(p, &said, c.plot), expected) << "the plot";
            EXPECT_TRUE(has(said, "each row is read from its line")) << "the plot";
        }
    }
}

}  // namespace
