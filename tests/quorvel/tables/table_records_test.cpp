// Tables whose rows follow their file's records rather than equal steps:
// rows in VARIABLE_LENGTH records (one a record, or packed), STREAM lines
// shorter or longer than the row, the record values of the FILE object that
// holds a table, and item offsets at the limit of a file offset.  Both
// table views are read here: the display window's pages and the index
// window's row places.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ky_label.h"
#include "ky_table.h"
#include "table_fixture.h"
#include "flat_columns.h"
#include "table_records.h"
#include "table_rows.h"

namespace {

// A 7-byte row: a 4-byte MSB line number and three letters.
std::string row7(int n)
{
    std::string r;
    for (int s = 24; s >= 0; s -= 8)
        r += char((n >> s) & 0xFF);
    r += std::string(3, char('A' + n % 26));
    return r;
}

std::string vms_label(const char* record_type, const char* pointer, long rows = 4)
{
    return std::string("RECORD_TYPE = ") + record_type + "\nRECORD_BYTES = 7\nFILE_RECORDS = 10\n^TABLE = " +
           pointer + "\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = " + std::to_string(rows) +
           "\n ROW_BYTES = 7\n"
           " OBJECT = COLUMN\n NAME = LINE\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 4\n END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n NAME = TAG\n DATA_TYPE = CHARACTER\n START_BYTE = 5\n BYTES = 3\n END_OBJECT = COLUMN\n"
           "END_OBJECT = TABLE\nEND\n";
}

// Both views of a table: the display window's page of a column, and the
// index window's row bytes (ROW_BYTES long, from the row places).
std::vector<std::string> index_rows(TABLE_INFO* t)
{
    table_rows_layout layout;
    EXPECT_EQ(table_rows_layout_of(t, &layout), "");
    const cv_row_places* places = cv_table_row_places(t);
    std::vector<std::string> rows;
    FILE* f = std::fopen(t->fname, "rb");
    const long count = places ? places->count() : table_rows_present(layout, cv_file_bytes(t->fname));
    for (long r = 0; f && r < count; ++r) {
        long held = 0;
        const long at = table_row_place(layout, places, r, &held);
        std::string row(size_t(layout.row_bytes), ' ');
        if (at >= 0 && std::fseek(f, at, SEEK_SET) == 0)
            row.resize(std::fread(row.data(), 1, size_t(held), f));
        row.resize(size_t(layout.row_bytes), ' ');
        rows.push_back(row);
    }
    if (f)
        std::fclose(f);
    return rows;
}

// Label records, the table's rows one a record (7 bytes: each padded), then
// other records: the rows are read from the records, the byte location is
// that of the table's first record's data, and the same rows in fixed-length
// records read as before.
TEST(TableRecords, VariableLengthRowsOneARecord)
{
    std::vector<std::string> records = {"LABEL RECORD ONE", "LABEL 2"};
    for (int n = 1; n <= 4; ++n)
        records.push_back(row7(n));
    records.push_back("OTHER RECORD, NOT OF THE TABLE");
    const std::string file = vms(records);
    const std::vector<std::string> lines = {"1", "2", "3", "4"};
    const std::vector<std::string> tags = {"BBB", "CCC", "DDD", "EEE"};
    {
        TableProduct p(test_dir("vms"), vms_label("VARIABLE_LENGTH", "(\"T.DAT\", 3)"), file);
        TABLE_INFO* t = p.tables;
        ASSERT_NE(t, nullptr);
        // 2 + 16, 2 + 7 + pad, then the third record's length word.
        EXPECT_EQ(t->data_location, 18 + 10 + 2 + 1);
        EXPECT_EQ(p.page(t, TableProduct::column(t, 0), nullptr, cv_view{}), lines);
        EXPECT_EQ(p.page(t, TableProduct::column(t, 1), nullptr, cv_view{}), tags);
        EXPECT_TRUE(cv_table_size_warnings(p.fv, t, true).empty());
        const std::vector<std::string> rows = index_rows(t);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[3], row7(4));
        // Located by bytes, at the record's length word or its data alike.
        TableProduct b(test_dir("vmsb"), vms_label("VARIABLE_LENGTH", "(\"T.DAT\", 29 <BYTES>)"), file);
        EXPECT_EQ(b.tables->data_location, 31);
        EXPECT_EQ(b.page(b.tables, TableProduct::column(b.tables, 1), nullptr, cv_view{}), tags);
    }
    {
        std::string fixed;
        for (int n = 1; n <= 4; ++n)
            fixed += row7(n);
        TableProduct p(test_dir("fixed"), vms_label("FIXED_LENGTH", "(\"T.DAT\", 3)"), std::string(14, 'L') + fixed);
        EXPECT_EQ(p.tables->data_location, 15);
        EXPECT_EQ(p.page(p.tables, TableProduct::column(p.tables, 0), nullptr, cv_view{}), lines);
        EXPECT_EQ(p.page(p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}), tags);
    }
}

