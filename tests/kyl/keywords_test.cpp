// Keyword and tree utilities: value conversions, sequences, class and
// format lookups, table/image/qube keywords and subtree copies.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kyl.h"

namespace {

using Kwds = std::vector<std::pair<const char*, const char*>>;

// A node of class `cls` with the given keywords (a NULL value: no value).
ODLTREE node(const char* cls, const Kwds& kwds = {}) {
    // The node gets only its class name; every other argument is null or zero. Tests that need
    // comments or a file name set them afterwards with OdlSetObjComments and OdlSetObjFilename.
    ODLTREE n = OdlNewObjDesc(cls, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    // Keywords are pasted in list order, so the first pair becomes first_keyword and the last
    // becomes last_keyword. TableStorageType reads first_keyword->size and relies on this. A null
    // value yields a keyword with no value.
    for (const auto& [name, value] : kwds) OdlPasteKwd(OdlNewKwd(name, value, nullptr, nullptr, nullptr, 0), n);
    return n;
}

// Owns one root and frees the whole tree when it goes out of scope, so subtrees pasted under a
// wrapped root need no wrapper of their own. Copying is deleted so one root is never freed twice.
struct Tree {
    ODLTREE root;
    explicit Tree(ODLTREE r) : root(r) {}
    ~Tree() { OdlFreeTree(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

// Searches only this node's own keywords. It returns the stored value pointer itself, so tests can
// compare pointers to prove a utility handed back the tree's text rather than a copy. The result
// is null both for a missing keyword and for one with no value.
const char* value_of(ODLTREE n, const char* name) {
    KEYWORD* k = OdlFindKwd(n, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    return k ? k->value : nullptr;
}

// Runs `f` with standard error captured; returns what it printed.
template <typename F>
std::string quiet(F f) {
    // Capturing keeps expected diagnostics out of the test log and lets a test assert on the exact
    // text. An ASSERT inside f only returns from the lambda, so the capture is still ended on the
    // next line.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Sign, leading zeros and a trailing unit are accepted. Radix notation base#digits# reads the
// digits in that base, with a sign allowed inside the hashes but not before the base: "8#-17#" is
// -(1*8+7) = -15. Values past the range of long fail with the sscanf message rather than "not an
// integer".
TEST(KeywordValues, IntegersIncludingRadixNotation) {
    struct Row {
        const char* value;
        int rc;
        long expect;
        const char* message; // start of error_string when rc is 1
    } rows[] = {
        {"12", 0, 12, nullptr},
        {"-12", 0, -12, nullptr},
        {"+12", 0, 12, nullptr},
        {"0012", 0, 12, nullptr},
        {"5 <KM>", 0, 5, nullptr},
        {"2#1111#", 0, 15, nullptr},
        {"16#FF#", 0, 255, nullptr},
        {"16#ff#", 0, 255, nullptr},
        {"8#-17#", 0, -15, nullptr},
        {"8#+17#", 0, 15, nullptr},
        {"16#7FFFFFFFFFFFFFFF#", 0, 0x7FFFFFFFFFFFFFFF, nullptr},
        {"3.5", 1, 0, "KyKwdValuetoLong: N keyword value is not an integer."},
        {"-16#FF#", 1, 0, "KyKwdValuetoLong: N keyword value is not an integer."},
        {"ABC", 1, 0, "KyKwdValuetoLong: N keyword value is not an integer."},
        {"99999999999999999999", 1, 0, "KyKwdValuetoLong: sscanf failed to convert N keyword value to long"},
        {"16#10000000000000000#", 1, 0, "KyKwdValuetoLong: sscanf failed to convert N keyword value to long"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Tree t(node("IMAGE", {{"N", r.value}}));
        // -777 is a sentinel: a failed conversion must leave the output untouched, which the else
        // branch checks. rc starts at -1 to show the call really assigned it.
        long v = -777;
        int rc = -1;
        // Each row builds a fresh tree holding one keyword N, so rows cannot leak keywords or
        // state into each other.
        std::string err = quiet([&] { rc = KyKwdValuetoLong("N", t.root, &v); });
        EXPECT_EQ(rc, r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(v, r.expect);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(v, -777);
            // A malformed value sets ky_errno to 600 and stores the message in error_string. The
            // same text plus a newline is printed to standard error, as the next checks require.
            EXPECT_EQ(ky_errno, 600);
            EXPECT_STREQ(error_string, r.message);
            EXPECT_EQ(err, std::string(r.message) + "\n");
        }
    }
}

// A missing keyword, or a null node, returns 1 without printing, without touching ky_errno and
// without writing the output. This differs from a malformed value, which reports 600.
TEST(KeywordValues, MissingKeywordsAreSilent) {
    Tree t(node("IMAGE", {{"LINES", "10"}}));
    long l = -1;
    double d = -1;
    char* s = nullptr;
    // Cleared first so a code left over from an earlier test cannot pass for one set here.
    ky_errno = 0;
    std::string err = quiet([&] {
        EXPECT_EQ(KyKwdValuetoLong("LINE_SAMPLES", t.root, &l), 1);
        EXPECT_EQ(KyKwdValuetoDouble("LINE_SAMPLES", t.root, &d), 1);
        EXPECT_EQ(KyKwdValuetoStr("LINE_SAMPLES", t.root, &s), 1);
        EXPECT_EQ(KyKwdValuetoLong("LINES", nullptr, &l), 1);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(ky_errno, 0);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(s, nullptr);
    // Wildcard names find the first match; the text is the tree's own.
    ASSERT_EQ(KyKwdValuetoStr("L*S", t.root, &s), 0);
    // Pointer equality, not string equality: the returned text belongs to the tree and must not be
    // freed by the caller.
    EXPECT_EQ(s, value_of(t.root, "LINES"));
}

// Plain and radix integers convert to double ("16#FF#" gives 255.0), and a trailing unit is
// ignored. Letters, a quoted number and an overflowing exponent such as 1E999 fail with ky_errno
// 600.
TEST(KeywordValues, Reals) {
    struct Row {
        const char* value;
        int rc;
        double expect;
    } rows[] = {
        {"7", 0, 7.0}, {"1.5E3", 0, 1500.0}, {"-.5", 0, -0.5}, {"16#FF#", 0, 255.0},
        {"2.5 <DEG>", 0, 2.5}, {"ABC", 1, 0}, {"\"1.5\"", 1, 0}, {"1E999", 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Tree t(node("IMAGE", {{"X", r.value}}));
        double v = -777;
        int rc = -1;
        quiet([&] { rc = KyKwdValuetoDouble("X", t.root, &v); });
        EXPECT_EQ(rc, r.rc);
        // On failure the sentinel must survive, so a half-converted value never reaches the
        // caller.
        EXPECT_EQ(v, r.rc == 0 ? r.expect : -777);
        if (r.rc) {
            EXPECT_EQ(ky_errno, 600);
        }
    }
}

TEST(KeywordValues, SettingAndDeletingKeywords) {
    Tree t(node("TABLE", {{"ROWS", "10"}, {"NAME", "\"A\""}}));
    // The pointer is kept so later checks prove the setters edit this same keyword in place. It
    // stays first_keyword and keeps its line comment.
    KEYWORD* rows = OdlFindKwd(t.root, "ROWS", nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    OdlSetKwdLineComment(rows, "/* rows */");

    // -1234567890123 needs more than 32 bits, so this checks formatting at full long width. size
    // is updated to the new text's length, 14.
    ASSERT_EQ(KyLongtoKwdValue("ROWS", t.root, -1234567890123L), 0);
    EXPECT_STREQ(rows->value, "-1234567890123");
    EXPECT_EQ(rows->size, std::strlen("-1234567890123"));
    EXPECT_STREQ(rows->line_comment, "/* rows */"); // only the value changes
    EXPECT_EQ(t.root->first_keyword, rows);

    // A null string clears the value and zeroes size but keeps the keyword itself.
    ASSERT_EQ(KyStrtoKwdValue("ROWS", t.root, nullptr), 0);
    EXPECT_EQ(rows->value, nullptr);
    EXPECT_EQ(rows->size, 0u);

    // A missing keyword is appended with the name as given.
    ASSERT_EQ(KyStrtoKwdValue("ROW_*", t.root, "(1,2)"), 0);
    // The appended keyword's value "(1,2)" is flagged is_a_list, and its size is 5, its length.
    // The wildcard name is stored literally, not matched.
    KEYWORD* last = t.root->last_keyword;
    EXPECT_STREQ(last->name, "ROW_*");
    EXPECT_EQ(last->is_a_list, 1);
    EXPECT_EQ(last->size, 5u);
    // The numeric setter also appends a keyword that is not there yet, at the end of the list.
    ASSERT_EQ(KyLongtoKwdValue("COLUMNS", t.root, 3), 0);
    EXPECT_STREQ(t.root->last_keyword->name, "COLUMNS");
    EXPECT_STREQ(t.root->last_keyword->value, "3");

    // Deleting returns 0 once and 1 when the name is gone. A null name or null node also returns
    // 1.
    EXPECT_EQ(KyDeleteKwd("NAME", t.root), 0);
    EXPECT_EQ(value_of(t.root, "NAME"), nullptr);
    EXPECT_EQ(KyDeleteKwd("NAME", t.root), 1);
    EXPECT_EQ(KyDeleteKwd(nullptr, t.root), 1);
    EXPECT_EQ(KyDeleteKwd("ROWS", nullptr), 1);
    // The string setter with a null node returns 1; it runs inside quiet since it may print.
    quiet([&] { EXPECT_EQ(KyStrtoKwdValue("X", nullptr, "1"), 1); });
}

// Names are matched ignoring surrounding blanks and case, and by their ending. "MY_BIT_COLUMN"
// gives BIT_COLUMN, not COLUMN; "XTABLE" gives TABLE and "SPECTRAL_QUBE" gives QUBE. "TABLES",
// blanks and FILE give 0.
TEST(ObjectClass, NamesAndEndings) {
    struct Row {
        const char* cls;
        int code;
    } rows[] = {
        {" index_table ", KY_TABLE}, {"COLUMN", KY_COLUMN},        {"BIT_COLUMN", KY_BIT_COLUMN},
        {"MY_BIT_COLUMN", KY_BIT_COLUMN}, {"TABLES", 0},            {"SPECTRAL_QUBE", KY_QUBE},
        {"XTABLE", KY_TABLE},        {"image", KY_IMAGE},           {"   ", 0},
        {"FILE", 0},
    };
    for (const Row& r : rows) {
        Tree t(node(r.cls));
        EXPECT_EQ(KyGetObjectClass(t.root), r.code) << r.cls;
    }
    // A 210-character class name must still be recognised by its _HISTOGRAM ending.
    std::string long_name(200, 'X');
    long_name += "_HISTOGRAM";
    Tree t(node(long_name.c_str()));
    EXPECT_EQ(KyGetObjectClass(t.root), KY_HISTOGRAM);
    EXPECT_EQ(KyGetObjectClass(nullptr), 0);

    // Code 0 and codes outside the table share the same unknown-class text.
    EXPECT_STREQ(KyObjectClasstoStr(0), "KY_UNKNOWN_CLASS");
    EXPECT_STREQ(KyObjectClasstoStr(KY_IMAGE), "IMAGE");
    EXPECT_STREQ(KyObjectClasstoStr(99), "KY_UNKNOWN_CLASS");
}

TEST(PdsDataTypes, NamesAndCodes) {
    EXPECT_STREQ(KyPDSDataTypetoStr(12), "UNK");
    EXPECT_STREQ(KyPDSDataTypetoStr(0), "\"N/A\"");
    EXPECT_STREQ(KyPDSDataTypetoStr(22), "VAX_REAL");      // VAX_DOUBLE is an alias row
    EXPECT_STREQ(KyPDSDataTypetoStr(3), "MSB_BIT_STRING"); // BIT_STRING comes first but is an alias
    EXPECT_STREQ(KyPDSDataTypetoStr(99), "ASCII_REAL");

    // KyStrtoPDSDataType rewrites its argument in place, stripping quotes, even doubled ones:
    // "\"\"PC_REAL\"\"" becomes PC_REAL. The after column is the buffer's text once the call
    // returns. The format argument changes the result: quoted MSB_INTEGER gives an ASCII integer
    // under format 1 but MSB_INTEGER under 2. Lower-case names are not matched.
    struct Row {
        const char* name;
        int format;
        int code;
        const char* after;
    } rows[] = {
        {"\"MSB_INTEGER\"", 1, KY_ASCII_INTEGER, "MSB_INTEGER"},
        {"\"MSB_INTEGER\"", 2, KY_MSB_INTEGER, "MSB_INTEGER"},
        {"VAX_DOUBLE", 2, KY_VAX_REAL, "VAX_DOUBLE"},
        {"BINARY CODED DECIMAL", 2, KY_BCD, "BINARY CODED DECIMAL"},
        {"BINARY CODED DECIMAL", 0, KY_ASCII_BIT_STRING, "BINARY CODED DECIMAL"},
        {"\"\"PC_REAL\"\"", 2, KY_PC_REAL, "PC_REAL"},
        {"msb_integer", 2, 0, "msb_integer"},
        {"\"N/A\"", 2, 0, "N/A"},
        {"\"\"", 2, 0, ""},
    };
    for (const Row& r : rows) {
        // A writable copy is needed because the call edits its argument, and string literals are
        // read-only.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", r.name);
        EXPECT_EQ(KyStrtoPDSDataType(buf, r.format), r.code) << r.name;
        EXPECT_STREQ(buf, r.after);
    }
    // A null name returns 0 instead of failing.
    EXPECT_EQ(KyStrtoPDSDataType(nullptr, 2), 0);
}

// Asking for LINES renames the first alias present to LINES, trying IMAGE_LINES before
// IMAGE_RECORDS. A second call renames the remaining alias, and a third returns 1 once no alias is
// left.
TEST(Dealias, LinesAliases) {
    Tree t(node("IMAGE", {{"IMAGE_RECORDS", "5"}, {"IMAGE_LINES", "10"}}));
    EXPECT_EQ(KyDealiasKwdName("LINES", t.root), 0);
    EXPECT_STREQ(value_of(t.root, "LINES"), "10"); // IMAGE_LINES is tried first
    EXPECT_STREQ(value_of(t.root, "IMAGE_RECORDS"), "5");
    EXPECT_EQ(KyDealiasKwdName("LINES", t.root), 0);
    EXPECT_EQ(value_of(t.root, "IMAGE_RECORDS"), nullptr);
    EXPECT_EQ(KyDealiasKwdName("LINES", t.root), 1);

    Tree u(node("IMAGE", {{"IMAGE_RECORDS", "7"}}));
    // Passing an alias name looks only for that alias. IMAGE_LINES is absent here, so 1 comes back
    // even though IMAGE_RECORDS, another name for the same keyword, exists.
    EXPECT_EQ(KyDealiasKwdName("IMAGE_LINES", u.root), 1);
    EXPECT_EQ(KyDealiasKwdName("IMAGE_RECORDS", u.root), 0);
    EXPECT_STREQ(value_of(u.root, "LINES"), "7");
    EXPECT_EQ(KyDealiasKwdName("SAMPLES", u.root), 1);
}

// The source tree is root > table > (col1, col2 > bit). The copy is taken from table, the middle
// of the tree, so its parent and siblings must not follow.
TEST(CopyTree, DeepCopiesWithOptions) {
    ODLTREE root = node("ROOT", {{"PDS_VERSION_ID", "PDS3"}});
    ODLTREE table = node("TABLE", {{"ROWS", "3"}, {"ROW_BYTES", "8"}});
    OdlSetObjComments(table, "/* pre */", "/* line */", "/* post */", "/* end */");
    OdlSetObjFilename(table, "x.lbl");
    OdlSetKwdLineComment(table->first_keyword, "/* rows */");
    ODLTREE col1 = node("COLUMN", {{"NAME", "A"}});
    ODLTREE col2 = node("COLUMN", {{"NAME", "B"}});
    ODLTREE bit = node("BIT_COLUMN", {{"NAME", "C"}});
    OdlPasteObjDesc(table, root);
    OdlPasteObjDesc(col1, table);
    OdlPasteObjDesc(col2, table);
    OdlPasteObjDesc(bit, col2);
    // child_count and appl1 are set by hand: the copy must carry the count but clear appl1, since
    // it points at a local the copy does not own.
    table->child_count = 2;
    int marker = 0;
    table->appl1 = &marker;
    // src frees root and, with it, table and its children. The copies below are separate trees
    // freed by their own wrappers.
    Tree src(root);

    // Flags 0 copies everything: keywords, comments, line comments and the file name.
    ODLTREE full = KyCopyTree(table, 0);
    ASSERT_NE(full, nullptr);
    {
        Tree copy(full);
        EXPECT_EQ(full->parent, nullptr);
        EXPECT_EQ(full->right_sibling, nullptr); // the source's siblings are not copied
        EXPECT_EQ(full->level, 0u);
        EXPECT_EQ(full->child_count, 2u);
        EXPECT_EQ(full->appl1, nullptr);
        EXPECT_STREQ(full->pre_comment, "/* pre */");
        EXPECT_STREQ(full->file_name, "x.lbl");
        EXPECT_STREQ(value_of(full, "ROW_BYTES"), "8");
        EXPECT_STREQ(full->first_keyword->line_comment, "/* rows */");
        // Different pointers with equal text show the keywords were duplicated, not shared, so
        // freeing either tree leaves the other valid.
        EXPECT_NE(full->first_keyword, table->first_keyword);
        ASSERT_EQ(OdlGetObjDescChildCount(full), 2u);
        ODLTREE c2 = full->last_child;
        EXPECT_STREQ(value_of(c2, "NAME"), "B");
        ASSERT_NE(c2->first_child, nullptr);
        // Levels are renumbered from the copy root: bit sits at depth 2 under the copied table.
        EXPECT_EQ(c2->first_child->level, 2u);
        EXPECT_STREQ(c2->first_child->class_name, "BIT_COLUMN");
    }

    // With these flags all four object comments and the file name are dropped, while keywords are
    // kept.
    Tree bare(KyCopyTree(table, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT));
    EXPECT_EQ(bare.root->pre_comment, nullptr);
    EXPECT_EQ(bare.root->line_comment, nullptr);
    EXPECT_EQ(bare.root->post_comment, nullptr);
    EXPECT_EQ(bare.root->end_comment, nullptr);
    EXPECT_EQ(bare.root->file_name, nullptr);
    EXPECT_STREQ(value_of(bare.root, "ROWS"), "3");

    // KY_COPY_NO_KEYWORDS applies to descendants too, and the shape of the tree is kept.
    Tree nokw(KyCopyTree(table, KY_COPY_NO_KEYWORDS));
    EXPECT_EQ(nokw.root->first_keyword, nullptr);
    EXPECT_EQ(nokw.root->first_child->first_keyword, nullptr);
    EXPECT_EQ(OdlGetObjDescChildCount(nokw.root), 2u);

    // A null source returns null with ky_errno 530 and prints nothing.
    ky_errno = 0;
    std::string err = quiet([] { EXPECT_EQ(KyCopyTree(nullptr, 0), nullptr); });
    EXPECT_EQ(ky_errno, 530);
    EXPECT_EQ(err, "");
}

// ASCII gives 1; BINARY and ASCII_BINARY give 2. The value is upper-cased in place, keeping any
// quotes. A TABLE without the keyword gives 2, while HISTORY gives 1 even when BINARY is stated.
// Any other value gives 0 and sets error_string.
TEST(Formats, InterchangeFormat) {
    struct Row {
        const char* cls;
        const char* value; // NULL: no keyword
        int expect;
        const char* after;
    } rows[] = {
        {"TABLE", "ascii", 1, "ASCII"},
        {"TABLE", "ASCII_BINARY", 2, "ASCII_BINARY"},
        {"TABLE", "\"binary\"", 2, "\"BINARY\""},
        {"TABLE", nullptr, 2, nullptr},
        {"HISTORY", "BINARY", 1, "BINARY"},
        {"TABLE", "EBCDIC", 0, "EBCDIC"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(none)");
        // A null value means the keyword is left out entirely rather than given no value.
        Tree t(r.value ? node(r.cls, {{"INTERCHANGE_FORMAT", r.value}}) : node(r.cls));
        int got = -1;
        quiet([&] { got = KyGetObjectInterchangeFormat(t.root); });
        EXPECT_EQ(got, r.expect);
        if (r.value) {
            EXPECT_STREQ(value_of(t.root, "INTERCHANGE_FORMAT"), r.after);
        }
        if (r.expect == 0) {
            EXPECT_STREQ(error_string, "KyGetObjectInterchangeFormat: invalid interchange format: EBCDIC.");
        }
    }
}

// The value is normalised in place: quotes, apostrophes and blanks are stripped, it is
// upper-cased, and size is cut to the new length. SERIES and INDEX_TABLE count as table classes,
// and a missing keyword gives 1. An unknown value gives 0 with 531. A class that is not table-like
// gives 0 with 530, whatever the keyword says.
TEST(Formats, TableStorageType) {
    struct Row {
        const char* cls;
        const char* value;
        int expect;
        const char* after;
        int err;
    } rows[] = {
        {"TABLE", "\"row_major\"", 1, "ROW_MAJOR", 0},
        {"SERIES", "' column_major '", 2, "COLUMN_MAJOR", 0},
        {"INDEX_TABLE", nullptr, 1, nullptr, 0},
        {"TABLE", "DIAGONAL", 0, "DIAGONAL", 531},
        {"COLUMN", "ROW_MAJOR", 0, "ROW_MAJOR", 530},
        {"ARRAY", nullptr, 0, nullptr, 530},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.cls) + " " + (r.value ? r.value : "(none)"));
        Tree t(r.value ? node(r.cls, {{"TABLE_STORAGE_TYPE", r.value}}) : node(r.cls));
        // Reset per row, so a 0 in the err column proves nothing was reported.
        ky_errno = 0;
        int got = -1;
        quiet([&] { got = KyGetTableStorageType(t.root); });
        EXPECT_EQ(got, r.expect);
        EXPECT_EQ(ky_errno, r.err);
        if (r.value) {
            EXPECT_STREQ(value_of(t.root, "TABLE_STORAGE_TYPE"), r.after);
            EXPECT_EQ(t.root->first_keyword->size, std::strlen(r.after));
        }
    }
}

// SPECTRUM counts as table-like, and ROWS in radix form ("16#10#") reads as 16. The absent
// ROW_SUFFIX_BYTES comes back as 0 rather than an error.
TEST(DescriptiveKeywords, Table) {
    Tree t(node("SPECTRUM", {{"ROWS", "16#10#"}, {"ROW_BYTES", "40"}, {"ROW_PREFIX_BYTES", "4"},
                             {"INTERCHANGE_FORMAT", "ASCII"}, {"TABLE_STORAGE_TYPE", "COLUMN_MAJOR"}}));
    long rows = 0, row_bytes = 0, prefix = -1, suffix = -1;
    int format = 0, storage = 0;
    ASSERT_EQ(KyGetTableKeywords(t.root, &rows, &row_bytes, &prefix, &suffix, &format, &storage), 0);
    EXPECT_EQ(rows, 16);
    EXPECT_EQ(row_bytes, 40);
    EXPECT_EQ(prefix, 4);
    EXPECT_EQ(suffix, 0);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(storage, 2);

    // A ROWS that is not an integer is reported as missing, like an absent one. Errors raised by
    // the helpers this call uses keep those helpers' own names in the message.
    struct Bad {
        const char* cls;
        Kwds kwds;
        int err;
        const char* message;
    } bad[] = {
        {"TABLE", {{"ROW_BYTES", "4"}}, 531, "KyGetTableKeywords: ROWS keyword missing."},
        {"TABLE", {{"ROWS", "1.5"}, {"ROW_BYTES", "4"}}, 531, "KyGetTableKeywords: ROWS keyword missing."},
        {"TABLE", {{"ROWS", "2"}}, 531, "KyGetTableKeywords: ROW_BYTES keyword missing."},
        {"IMAGE", {{"ROWS", "2"}, {"ROW_BYTES", "4"}}, 530, "KyGetTableKeywords: input ODL tree node must have TABLE-like class"},
        // an ARRAY passes the class test but has no storage type
        {"ARRAY", {{"ROWS", "2"}, {"ROW_BYTES", "4"}}, 530, "KyGetTableStorageType: input ODL tree node must have TABLE-like class"},
        {"TABLE", {{"ROWS", "2"}, {"ROW_BYTES", "4"}, {"INTERCHANGE_FORMAT", "HEX"}}, 531,
         "KyGetObjectInterchangeFormat: invalid interchange format: HEX."},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        Tree u(node(b.cls, b.kwds));
        int rc = 0;
        // The outputs from the good call are reused; only rc, ky_errno and the message are
        // checked.
        quiet([&] { rc = KyGetTableKeywords(u.root, &rows, &row_bytes, &prefix, &suffix, &format, &storage); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(ky_errno, b.err);
        EXPECT_STREQ(error_string, b.message);
    }
}

// Unknown encodings and a multi-band image without a band storage type set ky_errno to 531 yet
// still return 0 with every other output filled. Quoted and lower-case values are accepted, and
// "N/A" gives 0 without an error. Prefix and suffix default to 0.
TEST(DescriptiveKeywords, ImageEncodingsAndBands) {
    const Kwds base = {{"LINES", "2"}, {"LINE_SAMPLES", "3"}, {"SAMPLE_BITS", "8"}, {"SAMPLE_TYPE", "MSB_INTEGER"}};
    struct Row {
        Kwds extra;
        int encoding;
        long bands;
        int storage;
        int err; // ky_errno after the call (0: nothing reported)
    } rows[] = {
        {{}, KY_UNCOMPRESSED, 1, 0, 0},
        {{{"ENCODING_TYPE", "\"N/A\""}}, KY_UNCOMPRESSED, 1, 0, 0},
        {{{"ENCODING_TYPE", "HFD_COMPRESSED"}}, KY_HUFFMAN_FIRST_DIFFERENCE, 1, 0, 0},
        {{{"ENCODING_TYPE", "\"huffman_first_difference\""}}, KY_HUFFMAN_FIRST_DIFFERENCE, 1, 0, 0},
        {{{"ENCODING_TYPE", "CLEM-JPEG-1"}}, KY_CLEMENTINE_JPEG, 1, 0, 0},
        {{{"ENCODING_TYPE", "PREVIOUS_PIXEL"}}, KY_PREVIOUS_PIXEL, 1, 0, 0},
        {{{"ENCODING_TYPE", "GIF"}}, KY_GIF, 1, 0, 0},
        {{{"ENCODING_TYPE", "JPEG"}}, KY_UNKNOWN_ENCODING_TYPE, 1, 0, 531},
        {{{"BANDS", "3"}}, KY_UNCOMPRESSED, 3, 0, 531},
        {{{"BANDS", "3"}, {"BAND_STORAGE_TYPE", "BAND_SEQUENTIAL"}}, KY_UNCOMPRESSED, 3, KY_BAND_SEQUENTIAL, 0},
        {{{"BANDS", "3"}, {"BAND_STORAGE_TYPE", "\"line_interleaved\""}}, KY_UNCOMPRESSED, 3, KY_LINE_INTERLEAVED, 0},
        {{{"BANDS", "2"}, {"BAND_STORAGE_TYPE", "\"BAND SEQUENTIAL\""}}, KY_UNCOMPRESSED, 2, KY_BAND_SEQUENTIAL, 0},
        {{{"BANDS", "3"}, {"BAND_STORAGE_TYPE", "SAMPLE_INTERLEAVED"}}, KY_UNCOMPRESSED, 3, KY_SAMPLE_INTERLEAVED, 0},
        {{{"BANDS", "3"}, {"BAND_STORAGE_TYPE", "N/A"}}, KY_UNCOMPRESSED, 3, 0, 0},
        {{{"BANDS", "3"}, {"BAND_STORAGE_TYPE", "PLANAR"}}, KY_UNCOMPRESSED, 3, 0, 531},
    };
    for (const Row& r : rows) {
        Kwds kwds = base;
        // The extra keywords follow the base four, so the required ones are always present.
        kwds.insert(kwds.end(), r.extra.begin(), r.extra.end());
        Tree t(node("IMAGE", kwds));
        SCOPED_TRACE(r.extra.empty() ? "(plain)" : r.extra.back().second);
        long lines = 0, samples = 0, bits = 0, bands = 0, prefix = -1, suffix = -1;
        char* type = nullptr;
        int storage = -1, encoding = -1, rc = -1;
        // Reset because several rows expect 531 and the next must start from 0.
        ky_errno = 0;
        quiet([&] {
            rc = KyGetImageKeywords(t.root, &lines, &samples, &bits, &type, &bands, &storage, &prefix, &suffix, &encoding);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(lines, 2);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(bits, 8);
        // The sample type is the tree's own string, so it must not be freed.
        EXPECT_EQ(type, value_of(t.root, "SAMPLE_TYPE"));
        EXPECT_EQ(prefix, 0);
        EXPECT_EQ(suffix, 0);
        EXPECT_EQ(encoding, r.encoding);
        EXPECT_EQ(bands, r.bands);
        EXPECT_EQ(storage, r.storage);
        EXPECT_EQ(ky_errno, r.err);
    }

    // Required keywords, in order, and the class.
    struct Bad {
        const char* cls;
        const char* drop;
        const char* message;
        int err;
    } bad[] = {
        {"IMAGE", "LINES", "KyGetImageKeywords: LINES keyword missing.", 531},
        {"IMAGE", "LINE_SAMPLES", "KyGetImageKeywords: LINE_SAMPLES keyword missing.", 531},
        {"IMAGE", "SAMPLE_BITS", "KyGetImageKeywords: SAMPLE_BITS keyword missing.", 531},
        {"IMAGE", "SAMPLE_TYPE", "KyGetImageKeywords: SAMPLE_TYPE keyword missing.", 531},
        {"TABLE", "", "KyGetImageKeywords: input ODL tree node must have class IMAGE.", 530},
        {"IMAGE", "SAMPLE_TYPE=", "KyGetImageKeywords: SAMPLE_TYPE keyword missing.", 531}, // no value
    };
    // Each row drops the base keyword named by drop. "" and "SAMPLE_TYPE=" match no name, so
    // nothing is dropped for them.
    for (const Bad& b : bad) {
        Kwds kwds;
        for (const auto& k : base)
            if (std::strcmp(k.first, b.drop) != 0) kwds.push_back(k);
        if (std::strcmp(b.drop, "SAMPLE_TYPE=") == 0) {
            // This removes SAMPLE_TYPE only because it is last in base; it is re-added with no
            // value, which must count as missing.
            kwds.pop_back();
            kwds.push_back({"SAMPLE_TYPE", nullptr});
        }
        // An optional keyword is present, so the failures come from the required keywords or the
        // class alone.
        kwds.push_back({"LINE_PREFIX_BYTES", "12"});
        Tree t(node(b.cls, kwds));
        // Left uninitialised because a failing call is not expected to write them and they are
        // never read.
        long l, s, bits, bands, prefix, suffix;
        char* type;
        int storage, encoding, rc = 0;
        quiet([&] { rc = KyGetImageKeywords(t.root, &l, &s, &bits, &type, &bands, &storage, &prefix, &suffix, &encoding); });
        EXPECT_EQ(rc, 1) << b.message;
        EXPECT_EQ(ky_errno, b.err);
        EXPECT_STREQ(error_string, b.message);
    }
}

// Parentheses and braces both delimit, nested groups are flattened, and blanks inside an element
// are kept. Quotes stay in the text but do not protect commas: "'A,B'" splits into "'A" and "B'".
// A bare value is one element. An empty element, an unbracketed list, or more groups than the
// commas leave room for all fail.
TEST(Sequences, TextElements) {
    struct Row {
        const char* value;
        std::vector<const char*> elements; // empty: the parse fails
    } rows[] = {
        {"(1,2,3)", {"1", "2", "3"}},
        {"(A B, C)", {"A B", "C"}},
        {"5", {"5"}},
        {"(\"X\", 'Y Z')", {"\"X\"", "'Y Z'"}},
        {"('A,B', C)", {"'A", "B'", "C"}},
        {"((1,2),(3,4))", {"1", "2", "3", "4"}},
        {"{1, 2}", {"1", "2"}},
        {"(1,,2)", {}},
        {"A, B", {}},
        // more elements than commas promise slots: refused, nothing written past the array
        {"(1)(2)(3)(4)(5)(6)(7)(8)", {}},
        {"(1 2)(3)", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Tree t(node("QUBE", {{"SEQ", r.value}}));
        char** texts = nullptr;
        int n = -1, rc = -1;
        // On failure the call must leave n at 0 and texts null, so callers have nothing to free.
        quiet([&] { rc = KySequencetoStrArray("SEQ", t.root, &texts, &n); });
        if (r.elements.empty()) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(texts, nullptr);
            EXPECT_EQ(ky_errno, 600);
            EXPECT_STREQ(error_string, "KySequencetoStrArray: error parsing SEQ sequence");
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(n, static_cast<int>(r.elements.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_STREQ(texts[i], r.elements[static_cast<size_t>(i)]);
            // The caller owns every element and the array itself, and frees each with KyFree.
            KyFree(texts[i]);
        }
        KyFree(texts);
    }

    Tree t(node("QUBE", {{"EMPTY", ""}, {"NONE", nullptr}}));
    char** texts = nullptr;
    int n = -1;
    ky_errno = 0;
    // A missing keyword and one with no value both return 1 without setting ky_errno, unlike a
    // parse error.
    EXPECT_EQ(KySequencetoStrArray("MISSING", t.root, &texts, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(KySequencetoStrArray("NONE", t.root, &texts, &n), 1);
    EXPECT_EQ(ky_errno, 0);
}

// Elements may use radix notation and signs. A non-numeric element, or more groups than fit, fails
// with ky_errno 600 and n 0. "2.5X" reads its decimal prefix, 2.
TEST(Sequences, NumberElements) {
    struct Row {
        const char* value;
        std::vector<long> numbers; // empty: the conversion fails
    } rows[] = {
        {"(16#FF#, -2, +3)", {255, -2, 3}},
        {"(1024, 1024, 2)", {1024, 1024, 2}},
        {"(7)", {7}},
        {"(1, A)", {}},
        {"(1, 2.5X)", {1, 2}}, // a decimal prefix reads, as for the label's scanners
        {"(1)(2)(3)", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Tree t(node("QUBE", {{"SEQ", r.value}}));
        long* numbers = nullptr;
        int n = -1, rc = -1;
        quiet([&] { rc = KySequencetoLongArray("SEQ", t.root, &numbers, &n); });
        if (r.numbers.empty()) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(ky_errno, 600);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // Copied into a vector so the whole array is compared at once. The array belongs to the
        // caller.
        ASSERT_EQ(std::vector<long>(numbers, numbers + n), r.numbers);
        KyFree(numbers);
    }
}

// A qube must have three axes. Core and suffix counts come back as arrays of three longs and the
// axis names as three strings, all owned by the caller. The item type is the tree's own text.
TEST(DescriptiveKeywords, Qube) {
    const Kwds good = {{"AXES", "3"},
                       {"AXIS_NAME", "(SAMPLE, LINE, BAND)"},
                       {"CORE_ITEMS", "(64, 32, 17)"},
                       {"CORE_ITEM_BYTES", "2"},
                       {"CORE_ITEM_TYPE", "SUN_INTEGER"},
                       {"SUFFIX_ITEMS", "(1, 0, 0)"}};
    {
        Tree t(node("SPECTRAL_QUBE", good));
        long *core = nullptr, *suffix = nullptr, bytes = 0;
        char** names = nullptr;
        char* type = nullptr;
        ASSERT_EQ(KyGetQubeKeywords(t.root, &core, &names, &suffix, &bytes, &type), 0);
        EXPECT_EQ(std::vector<long>(core, core + 3), (std::vector<long>{64, 32, 17}));
        EXPECT_EQ(std::vector<long>(suffix, suffix + 3), (std::vector<long>{1, 0, 0}));
        EXPECT_STREQ(names[0], "SAMPLE");
        EXPECT_STREQ(names[2], "BAND");
        EXPECT_EQ(bytes, 2);
        EXPECT_EQ(type, value_of(t.root, "CORE_ITEM_TYPE"));
        for (int i = 0; i < 3; ++i) KyFree(names[i]);
        KyFree(names);
        KyFree(core);
        KyFree(suffix);
    }
    {
        // THEMIS qubes leave SUFFIX_ITEMS out; the product is named anywhere
        // in the label, before the qube as real products do or after it.
        Kwds kwds(good.begin(), good.end() - 1);
        ODLTREE root = node("ROOT", {{"INSTRUMENT_ID", "THEMIS"}});
        OdlPasteObjDesc(node("QUBE", kwds), root);
        Tree t(root);
        long *core = nullptr, *suffix = nullptr, bytes = 0;
        char** names = nullptr;
        char* type = nullptr;
        ASSERT_EQ(KyGetQubeKeywords(root->first_child, &core, &names, &suffix, &bytes, &type), 0);
        EXPECT_EQ(std::vector<long>(suffix, suffix + 3), (std::vector<long>{0, 0, 0}));
        for (int i = 0; i < 3; ++i) KyFree(names[i]);
        KyFree(names);
        KyFree(core);
        KyFree(suffix);
    }
    struct Bad {
        const char* cls;
        const char* name;  // keyword changed
        const char* value; // NULL: dropped
        int err;
        const char* message;
    } bad[] = {
        {"IMAGE", "", nullptr, 530, "KyGetQubeKeywords: input ODLTREE node is not an QUBE object."},
        {"QUBE", "AXES", nullptr, 531, "KyGetQubeKeywords: couldn't find AXES keyword."},
        {"QUBE", "AXES", "2", 520, "KyGetQubeKeywords: AXES not equal to 3."},
        {"QUBE", "CORE_ITEMS", "(64, 32)", 520, "KyGetQubeKeywords: CORE_ITEMS doesn't have 3 elements."},
        {"QUBE", "CORE_ITEMS", "(64, X, 1)", 531, "KyGetQubeKeywords: couldn't find CORE_ITEMS keyword."},
        {"QUBE", "AXIS_NAME", "(A, B)", 520, "KyGetQubeKeywords: AXIS_NAME array doesn't have 3 elements."},
        {"QUBE", "AXIS_NAME", nullptr, 531, "KyGetQubeKeywords: couldn't find AXIS_NAME keyword."},
        {"QUBE", "SUFFIX_ITEMS", nullptr, 531, "KyGetQubeKeywords: couldn't find SUFFIX_ITEMS keyword."},
        {"QUBE", "SUFFIX_ITEMS", "(0, 0, 0, 0)", 520, "KyGetQubeKeywords: SUFFIX_ITEMS doesn't have 3 elements."},
        {"QUBE", "CORE_ITEM_BYTES", nullptr, 531, "KyGetQubeKeywords: couldn't find CORE_ITEM_BYTES keyword."},
        {"QUBE", "CORE_ITEM_TYPE", nullptr, 531, "KyGetQubeKeywords: couldn't find CORE_ITEM_TYPE keyword."},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        Kwds kwds;
        // A row's keyword is dropped when its value is null and replaced otherwise. The empty name
        // used for the IMAGE row keeps all keywords, so only the class fails.
        for (const auto& k : good) {
            if (std::strcmp(k.first, b.name) != 0)
                kwds.push_back(k);
            else if (b.value)
                kwds.push_back({k.first, b.value});
        }
        Tree t(node(b.cls, kwds));
        long *core = nullptr, *suffix = nullptr, bytes = -1;
        char** names = nullptr;
        char* type = nullptr;
        int rc = 0;
        quiet([&] { rc = KyGetQubeKeywords(t.root, &core, &names, &suffix, &bytes, &type); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(ky_errno, b.err);
        EXPECT_STREQ(error_string, b.message);
        // Nothing is handed out on failure (leaks would show under the sanitizer).
        EXPECT_EQ(core, nullptr);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(suffix, nullptr);
    }
}

} // namespace

namespace {

// The utilities read values as the label parser stores them: continued
// lines joined by blanks, units after the number, radix integers.
TEST(DescriptiveKeywords, ParsedLabel) {
    // CRLF endings, sequences continued onto a second line and a radix item (16#40# is 64) all go
    // through the real parser.
    std::string text =
        "PDS_VERSION_ID = PDS3\r\n"
        "OBJECT = SPECTRAL_QUBE\r\n"
        "  AXES = 3\r\n"
        "  AXIS_NAME = (SAMPLE, LINE,\r\n"
        "               BAND)\r\n"
        "  CORE_ITEMS = (16#40#, 32,\r\n"
        "                17)\r\n"
        "  CORE_ITEM_BYTES = 2\r\n"
        "  CORE_ITEM_TYPE = SUN_INTEGER\r\n"
        "  SUFFIX_ITEMS = (0, 0, 1)\r\n"
        "  SAMPLE_INTERVAL = 1.5 <KM>\r\n"
        "END_OBJECT = SPECTRAL_QUBE\r\n"
        "END\r\n";
    // The parser takes a mutable, null-terminated buffer, so the text is copied and terminated.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    ODLTREE root = OdlParseLabelString(buf.data(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    Tree t(root);
    // PDS_VERSION_ID is a keyword of the root, so the root's first child is the qube object.
    ODLTREE qube = root->first_child;
    ASSERT_NE(qube, nullptr);
    EXPECT_EQ(KyGetObjectClass(qube), KY_QUBE);

    long *core = nullptr, *suffix = nullptr, bytes = 0;
    char** names = nullptr;
    char* type = nullptr;
    ASSERT_EQ(KyGetQubeKeywords(qube, &core, &names, &suffix, &bytes, &type), 0);
    EXPECT_EQ(std::vector<long>(core, core + 3), (std::vector<long>{64, 32, 17}));
    EXPECT_EQ(std::vector<long>(suffix, suffix + 3), (std::vector<long>{0, 0, 1}));
    EXPECT_STREQ(names[2], "BAND");
    EXPECT_STREQ(type, "SUN_INTEGER");
    for (int i = 0; i < 3; ++i) KyFree(names[i]);
    KyFree(names);
    KyFree(core);
    KyFree(suffix);

    double interval = 0;
    ASSERT_EQ(KyKwdValuetoDouble("SAMPLE_INTERVAL", qube, &interval), 0);
    // The <KM> unit after the number is ignored and the value reads exactly as 1.5.
    EXPECT_EQ(interval, 1.5);
}

} // namespace