// Rows packed into records as the label says (two a record); a file that
// ends inside the table's records holds the rows before; records whose data
// are not whole rows are refused by both views, never read from other bytes.
TEST(TableRecords, VariableLengthPackedShortAndRefused)
{
    const std::string packed = vms({"LBL", row7(1) + row7(2), row7(3) + row7(4), "TAIL"});
    TableProduct p(test_dir("packed"), vms_label("VARIABLE_LENGTH", "(\"T.DAT\", 2)"), packed);
    EXPECT_EQ(p.page(p.tables, TableProduct::column(p.tables, 0), nullptr, cv_view{}),
              (std::vector<std::string>{"1", "2", "3", "4"}));

    const std::string cut = vms({"LBL", row7(1), row7(2)}) + std::string("\x07\x00", 2) + "abc";
    TableProduct s(test_dir("vshort"), vms_label("VARIABLE_LENGTH", "(\"T.DAT\", 2)"), cut);
    cv_page page;
    const auto values = s.page(s.tables, TableProduct::column(s.tables, 0), nullptr, cv_view{}, &page);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
    const auto warnings = cv_table_size_warnings(s.fv, s.tables, true);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "The data file holds 2 of the label's 4 rows from byte 9.");

    const std::string odd = vms({"LBL", row7(1), row7(2) + "xyz", row7(3)});
    TableProduct r(test_dir("vodd"), vms_label("VARIABLE_LENGTH", "(\"T.DAT\", 2)"), odd);
    const std::string problem = "Record 2 of the table holds 10 bytes, which are not whole rows of 7 bytes: the rows "
                                "cannot be placed in the file's variable-length records.";
    cv_page refused;
    EXPECT_TRUE(r.page(r.tables, TableProduct::column(r.tables, 0), nullptr, cv_view{}, &refused).empty());
    EXPECT_FALSE(refused.shown);
    ASSERT_FALSE(refused.messages.empty());
    EXPECT_EQ(refused.messages[0].text, "  " + problem + "\n");
    ASSERT_NE(cv_table_row_places(r.tables), nullptr);
    EXPECT_EQ(cv_table_row_places(r.tables)->problem, problem);
    EXPECT_EQ(cv_table_row_places(r.tables)->count(), 0);
    EXPECT_EQ(cv_table_size_warnings(r.fv, r.tables, true), std::vector<std::string>{problem});
}

std::string stream_label(long rows, long row_bytes)
{
    return "RECORD_TYPE = STREAM\n^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = " +
           std::to_string(rows) + "\n ROW_BYTES = " + std::to_string(row_bytes) +
           "\n OBJECT = COLUMN\n NAME = WORD\n DATA_TYPE = CHARACTER\n START_BYTE = 1\n BYTES = 3\n"
           " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
}

// A VMS product whose byte pointers name a record's data (HDR_TABLE), or a
// byte inside a record (ENG_TABLE): the first is read from the byte it
// names by the windows and the library alike; the second is refused by
// each with the record it falls in, where the display showed
// "Data Byte Location :-1" and nothing else.
TEST(TableRecords, BytePointersIntoVariableLengthRecords)
{
    // The library's messages stay here: the running viewer would show them.
    struct Quiet {
        OdlMessageHook saved = OdlSetMessageHook([](int, const char*, const char*) {});
        ~Quiet() { OdlSetMessageHook(saved); }
    } quiet;
    std::string path = std::string(QUORVEL_REPROS_DIR) + "/vms-bytes-pointer-inside-record/VL_MID.DAT";
    OBJDESC* root = KyParseLabelFile(path.data(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    cv_file_values fv{};
    cv_read_file_values(root, &fv);
    TABLE_INFO* tables = cv_build_table_list(root, path.c_str(), &fv);
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(tables->next, nullptr);
    TABLE_INFO* eng = tables;
    TABLE_INFO* hdr = tables->next;
    const std::string why = "names byte 3361 of " + path +
                            ", inside variable-length record 56, whose data are bytes 3357 to 3363";

    const std::vector<std::string> said = cv_table_size_warnings(fv, eng, true);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(why), std::string::npos) << said[0];
    cv_page refused;
    cv_read_page(fv, eng, eng->columns, nullptr, cv_view{}, &refused);
    ASSERT_FALSE(refused.messages.empty());
    EXPECT_NE(refused.messages[0].text.find(why), std::string::npos) << refused.messages[0].text;
    EXPECT_EQ(KyReadTable(eng->table), nullptr);
    EXPECT_NE(std::string(error_string).find(why), std::string::npos) << error_string;

    EXPECT_EQ(cv_table_size_warnings(fv, hdr, true), std::vector<std::string>{});
    EXPECT_EQ(hdr->data_location, 3407);
    cv_page page;
    cv_read_page(fv, hdr, hdr->columns, nullptr, cv_view{}, &page);
    std::vector<std::string> lines;
    for (const std::string& line : page.lines)
        if (line.find(")\t") != std::string::npos)
            lines.push_back(line.substr(line.find(")\t") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "4"}));
    const ky_profile saved = Ky_profile;
    Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;  // the rows as the file holds them
    KY_OBJECT o = KyReadTable(hdr->table);
    Ky_profile = saved;
    ASSERT_NE(o, nullptr) << error_string;
    EXPECT_EQ(std::string(o->data_ptr, size_t(o->size)), "   1  -0.75   2   0.50   3   1.75   4   3.00");
    KyDeleteObject(o);

    cv_free_table_list(tables);
    cv_free_file_values(&fv);
    OdlFreeTree(root);
}

// A STREAM row is a line: the last one may end with the file, a longer one
// is one row cut to the row (and said), a shorter one is blank after its
// end.  The display window and the index window read the same rows.
TEST(TableRecords, StreamRowsAreLines)
{
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> words;  // the display window's values
        std::vector<std::string> warnings;
    };
    const std::string long_line = "bbb" + std::string(37, 'x') + "\r\n";
    const Case cases[] = {
        {"last line without its end", "aaa\r\nbbb\r\nccc", {"aaa", "bbb", "ccc"}, {}},
        {"every line ended", "aaa\r\nbbb\r\nccc\r\n", {"aaa", "bbb", "ccc"}, {}},
        {"long line", "aaa\r\n" + long_line + "ccc\r\nddd\r\n", {"aaa", "bbb", "ccc", "ddd"},
         {"Row 2 is a line of 40 bytes, longer than the table's 5-byte row: it is shown as one row, cut to its first "
          "5 bytes."}},
        {"line of 70,000 bytes", "aaa\r\nbbb" + std::string(70000, 'y') + "\r\nccc\r\nddd\r\n",
         {"aaa", "bbb", "ccc", "ddd"},
         {"Row 2 is a line of 70003 bytes, longer than the table's 5-byte row: it is shown as one row, cut to its "
          "first 5 bytes."}},
        {"short line", "aaa\r\nb\r\nccc\r\nddd", {"aaa", "b", "ccc", "ddd"}, {}},
        {"file ends early", "aaa\r\nbbb\r\n", {"aaa", "bbb"}, {"The data file holds 2 of the label's 4 rows from byte 1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long rows = std::string(c.name) == "file ends early" || c.words.size() == 4 ? 4 : 3;
        TableProduct p(test_dir("stream"), stream_label(rows, 5), c.data);
        TABLE_INFO* t = p.tables;
        ASSERT_NE(t, nullptr);
        cv_page page;
        EXPECT_EQ(p.page(t, t->columns, nullptr, cv_view{}, &page), c.words);
        EXPECT_EQ(cv_table_size_warnings(p.fv, t, true), c.warnings);
        const std::vector<std::string> index = index_rows(t);
        ASSERT_EQ(index.size(), c.words.size());
        for (size_t r = 0; r < index.size(); ++r)
            EXPECT_EQ(index[r].substr(0, c.words[r].size()), c.words[r]);
        if (std::string(c.name) == "short line") {
            EXPECT_EQ(index[1], "b    ");
        }
    }
}

// Two FILE objects: the label's root takes the first one's records, but
// each table is checked against the records of the FILE object that holds
// it; a FILE object whose own records disagree with its file still says so.
TEST(TableRecords, EachTableCheckedAgainstItsOwnFileObject)
{
    auto label = [](long b_records) {
        return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 23\nFILE_RECORDS = 5\n"
               "OBJECT = FILE\n ^TABLE = \"A.TAB\"\n RECORD_TYPE = FIXED_LENGTH\n RECORD_BYTES = 23\n FILE_RECORDS = 5\n"
               " OBJECT = TABLE\n  INTERCHANGE_FORMAT = ASCII\n  ROWS = 5\n  ROW_BYTES = 23\n"
               "  OBJECT = COLUMN\n   NAME = ID\n   DATA_TYPE = INTEGER\n   START_BYTE = 1\n   BYTES = 4\n"
               "  END_OBJECT = COLUMN\n END_OBJECT = TABLE\nEND_OBJECT = FILE\n"
               "OBJECT = FILE\n ^TABLE = \"T.DAT\"\n RECORD_TYPE = FIXED_LENGTH\n RECORD_BYTES = 14\n FILE_RECORDS = " +
               std::to_string(b_records) +
               "\n OBJECT = TABLE\n  INTERCHANGE_FORMAT = BINARY\n  ROWS = 4\n  ROW_BYTES = 14\n"
               "  OBJECT = COLUMN\n   NAME = ID\n   DATA_TYPE = MSB_INTEGER\n   START_BYTE = 1\n   BYTES = 4\n"
               "  END_OBJECT = COLUMN\n END_OBJECT = TABLE\nEND_OBJECT = FILE\nEND\n";
    };
    TableProduct right(test_dir("twofiles"), label(4), std::string(56, '\0'));
    ASSERT_NE(right.table(1), nullptr);
    EXPECT_TRUE(cv_table_size_warnings(right.fv, right.table(1), true).empty());
    TableProduct wrong(test_dir("twofiles_w"), label(3), std::string(56, '\0'));
    const auto warnings = cv_table_size_warnings(wrong.fv, wrong.table(1), true);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "The data file holds 56 bytes, but the label's FILE_RECORDS x RECORD_BYTES (3 x 14) is 42 "
                           "bytes.");
}

// A table at the last offsets a long holds: the window says where the file
// ends in words, never at a byte that wrapped round.
TEST(TableRecords, OffsetsAtTheLimitOfAFileOffset)
{
    const std::string label = "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 12\nFILE_RECORDS = 3\n"
                              "^TABLE = (\"T.DAT\", 9223372036854775804 <BYTES>)\nOBJECT = TABLE\n"
                              " INTERCHANGE_FORMAT = BINARY\n ROWS = 3\n ROW_BYTES = 12\n"
                              " OBJECT = COLUMN\n NAME = COUNT\n DATA_TYPE = LSB_INTEGER\n START_BYTE = 1\n BYTES = 4\n"
                              " END_OBJECT = COLUMN\n"
                              " OBJECT = COLUMN\n NAME = VALUE\n DATA_TYPE = PC_REAL\n START_BYTE = 5\n BYTES = 8\n"
                              " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
    TableProduct p(test_dir("limit"), label, std::string(36, '\1'));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        COLUMN_INFO* column = TableProduct::column(p.tables, c);
        // The item's bytes and the byte after them do not fit a long.
        EXPECT_EQ(cv_value_offset(p.fv, p.tables, column, 0, 1), -1L);
        cv_page page;
        const auto values = p.page(p.tables, column, nullptr, cv_view{}, &page);
        EXPECT_TRUE(values.empty());
        std::string said;
        for (const cv_message& m : page.messages)
            said += m.text;
        EXPECT_EQ(said.find("-9223372036854775808"), std::string::npos) << said;
        EXPECT_NE(said.find("Row 1 lies past the end of the data file: the label places its value beyond any file "
                            "offset, and the file holds 36 bytes."),
                  std::string::npos)
            << said;
    }
}

// The table window lays out a column per item: columns whose items add up
// beyond what it can show are refused with their count before any column is
// copied; the same column repeated fewer times is laid out.
TEST(TableRecords, FlatteningBoundedByTheColumnsItMakes)
{
    auto label = [](int reps) {
        return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 12890\n^INDEX_TABLE = \"D.TAB\"\n"
               "OBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = BINARY\nROWS = 1\nCOLUMNS = 1\nROW_BYTES = 12890\n"
               "OBJECT = CONTAINER\nNAME = C\nREPETITIONS = " +
               std::to_string(reps) +
               "\nSTART_BYTE = 1\nBYTES = 12888\nOBJECT = COLUMN\nNAME = SPECTRUM\n"
               "DATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 1\nBYTES = 12888\nITEMS = 6444\nITEM_BYTES = 2\n"
               "END_OBJECT = COLUMN\nEND_OBJECT = CONTAINER\nEND_OBJECT = INDEX_TABLE\nEND\n";
    };
    static std::vector<std::string> notes;
    notes.clear();
    const OdlMessageHook old = OdlSetMessageHook([](int, const char*, const char* text) { notes.push_back(text); });
    for (int reps : {2, 16}) {
        SCOPED_TRACE(reps);
        std::string text = label(reps);
        OBJDESC* root = OdlParseFile(nullptr, nullptr, text.data(), nullptr, nullptr, 1, 1, 1, 0);
        ASSERT_NE(root, nullptr);
        notes.clear();
        flat_table flat;
        const bool laid = table_flat_columns(root, &flat);
        if (reps == 2) {
            ASSERT_TRUE(laid);
            EXPECT_EQ(flat.columns.size(), 2u * 6444);
        } else {
            EXPECT_FALSE(laid);
            ASSERT_FALSE(notes.empty());
            EXPECT_EQ(notes[0], "This table would have 103104 columns once its items are laid out, one a column: "
                                "the table window shows at most 100000.");
        }
        OdlFreeTree(root);
    }
    OdlSetMessageHook(old);
}

}  // namespace
