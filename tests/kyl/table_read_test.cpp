// Table, array, histogram and history reads, and table cuts, on generated
// products: every data type in binary and ASCII tables, row- and
// column-major, with a repeated container and spaced items, read into binary
// and ASCII destinations; every value decoded through the rewritten label
// alone (and through the label printed and parsed back) and compared with
// what the test wrote.  Sub-tables are compared with the matching slice of
// the whole table; labels that promise more than a buffer holds, empty
// tables and files that end early are refused or reported as the readers
// promise.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"
#include "object_fixtures.h"
#include "table_fixtures.h"

namespace {

using namespace table_test;

using TableReadTest = kc_test::PcProfileTest;
using kc_test::Label;
using kc_test::Owned;

// Every binary data type the conversion table knows, in the sizes archives use.
const TypeInfo kBinaryTypes[] = {
    {"MSB_INTEGER", 1, Kind::SInt, true},         {"MSB_INTEGER", 2, Kind::SInt, true},
    {"MSB_INTEGER", 4, Kind::SInt, true},         {"MSB_UNSIGNED_INTEGER", 1, Kind::UInt, true},
    {"MSB_UNSIGNED_INTEGER", 2, Kind::UInt, true}, {"MSB_UNSIGNED_INTEGER", 4, Kind::UInt, true},
    {"LSB_INTEGER", 1, Kind::SInt, false},        {"LSB_INTEGER", 2, Kind::SInt, false},
    {"LSB_INTEGER", 4, Kind::SInt, false},        {"LSB_INTEGER", 8, Kind::SInt, false},
    {"LSB_UNSIGNED_INTEGER", 1, Kind::UInt, false}, {"LSB_UNSIGNED_INTEGER", 2, Kind::UInt, false},
    {"LSB_UNSIGNED_INTEGER", 4, Kind::UInt, false}, {"LSB_UNSIGNED_INTEGER", 8, Kind::UInt, false},
    {"IEEE_REAL", 4, Kind::Real, true},           {"IEEE_REAL", 8, Kind::Real, true},
    {"PC_REAL", 4, Kind::Real, false},            {"PC_REAL", 8, Kind::Real, false},
    {"VAX_REAL", 4, Kind::VaxF, false},           {"IEEE_COMPLEX", 8, Kind::Complex, true},
    {"PC_COMPLEX", 16, Kind::Complex, false},     {"MSB_BIT_STRING", 2, Kind::UInt, true},
    {"LSB_BIT_STRING", 3, Kind::UInt, false},     {"MSB_UNSIGNED_INTEGER", 8, Kind::UInt, true},
    {"CHARACTER", 7, Kind::Text, true},           {"TIME", 9, Kind::Text, true},
    {"SUN_INTEGER", 2, Kind::SInt, true},         {"VAX_UNSIGNED_INTEGER", 2, Kind::UInt, false},
};

const TypeInfo kContainerTypes[] = {{"MSB_INTEGER", 2, Kind::SInt, true}, {"IEEE_REAL", 4, Kind::Real, true}};

const TypeInfo kAsciiTypes[] = {
    {"ASCII_INTEGER", 7, Kind::SInt, false}, {"ASCII_REAL", 10, Kind::Real, false},
    {"CHARACTER", 6, Kind::Text, false},     {"TIME", 8, Kind::Text, false},
    {"DATE", 7, Kind::Text, false},
};

// A table of every type: numeric fields get 2 items; the container (row-
// major tables only) repeats 3 times.
Layout every_type(bool ascii, bool column_major) {
    Layout l;
    l.ascii = ascii;
    l.column_major = column_major;
    l.rows = 5;
    int k = 0;
    if (ascii) {
        for (const TypeInfo& t : kAsciiTypes) l.fields.push_back({"F" + std::to_string(k++), &t, 1});
        // Spaced items: 3 integers of 7 characters, one separator between.
        // A row's value ends with its last item (BYTES 23, not 3 x 8), so a
        // column-major column of them is not one even run of items.
        l.fields.push_back({"SPACED", &kAsciiTypes[0], 3, 8});
    } else {
        for (const TypeInfo& t : kBinaryTypes)
            l.fields.push_back({"F" + std::to_string(k++), &t, t.kind == Kind::Text ? 1 : 2});
        // Spaced binary items, converted on the way: 4-byte integers 6 bytes
        // apart and 8-byte reals at an odd spacing.
        l.fields.push_back({"SPACED", &kBinaryTypes[2], 3, 6});
        l.fields.push_back({"SPACED_R", &kBinaryTypes[15], 2, 11});
    }
    if (!column_major) {
        l.container_name = "GROUP";
        l.container_reps = 3;
        if (ascii) {
            l.inner.push_back({"G_INT", &kAsciiTypes[0], 1});
            l.inner.push_back({"G_REAL", &kAsciiTypes[1], 1});
        } else {
            l.inner.push_back({"G_INT", &kContainerTypes[0], 2});
            l.inner.push_back({"G_REAL", &kContainerTypes[1], 1});
        }
    }
    l.place();
    return l;
}

std::string join(const std::vector<std::string>& v, size_t max = 8) {
    std::string s;
    for (size_t k = 0; k < v.size() && k < max; ++k) s += v[k] + "\n";
    if (v.size() > max) s += "... " + std::to_string(v.size() - max) + " more\n";
    return s;
}

// Every data type, both storage orders, both destinations: the values come
// back as written, read through the rewritten label, and again through that
// label printed and parsed back.  The label also says what the data are:
// the interchange format of the destination, the columns left (no SPAREs),
// the rows restored for column-major tables.
TEST_F(TableReadTest, EveryTypeEveryLayoutEveryDestination) {
    const std::string dir = kc_test::scratch_dir("table_every_type");
    for (bool ascii : {false, true})
        for (bool column_major : {false, true})
            for (int dst : {KY_BINARY_INTERCHANGE_FORMAT, KY_ASCII_INTERCHANGE_FORMAT}) {
                const Layout l = every_type(ascii, column_major);
                const std::string base = std::string(ascii ? "A" : "B") + (column_major ? "C" : "R") + std::to_string(dst);
                SCOPED_TRACE(base);
                const char* record_type = column_major ? "UNDEFINED" : ascii ? "STREAM" : "FIXED_LENGTH";
                Label label(write_product(dir, base, l, record_type));
                ASSERT_NE(label.t, nullptr);
                Ky_profile.dst_format_for_ASCII_src = static_cast<unsigned char>(dst);
                Ky_profile.dst_format_for_binary_src = static_cast<unsigned char>(dst);
                ky_errno = 0;
                Owned o(KyReadTable(label.t->first_child));
                ASSERT_NE(o.o, nullptr) << error_string;
                EXPECT_NE(ky_errno, KY_WARN_DATA_SHORT) << error_string;
                ODLTREE t = o.o->odltree;
                EXPECT_EQ(t->parent, nullptr);
                EXPECT_EQ(o.o->is_in_memory, 1);
                EXPECT_EQ(kwd(t, "INTERCHANGE_FORMAT"), dst == KY_ASCII_INTERCHANGE_FORMAT ? "ASCII" : "BINARY");
                EXPECT_EQ(kwd_long(t, "ROWS"), l.rows);
                EXPECT_EQ(kwd(t, "OLD_ROWS"), "<none>");
                EXPECT_EQ(o.o->size, kwd_long(t, "ROWS") * kwd_long(t, "ROW_BYTES"));
                EXPECT_EQ(find_named(t, "SPARE"), nullptr);
                EXPECT_EQ(kwd_long(t, "COLUMNS"), static_cast<long>(OdlGetObjDescChildCount(t)));
                EXPECT_EQ(kwd(label.t->first_child, "TABLE_STORAGE_TYPE"), column_major ? "COLUMN_MAJOR" : "<none>");
                EXPECT_EQ(join(check_cells(o.o, t, l)), "");

                // A parentless object prints as a label of its own: the
                // table's keywords at the top, its columns below.
                Label printed(reparse(t, dir));
                ASSERT_NE(printed.t, nullptr);
                EXPECT_EQ(join(check_cells(o.o, printed.t, l)), "") << "through the printed label";
            }
}

// Aligned destinations: every number starts on its boundary in memory
// (8-byte reals on 8 under RISC alignment), in row-major rows and in the
// blocks of column-major columns alike; the padding stays in the label as
// SPARE columns or START_BYTE gaps, and the label still reads every value.
TEST_F(TableReadTest, AlignedDestinationsStillDescribeTheData) {
    const std::string dir = kc_test::scratch_dir("table_aligned");
    for (int alignment : {KY_ALIGN_EVEN, KY_ALIGN_RISC})
        for (bool column_major : {false, true}) {
            SCOPED_TRACE(std::to_string(alignment) + (column_major ? " column-major" : " row-major"));
            const Layout l = every_type(false, column_major);
            Label label(write_product(dir, "L" + std::to_string(alignment) + (column_major ? "C" : "R"), l, "UNDEFINED"));
            ASSERT_NE(label.t, nullptr);
            Ky_profile.dst_alignment_type = static_cast<unsigned char>(alignment);
            Owned o(KyReadTable(label.t->first_child));
            ASSERT_NE(o.o, nullptr) << error_string;
            EXPECT_EQ(join(check_cells(o.o, o.o->odltree, l)), "");
            Label printed(reparse(o.o->odltree, dir));
            ASSERT_NE(printed.t, nullptr);
            EXPECT_EQ(join(check_cells(o.o, printed.t, l)), "") << "through the printed label";
            EXPECT_EQ(o.o->profile.dst_alignment_type, alignment);
            EXPECT_EQ(Ky_profile.dst_alignment_type, alignment);
            // Where the first value of each column of host numbers lies (the
            // others follow at multiples of the item size); types kept as
            // they are in the file are copied bytes and need no boundary.
            const long rows = kwd_long(o.o->odltree, "ROWS");
            for (ODLTREE c = o.o->odltree->first_child; c; c = c->right_sibling) {
                const std::string type = kwd(c, "DATA_TYPE");
                if (type.rfind("LSB_", 0) != 0 && type.rfind("PC_", 0) != 0) continue;
                long size = kwd_long(c, "ITEM_BYTES") > 0 ? kwd_long(c, "ITEM_BYTES") : kwd_long(c, "BYTES");
                if (type.find("COMPLEX") != std::string::npos) size /= 2;  // two reals
                const long boundary = size < 2 ? 1 : alignment == KY_ALIGN_EVEN ? 2 : size > 8 ? 8 : size;
                const long at = (kwd_long(c, "START_BYTE") - 1) * (column_major ? rows : 1);
                EXPECT_EQ(at % boundary, 0) << kwd(c, "NAME") << " " << type << " at " << at;
            }
            // Converted again in memory under the same profile: the same values.
            Owned again(KyConvertObject(o.o));
            ASSERT_NE(again.o, nullptr) << error_string;
            EXPECT_EQ(join(check_cells(again.o, again.o->odltree, l)), "") << "converted again";
            EXPECT_EQ(again.o->profile.dst_alignment_type, alignment);
        }
}

// What the host form of a few types is called in memory: the label names
// the native types of the little-endian IEEE host.
TEST_F(TableReadTest, BinaryDestinationNamesHostTypes) {
    const std::string dir = kc_test::scratch_dir("table_host_types");
    const Layout l = every_type(false, false);
    Label label(write_product(dir, "H", l, "FIXED_LENGTH"));
    ASSERT_NE(label.t, nullptr);
    Owned o(KyReadTable(label.t->first_child));
    ASSERT_NE(o.o, nullptr);
    const struct {
        const char* field;
        const char* type;
        long item_bytes;
    } rows[] = {{"F1", "LSB_INTEGER", 2},  {"F4", "LSB_UNSIGNED_INTEGER", 2}, {"F9", "LSB_INTEGER", 8},
                {"F15", "PC_REAL", 8},     {"F18", "PC_REAL", 4},           {"F19", "PC_COMPLEX", 8},
                {"F24", "CHARACTER", -1},  {"G_REAL", "PC_REAL", -1}};
    for (const auto& r : rows) {
        ODLTREE col = find_named(o.o->odltree, r.field);
        ASSERT_NE(col, nullptr) << r.field;
        EXPECT_EQ(kwd(col, "DATA_TYPE"), r.type) << r.field;
        EXPECT_EQ(kwd_long(col, "ITEM_BYTES"), r.item_bytes) << r.field;
    }
}

// A sub-table read from the file equals the matching slice of the whole
// table, whatever order the columns are listed in; the same cut from the
// table in memory gives the same bytes and layout.
TEST_F(TableReadTest, SubTablesEqualSlicesOfTheWholeTable) {
    const std::string dir = kc_test::scratch_dir("table_sub");
    for (bool ascii : {false, true})
        for (int dst : {KY_BINARY_INTERCHANGE_FORMAT, KY_ASCII_INTERCHANGE_FORMAT}) {
            SCOPED_TRACE(std::string(ascii ? "ascii" : "binary") + " into " + std::to_string(dst));
            Ky_profile.dst_format_for_ASCII_src = static_cast<unsigned char>(dst);
            Ky_profile.dst_format_for_binary_src = static_cast<unsigned char>(dst);
            const Layout l = every_type(ascii, false);
            Label label(write_product(dir, ascii ? "SA" : "SB", l, ascii ? "STREAM" : "FIXED_LENGTH"));
            ASSERT_NE(label.t, nullptr);
            ODLTREE table = label.t->first_child;
            Owned whole(KyReadTable(table));
            ASSERT_NE(whole.o, nullptr);

            const std::vector<std::vector<std::string>> picks = {
                {"GROUP", "F2", "F0"}, {"F1"}, {l.fields.back().name, "F3"}, {"GROUP"}};
            for (const auto& pick : picks)
                for (auto [start, stop] : {std::pair<long, long>{1, 5}, {2, 4}, {5, 5}}) {
                    SCOPED_TRACE(pick.front() + " rows " + std::to_string(start) + ".." + std::to_string(stop));
                    std::vector<ODLTREE> nodes, in_memory;
                    for (const std::string& n : pick) {
                        nodes.push_back(OdlFindObjDesc(table, nullptr, "NAME", n.c_str(), 1, ODL_SCOPE_CHILDREN));
                        in_memory.push_back(
                            OdlFindObjDesc(whole.o->odltree, nullptr, "NAME", n.c_str(), 1, ODL_SCOPE_CHILDREN));
                    }
                    Owned sub(KyReadSubTable(table, start, stop, nodes.data(), static_cast<int>(nodes.size())));
                    ASSERT_NE(sub.o, nullptr) << error_string;
                    ODLTREE st = sub.o->odltree;
                    EXPECT_EQ(kwd_long(st, "ROWS"), stop - start + 1);
                    EXPECT_EQ(kwd_long(st, "COLUMNS"), static_cast<long>(pick.size()));
                    EXPECT_EQ(static_cast<long>(OdlGetObjDescChildCount(st)), static_cast<long>(pick.size()));
                    // Label order, whatever the order of the list.
                    for (ODLTREE c = st->first_child; c && c->right_sibling; c = c->right_sibling)
                        EXPECT_LT(field_index(l, kwd(c, "NAME")), field_index(l, kwd(c->right_sibling, "NAME")));
                    EXPECT_EQ(join(check_cells(sub.o, st, l, start - 1, stop - start + 1, pick)), "");

                    Owned cut(KyGetSubTable(whole.o, start, stop, in_memory.data(), static_cast<int>(in_memory.size())));
                    ASSERT_NE(cut.o, nullptr) << error_string;
                    EXPECT_EQ(kwd_long(cut.o->odltree, "ROW_BYTES"), kwd_long(st, "ROW_BYTES"));
                    ASSERT_EQ(cut.o->size, sub.o->size);
                    EXPECT_EQ(std::memcmp(cut.o->data_ptr, sub.o->data_ptr, static_cast<size_t>(sub.o->size)), 0);
                    EXPECT_EQ(join(check_cells(cut.o, cut.o->odltree, l, start - 1, stop - start + 1, pick)), "");
                }
        }
}

// The single-column cut is a plain byte copy: rows 2..3 of a 20-byte row,
// column at byte 5 of 4 bytes, are bytes 24-27 and 44-47.  A label that
// promises more rows or wider rows than the buffer holds is refused.
TEST_F(TableReadTest, ColumnCutsAreCheckedAgainstTheBuffer) {
    auto table = [](long row_bytes, long start, long bytes) {
        KY_OBJECT o = KyNewKyObject();
        o->odltree = OdlNewObjDesc("TABLE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        KyLongtoKwdValue("ROWS", o->odltree, 4);
        KyLongtoKwdValue("ROW_BYTES", o->odltree, row_bytes);
        KyStrtoKwdValue("INTERCHANGE_FORMAT", o->odltree, "BINARY");
        ODLTREE c = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        KyStrtoKwdValue("NAME", c, "C");
        KyStrtoKwdValue("DATA_TYPE", c, "LSB_INTEGER");
        KyLongtoKwdValue("START_BYTE", c, start);
        KyLongtoKwdValue("BYTES", c, bytes);
        OdlPasteObjDesc(c, o->odltree);
        ODLTREE d = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        KyStrtoKwdValue("NAME", d, "D");
        KyStrtoKwdValue("DATA_TYPE", d, "LSB_INTEGER");
        KyLongtoKwdValue("START_BYTE", d, 9);
        KyLongtoKwdValue("BYTES", d, 4);
        OdlPasteObjDesc(d, o->odltree);
        o->size = 80;
        o->data_ptr = KyMalloc(80);
        for (int i = 0; i < 80; ++i) o->data_ptr[i] = static_cast<char>(i);
        o->is_in_memory = 1;
        o->profile = Ky_profile;
        return o;
    };
    {
        Owned t(table(20, 5, 4));
        ODLTREE c = t.o->odltree->first_child;
        Owned cut(KyGetSubTable(t.o, 2, 3, &c, 1));
        ASSERT_NE(cut.o, nullptr);
        ASSERT_EQ(cut.o->size, 8);
        const char want[] = {24, 25, 26, 27, 44, 45, 46, 47};
        EXPECT_EQ(std::memcmp(cut.o->data_ptr, want, 8), 0);
        EXPECT_EQ(kwd_long(cut.o->odltree, "ROWS"), 2);
        EXPECT_EQ(kwd_long(cut.o->odltree, "ROW_BYTES"), 4);
        EXPECT_EQ(kwd_long(cut.o->odltree, "COLUMNS"), 1);
        EXPECT_EQ(kwd(cut.o->odltree, "INTERCHANGE_FORMAT"), "BINARY");
        EXPECT_EQ(kwd_long(cut.o->odltree->first_child, "START_BYTE"), 1);
    }
    const struct {
        const char* what;
        long row_bytes, start, bytes, size;
        bool both_columns;
    } refused[] = {
        {"rows beyond the buffer", 20, 5, 4, 50, false},
        {"column beyond its row", 20, 18, 4, 80, false},
        {"ROW_BYTES larger than the buffer's rows", 30, 5, 4, 80, false},
        {"two columns, rows beyond the buffer", 20, 5, 4, 70, true},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        Owned t(table(r.row_bytes, r.start, r.bytes));
        t.o->size = r.size;
        ODLTREE nodes[2] = {t.o->odltree->first_child, t.o->odltree->first_child->right_sibling};
        ky_errno = 0;
        EXPECT_EQ(KyGetSubTable(t.o, 1, 4, nodes, r.both_columns ? 2 : 1), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_SIZE_MISMATCH) << error_string;
    }
}

// The refusals of the table readers, each with its code and message.
TEST_F(TableReadTest, Refusals) {
    const std::string dir = kc_test::scratch_dir("table_refusals");
    Layout l = every_type(false, false);
    Label label(write_product(dir, "R", l, "FIXED_LENGTH"));
    ASSERT_NE(label.t, nullptr);
    ODLTREE table = label.t->first_child;
    ODLTREE col = table->first_child;

    // A variable-length file of the same table, for the sub-table refusal.
    std::string vtext = table_label(l, "R.DAT", "VARIABLE_LENGTH");
    vtext.insert(vtext.find("^TABLE"), "RECORD_BYTES = 2000\n");
    const std::string vpath = kc_test::write_file(dir + "/V.LBL", vtext);
    Label vlabel(KyParseLabelFile(const_cast<char*>(vpath.c_str()), nullptr, 0, 1));
    ASSERT_NE(vlabel.t, nullptr);

    // COLLECTION inside a COLLECTION; a column-major table with a container
    // and one with row prefix bytes.
    Label other(OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, (dir + "/R.LBL").c_str(), 0, 0));
    ODLTREE outer = OdlNewObjDesc("COLLECTION", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    ODLTREE inner = OdlNewObjDesc("COLLECTION", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteObjDesc(inner, outer);
    OdlPasteObjDesc(outer, other.t);
    ODLTREE cm = KyCopyTree(table, 0);
    KyStrtoKwdValue("TABLE_STORAGE_TYPE", cm, "COLUMN_MAJOR");
    OdlPasteObjDesc(cm, other.t);
    ODLTREE cm_prefix = KyCopyTree(table, 0);
    KyStrtoKwdValue("TABLE_STORAGE_TYPE", cm_prefix, "COLUMN_MAJOR");
    KyLongtoKwdValue("ROW_PREFIX_BYTES", cm_prefix, 4);
    for (ODLTREE c = cm_prefix->first_child; c;) {
        ODLTREE next = c->right_sibling;
        if (KyGetObjectClass(c) == KY_CONTAINER) OdlFreeTree(OdlCutObjDesc(c));
        c = next;
    }
    OdlPasteObjDesc(cm_prefix, other.t);
    ODLTREE image = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteObjDesc(image, other.t);
    ODLTREE lone = KyCopyTree(table, 0);
    ODLTREE stranger = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);

    struct Case {
        const char* what;
        KY_OBJECT (*call)(ODLTREE, ODLTREE);
        ODLTREE a, b;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"null node", [](ODLTREE, ODLTREE) { return KyReadTable(nullptr); }, nullptr, nullptr, 501,
         "KyReadTable: input ODL tree node is NULL."},
        {"no parent", [](ODLTREE a, ODLTREE) { return KyReadTable(a); }, lone, nullptr, 530,
         "KyReadTable: input ODL tree node must have a parent with file keywords."},
        {"not a table", [](ODLTREE a, ODLTREE) { return KyReadTable(a); }, image, nullptr, 530,
         "KyReadTable: input ODLTREE node: IMAGE is not a TABLE-like object."},
        {"nested collection", [](ODLTREE a, ODLTREE) { return KyReadTable(a); }, inner, nullptr, 530,
         "KyReadTable: input_node is not a top-level object."},
        {"column-major with container", [](ODLTREE a, ODLTREE) { return KyReadTable(a); }, cm, nullptr, 530,
         "KyReadTable: column-major table with nested CONTAINER not allowed."},
        {"column-major with prefix", [](ODLTREE a, ODLTREE) { return KyReadTable(a); }, cm_prefix, nullptr, 530,
         "KyReadTable: column-major TABLEs can't have ROW_PREFIX_BYTES or ROW_SUFFIX_BYTES."},
        {"array reader on a table", [](ODLTREE a, ODLTREE) { return KyReadArray(a); }, table, nullptr, 530,
         "KyReadArray: input ODLTREE node is not an ARRAY object."},
        {"histogram reader on a table", [](ODLTREE a, ODLTREE) { return KyReadHistogram(a); }, table, nullptr, 530,
         "KyReadHistogram: input ODLTREE node is not a HISTOGRAM object."},
        {"sub-table of null", [](ODLTREE, ODLTREE b) { return KyReadSubTable(nullptr, 1, 1, &b, 1); }, nullptr, col,
         501, "KyReadSubTable: input table_node is NULL."},
        {"no columns", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 1, 1, &b, 0); }, table, col, 502,
         "KyReadSubTable: n_subobject_nodes must be >= 1."},
        {"stop below start", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 3, 2, &b, 1); }, table, col, 502,
         "KyReadSubTable: invalid start_row or stop_row."},
        {"stop above ROWS", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 1, 6, &b, 1); }, table, col, 502,
         "KyReadSubTable: invalid start_row or stop_row."},
        {"start 0", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 0, 2, &b, 1); }, table, col, 502,
         "KyReadSubTable: invalid start_row or stop_row."},
        {"not a child", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 1, 2, &b, 1); }, table, stranger, 530,
         "KyReadSubTable: subobject_nodes[0] is not a child of the root node."},
        {"column-major sub-table", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 1, 2, &b, 1); }, cm_prefix,
         cm_prefix->first_child, 520, "KyReadSubTable: TABLE must be ROW_MAJOR."},
        {"variable-length file", [](ODLTREE a, ODLTREE b) { return KyReadSubTable(a, 1, 2, &b, 1); },
         vlabel.t->first_child, vlabel.t->first_child->first_child, 520,
         "KyReadSubTable: currently can't read from a variable-length record file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ky_errno = 0;
        EXPECT_EQ(c.call(c.a, c.b), nullptr);
        EXPECT_EQ(ky_errno, c.code);
        EXPECT_STREQ(error_string, c.message);
    }
    EXPECT_EQ(kwd(cm, "TABLE_STORAGE_TYPE"), "COLUMN_MAJOR");
    KylFreeSDT(lone);
    OdlFreeTree(stranger);
}

// Labels that contradict themselves or their data, read from a generated
// product: each is refused with its error (no object of garbage), or, where
// the label is merely unusual, read right.
TEST_F(TableReadTest, HostileLabels) {
    const std::string dir = kc_test::scratch_dir("table_hostile");
    const unsigned char data[] = {0, 0, 0, 7, 0x3F, 0xC0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF9, 0xC0, 0x20, 0, 0,
                                  0, 0, 0, 1, 0,    0,    0, 0};
    kc_test::write_file(dir + "/H.DAT", data, sizeof data);
    const struct {
        const char* what;
        const char* object;  // which object gets the keyword: T table, A, B columns
        const char* kwd;
        const char* value;
        int code;  // 0: the object reads; -1: any error
    } rows[] = {
        {"column before the row", "A", "START_BYTE", "0", 534},
        {"overlapping columns", "B", "START_BYTE", "3", 534},
        {"column past the row's end", "B", "START_BYTE", "7", 534},
        {"empty column", "A", "BYTES", "0", -1},  // refused by the number format lookup
        {"negative rows", "T", "ROWS", "-1", 531},
        {"rows that are not a number", "T", "ROWS", "abc", 531},
        {"no row bytes", "T", "ROW_BYTES", "0", 534},
        {"no items", "A", "ITEMS", "0", 531},
        {"unknown type", "A", "DATA_TYPE", "MSB_FLOAT", 531},
        {"a 3-byte integer", "A", "BYTES", "3", 0},
        {"row and prefix beyond a size", "T", "ROW_PREFIX_BYTES", "9223372036854775807", -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^TABLE = \"H.DAT\"\n"
                           "OBJECT = TABLE\n ROWS = 3\n ROW_BYTES = 8\n"
                           " OBJECT = COLUMN\n  NAME = A\n  DATA_TYPE = MSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n"
                           " END_OBJECT = COLUMN\n"
                           " OBJECT = COLUMN\n  NAME = B\n  DATA_TYPE = IEEE_REAL\n  START_BYTE = 5\n  BYTES = 4\n"
                           " END_OBJECT = COLUMN\n"
                           "END_OBJECT = TABLE\nEND\n";
        const std::string path = kc_test::write_file(dir + "/H.LBL", text);
        Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(label.t, nullptr);
        ODLTREE table = label.t->first_child;
        ODLTREE target = std::string(r.object) == "T" ? table : find_named(table, r.object);
        KyStrtoKwdValue(r.kwd, target, r.value);
        ky_errno = 0;
        Owned o(KyReadTable(table));
        if (r.code == 0) {
            ASSERT_NE(o.o, nullptr) << error_string;
            EXPECT_EQ(o.o->size, 3 * 7);
            EXPECT_EQ(cell(o.o, o.o->odltree, "B", 1).d[0], -2.5);
        } else {
            EXPECT_EQ(o.o, nullptr);
            if (r.code > 0) {
                EXPECT_EQ(ky_errno, r.code) << error_string;
            } else {
                EXPECT_TRUE(ky_errno >= 500 && ky_errno < KY_WARNING) << ky_errno << " " << error_string;
            }
        }
    }
}

// The refusals of the in-memory cut.
TEST_F(TableReadTest, InMemoryCutRefusals) {
    const std::string dir = kc_test::scratch_dir("table_cut_refusals");
    Layout l = every_type(false, false);
    Label label(write_product(dir, "C", l, "FIXED_LENGTH"));
    ASSERT_NE(label.t, nullptr);
    Owned whole(KyReadTable(label.t->first_child));
    ASSERT_NE(whole.o, nullptr);
    ODLTREE col = whole.o->odltree->first_child;
    ODLTREE foreign = label.t->first_child->first_child;
    ky_errno = 0;
    EXPECT_EQ(KyGetSubTable(nullptr, 1, 1, &col, 1), nullptr);
    EXPECT_STREQ(error_string, "KyGetSubTable: input table_object is NULL.");
    EXPECT_EQ(KyGetSubTable(whole.o, 1, 1, &col, 0), nullptr);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_EQ(KyGetSubTable(whole.o, 1, 1, &foreign, 1), nullptr);
    EXPECT_STREQ(error_string, "KyGetSubTable: subobject_nodes[0] must be a child of the root node.");
    EXPECT_EQ(KyGetSubTable(whole.o, 4, 6, &col, 1), nullptr);
    EXPECT_EQ(ky_errno, 502);
    PTR data = whole.o->data_ptr;
    whole.o->data_ptr = nullptr;
    EXPECT_EQ(KyGetSubTable(whole.o, 1, 1, &col, 1), nullptr);
    EXPECT_STREQ(error_string, "KyGetSubTable: input table_object's data_ptr is NULL.");
    whole.o->data_ptr = data;
}

// ROWS = 0 is an empty table, not the end of the program: the object has a
// label that describes the columns as they would be in memory and no data.
// A sub-table of it has no valid row.
TEST_F(TableReadTest, EmptyTables) {
    const std::string dir = kc_test::scratch_dir("table_empty");
    for (bool column_major : {false, true}) {
        SCOPED_TRACE(column_major);
        Layout l = every_type(false, column_major);
        l.rows = 0;
        Label label(write_product(dir, "E", l, "UNDEFINED"));
        ASSERT_NE(label.t, nullptr);
        ky_errno = 0;
        Owned o(KyReadTable(label.t->first_child));
        ASSERT_NE(o.o, nullptr) << error_string;
        EXPECT_TRUE(ky_errno == 0 || (ky_errno >= KY_WARNING && ky_errno != KY_WARN_DATA_SHORT)) << error_string;
        EXPECT_EQ(o.o->size, 0);
        EXPECT_EQ(o.o->data_ptr, nullptr);
        EXPECT_EQ(o.o->is_in_memory, 1);
        EXPECT_EQ(kwd_long(o.o->odltree, "ROWS"), 0);
        EXPECT_EQ(kwd(o.o->odltree, "OLD_ROWS"), "<none>");
        ODLTREE f1 = find_named(o.o->odltree, "F1");
        ASSERT_NE(f1, nullptr);
        EXPECT_EQ(kwd(f1, "DATA_TYPE"), "LSB_INTEGER");  // the column as it would be in memory
        Owned copy(KyCopyObject(o.o));
        ASSERT_NE(copy.o, nullptr);
        EXPECT_EQ(copy.o->size, 0);
        ODLTREE c = label.t->first_child->first_child;
        EXPECT_EQ(KyReadSubTable(label.t->first_child, 1, 1, &c, 1), nullptr);
        EXPECT_EQ(ky_errno, column_major ? 520 : 502);
    }
}

// A data file that ends early: the object keeps what arrived, the rest is
// the fill, and a warning (905) says how much arrived, posted to the message
// hook as a warning so that the user learns of it; the sub-table read counts
// its own rows.
TEST_F(TableReadTest, ShortFilesKeepWhatArrivedAndSaySo) {
    const std::string dir = kc_test::scratch_dir("table_short");
    const Layout l = every_type(false, false);
    Label label(write_product(dir, "S", l, "FIXED_LENGTH", 3 * l.row_bytes + 10));
    ASSERT_NE(label.t, nullptr);
    ODLTREE table = label.t->first_child;
    ky_errno = 0;
    kc_test::MessageRecorder hook;
    Owned o(KyReadTable(table));
    ASSERT_NE(o.o, nullptr);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    const std::string all = std::to_string(5 * l.row_bytes), three = std::to_string(3 * l.row_bytes);
    const std::string warning =
        "KyReadTable: the data end early: " + three + " of " + all + " bytes read (3 of 5 rows).";
    EXPECT_EQ(std::string(error_string), warning);
    EXPECT_EQ(hook.texts(ODL_MESSAGE_WARNING), warning + "\n");
    EXPECT_EQ(hook.texts(ODL_MESSAGE_ERROR), "KyReadTable: KylReadStream returned error, aborting.\n");
    EXPECT_EQ(join(check_cells(o.o, o.o->odltree, l, 0, 3)), "");
    EXPECT_EQ(cell(o.o, o.o->odltree, "F2", 3).i, 0);  // the fill
    EXPECT_EQ(cell(o.o, o.o->odltree, "F24", 4).s, "");  // also for text in a binary destination

    ODLTREE cols[] = {table->first_child->right_sibling};
    ky_errno = 0;
    Owned sub(KyReadSubTable(table, 2, 5, cols, 1));
    ASSERT_NE(sub.o, nullptr);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    EXPECT_NE(std::string(error_string).find("(2 of 4 rows)"), std::string::npos) << error_string;
    EXPECT_EQ(join(check_cells(sub.o, sub.o->odltree, l, 1, 2, {"F1"})), "");

    // ASCII destination: blanks where nothing arrived.
    Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    Owned a(KyReadTable(table));
    ASSERT_NE(a.o, nullptr);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    const long row_bytes = kwd_long(a.o->odltree, "ROW_BYTES");
    EXPECT_EQ(std::string(a.o->data_ptr + 4 * row_bytes, static_cast<size_t>(row_bytes)),
              std::string(static_cast<size_t>(row_bytes), ' '));
}

// The data file cut at many points, in both record formats: either one
// clean error (nothing of the first record arrived) or the object with
// every whole row that arrived and a warning that counts them.
TEST_F(TableReadTest, TruncatedAtManyPoints) {
    const std::string dir = kc_test::scratch_dir("table_truncated");
    const Layout l = every_type(false, false);
    const long whole = l.rows * l.row_bytes;
    for (const char* record_type : {"FIXED_LENGTH", "UNDEFINED"})
        for (long n = 0; n < whole; n += n < 2 * l.row_bytes ? 37 : 101) {
            SCOPED_TRACE(std::string(record_type) + " " + std::to_string(n) + " of " + std::to_string(whole));
            Label label(write_product(dir, "T", l, record_type, n));
            ASSERT_NE(label.t, nullptr);
            ky_errno = 0;
            Owned o(KyReadTable(label.t->first_child));
            const bool nothing = n == 0 || (n < l.row_bytes && std::string(record_type) == "FIXED_LENGTH");
            if (nothing) {
                EXPECT_EQ(o.o, nullptr);
                EXPECT_STREQ(error_string, "KyReadTable: first call to KylReadStream returned error, aborting.");
                continue;
            }
            ASSERT_NE(o.o, nullptr) << error_string;
            const long rows = n / l.row_bytes;
            EXPECT_EQ(join(check_cells(o.o, o.o->odltree, l, 0, rows)), "");
            EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
            EXPECT_NE(std::string(error_string).find("(" + std::to_string(rows) + " of 5 rows)"), std::string::npos)
                << error_string;
        }
}

// Arrays and histograms read like tables; a histogram's items take their
// own size (a 4-byte MSB count is a 4-byte host integer, not a long), and
// converted to "long" they are the counts.
TEST_F(TableReadTest, ArraysAndHistograms) {
    const std::string dir = kc_test::scratch_dir("table_array_hist");
    Bytes data;
    for (int i = 0; i < 12; ++i) {  // a 3 x 4 array of MSB_INTEGER 2
        const int16_t v = static_cast<int16_t>(-1000 * i + 7);
        data.push_back(static_cast<unsigned char>(v >> 8));
        data.push_back(static_cast<unsigned char>(v));
    }
    const size_t hist_at = data.size();
    const uint32_t counts[] = {165, 0, 4000000000u, 7, 65536};
    for (uint32_t c : counts)
        for (int k = 3; k >= 0; --k) data.push_back(static_cast<unsigned char>(c >> (8 * k)));
    const size_t hist2_at = data.size();
    for (int c : {3, 300, 30000}) {  // 2-byte LSB counts
        data.push_back(static_cast<unsigned char>(c));
        data.push_back(static_cast<unsigned char>(c >> 8));
    }
    kc_test::write_file(dir + "/A.DAT", data.data(), data.size());
    const std::string text = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n"
                             "^ARRAY = (\"A.DAT\", 1 <BYTES>)\n"
                             "^HISTOGRAM = (\"A.DAT\", " + std::to_string(hist_at + 1) + " <BYTES>)\n"
                             "^SMALL_HISTOGRAM = (\"A.DAT\", " + std::to_string(hist2_at + 1) + " <BYTES>)\n"
                             "OBJECT = ARRAY\n AXES = 2\n AXIS_ITEMS = (3,4)\n NAME = A\n"
                             " OBJECT = ELEMENT\n  NAME = E\n  DATA_TYPE = MSB_INTEGER\n  BYTES = 2\n END_OBJECT = ELEMENT\n"
                             "END_OBJECT = ARRAY\n"
                             "OBJECT = HISTOGRAM\n ITEMS = 5\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n ITEM_BYTES = 4\n"
                             "END_OBJECT = HISTOGRAM\n"
                             "OBJECT = SMALL_HISTOGRAM\n ITEMS = 3\n ITEM_TYPE = VAX_INTEGER\n ITEM_BITS = 16\n"
                             "END_OBJECT = SMALL_HISTOGRAM\nEND\n";
    const std::string path = kc_test::write_file(dir + "/A.LBL", text);
    Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
    ASSERT_NE(label.t, nullptr);
    ODLTREE array = label.t->first_child;
    ODLTREE hist = array->right_sibling;
    ODLTREE small = hist->right_sibling;

    Owned a(KyReadArray(array));
    ASSERT_NE(a.o, nullptr) << error_string;
    ASSERT_EQ(a.o->size, 24);
    for (int i = 0; i < 12; ++i) {
        int16_t v;
        std::memcpy(&v, a.o->data_ptr + 2 * i, 2);
        EXPECT_EQ(v, -1000 * i + 7) << i;
    }
    EXPECT_EQ(kwd(a.o->odltree->first_child, "DATA_TYPE"), "LSB_INTEGER");
    EXPECT_EQ(kwd(a.o->odltree, "AXIS_ITEMS"), "(3,4)");

    Owned h(KyReadHistogram(hist));
    ASSERT_NE(h.o, nullptr) << error_string;
    EXPECT_EQ(kwd(h.o->odltree, "DATA_TYPE"), "LSB_UNSIGNED_INTEGER");
    EXPECT_EQ(kwd_long(h.o->odltree, "ITEM_BYTES"), 4);
    ASSERT_EQ(h.o->size, 20);
    Owned longs(KyConvertObjecttoOneType(h.o, "long", 0, 0));
    ASSERT_NE(longs.o, nullptr) << error_string;
    ASSERT_EQ(longs.o->size, 40);
    for (int i = 0; i < 5; ++i) {
        long v;
        std::memcpy(&v, longs.o->data_ptr + 8 * i, 8);
        EXPECT_EQ(v, static_cast<long>(counts[i])) << i;
    }

    // Objects of no items are refused with an error, not read into nothing.
    KyLongtoKwdValue("ITEMS", small, 0);
    ky_errno = 0;
    EXPECT_EQ(KyReadHistogram(small), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_KEYWORD) << error_string;
    KyStrtoKwdValue("AXIS_ITEMS", array, "(0,4)");
    EXPECT_EQ(KyReadArray(array), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_KEYWORD) << error_string;
    KyLongtoKwdValue("ITEMS", small, 3);

    Owned s(KyReadHistogram(small));
    ASSERT_NE(s.o, nullptr) << error_string;
    EXPECT_EQ(kwd_long(s.o->odltree, "ITEM_BYTES"), 2);
    Owned slongs(KyConvertObjecttoOneType(s.o, "long", 0, 0));
    ASSERT_NE(slongs.o, nullptr);
    const long want[] = {3, 300, 30000};
    ASSERT_EQ(slongs.o->size, 24);
    EXPECT_EQ(std::memcmp(slongs.o->data_ptr, want, 24), 0);
}

// A top-level COLLECTION reads like a table of one row; a pointer past the
// end of its file gives a clear error, not an object of fill.
TEST_F(TableReadTest, CollectionsAndPointersPastTheEnd) {
    const std::string dir = kc_test::scratch_dir("table_collection");
    const unsigned char data[] = {0xFF, 0x38, 0x3F, 0xC0, 0x00, 0x00, 'o', 'k'};  // -200, 1.5, "ok"
    kc_test::write_file(dir + "/C.DAT", data, sizeof data);
    const std::string text = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n"
                             "^COLLECTION = (\"C.DAT\", 1 <BYTES>)\n^TABLE = (\"C.DAT\", 100 <BYTES>)\n"
                             "OBJECT = COLLECTION\n BYTES = 8\n"
                             " OBJECT = ELEMENT\n  NAME = N\n  DATA_TYPE = MSB_INTEGER\n  START_BYTE = 1\n  BYTES = 2\n"
                             " END_OBJECT = ELEMENT\n"
                             " OBJECT = ELEMENT\n  NAME = R\n  DATA_TYPE = IEEE_REAL\n  START_BYTE = 3\n  BYTES = 4\n"
                             " END_OBJECT = ELEMENT\n"
                             " OBJECT = ELEMENT\n  NAME = T\n  DATA_TYPE = CHARACTER\n  START_BYTE = 7\n  BYTES = 2\n"
                             " END_OBJECT = ELEMENT\n"
                             "END_OBJECT = COLLECTION\n"
                             "OBJECT = TABLE\n ROWS = 2\n ROW_BYTES = 4\n"
                             " OBJECT = COLUMN\n  NAME = V\n  DATA_TYPE = MSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n"
                             " END_OBJECT = COLUMN\n"
                             "END_OBJECT = TABLE\nEND\n";
    const std::string path = kc_test::write_file(dir + "/C.LBL", text);
    Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
    ASSERT_NE(label.t, nullptr);
    Owned c(KyReadTable(label.t->first_child));
    ASSERT_NE(c.o, nullptr) << error_string;
    ASSERT_EQ(c.o->size, 8);
    int16_t n;
    float r;
    std::memcpy(&n, c.o->data_ptr, 2);
    std::memcpy(&r, c.o->data_ptr + 2, 4);
    EXPECT_EQ(n, -200);
    EXPECT_EQ(r, 1.5f);
    EXPECT_EQ(std::string(c.o->data_ptr + 6, 2), "ok");
    EXPECT_EQ(kwd_long(c.o->odltree, "BYTES"), 8);
    EXPECT_EQ(kwd(find_named(c.o->odltree, "N"), "DATA_TYPE"), "LSB_INTEGER");
    EXPECT_EQ(kwd_long(find_named(c.o->odltree, "T"), "START_BYTE"), 7);

    ky_errno = 0;
    EXPECT_EQ(KyReadTable(label.t->first_child->right_sibling), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_FILE);
    EXPECT_STREQ(error_string, "KyReadTable: first call to KylReadStream returned error, aborting.");
}

// A HISTORY object is parsed from the data file where ^HISTORY points; the
// caller's label is left as it was, also when there is no pointer.
TEST_F(TableReadTest, Histories) {
    const std::string dir = kc_test::scratch_dir("table_history");
    std::string data = std::string(100, 'x');
    data += "GROUP = FIRST_STEP\n  PROGRAM = calibrate\n  VERSION = 2\nEND_GROUP = FIRST_STEP\nEND\n";
    kc_test::write_file(dir + "/H.DAT", data);
    const std::string path = kc_test::write_file(
        dir + "/H.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^HISTORY = (\"H.DAT\", 101 <BYTES>)\nEND\n");
    Label label(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
    ASSERT_NE(label.t, nullptr);
    Owned h(KyReadHistory(label.t));
    ASSERT_NE(h.o, nullptr) << error_string;
    EXPECT_EQ(h.o->data_ptr, nullptr);
    EXPECT_EQ(h.o->size, 0);
    EXPECT_EQ(h.o->is_in_memory, 0);
    EXPECT_EQ(h.o->odltree->parent, nullptr);
    EXPECT_STREQ(h.o->odltree->class_name, "FIRST_STEP");
    EXPECT_EQ(kwd(h.o->odltree, "PROGRAM"), "calibrate");
    EXPECT_EQ(label.t->first_child, nullptr);

    const std::string bare = kc_test::write_file(dir + "/N.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\nEND\n");
    Label none(KyParseLabelFile(const_cast<char*>(bare.c_str()), nullptr, 0, 1));
    ASSERT_NE(none.t, nullptr);
    EXPECT_EQ(KyReadHistory(none.t), nullptr);
    EXPECT_EQ(none.t->first_child, nullptr);
    EXPECT_EQ(KyReadHistory(nullptr), nullptr);
    EXPECT_STREQ(error_string, "KyReadHistory: input_node is NULL");
}

// A caller's buffer wrapped as a one-column table reads back through the
// table cuts; the refusals leave the buffer the caller's.
TEST_F(TableReadTest, ImportedColumns) {
    PTR buf = KyMalloc(20);
    for (int i = 0; i < 20; ++i) buf[i] = static_cast<char>(i);
    Owned o(KyImportColumn(buf, 10, 1, 2, "msb_integer", KY_BINARY_INTERCHANGE_FORMAT, "X"));
    ASSERT_NE(o.o, nullptr);
    EXPECT_EQ(o.o->size, 20);
    EXPECT_EQ(o.o->data_ptr, buf);
    ODLTREE t = o.o->odltree;
    EXPECT_STREQ(t->class_name, "TABLE");
    EXPECT_EQ(kwd_long(t, "ROWS"), 10);
    EXPECT_EQ(kwd_long(t, "ROW_BYTES"), 2);
    EXPECT_EQ(kwd_long(t, "COLUMNS"), 1);
    EXPECT_EQ(kwd(t, "INTERCHANGE_FORMAT"), "BINARY");
    ODLTREE c = t->first_child;
    ASSERT_NE(c, nullptr);
    std::vector<std::string> names;
    for (KEYWORD* k = c->first_keyword; k; k = k->right_sibling) names.push_back(k->name);
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "DATA_TYPE", "START_BYTE", "BYTES", "ITEMS", "ITEM_BYTES"}));
    EXPECT_EQ(kwd(c, "DATA_TYPE"), "MSB_INTEGER");
    EXPECT_EQ(kwd(c, "NAME"), "X");
    Owned cut(KyGetSubTable(o.o, 3, 4, &c, 1));
    ASSERT_NE(cut.o, nullptr);
    const char want[] = {4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(cut.o->data_ptr, want, 4), 0);

    PTR keep = KyMalloc(8);
    EXPECT_EQ(KyImportColumn(keep, 2, 1, 4, "no_such_type", KY_BINARY_INTERCHANGE_FORMAT, "Y"), nullptr);
    EXPECT_EQ(ky_errno, 531);
    EXPECT_STREQ(error_string, "KyImportColumn: input parameter data_type: no_such_type is an unknown PDS data type.");
    EXPECT_EQ(KyImportColumn(keep, 0, 1, 4, "MSB_INTEGER", KY_BINARY_INTERCHANGE_FORMAT, "Y"), nullptr);
    EXPECT_EQ(ky_errno, 502);
    EXPECT_EQ(KyImportColumn(keep, 2, 1, 4, "MSB_INTEGER", 3, "Y"), nullptr);
    EXPECT_EQ(KyImportColumn(keep, 1L << 40, 1L << 30, 1L << 20, "MSB_INTEGER", 2, "Y"), nullptr);
    EXPECT_EQ(ky_errno, 502);
    EXPECT_EQ(KyImportColumn(nullptr, 2, 1, 4, "MSB_INTEGER", 2, "Y"), nullptr);
    EXPECT_EQ(ky_errno, 501);
    KyFree(keep);
}

} // namespace

namespace {

// The last line of a STREAM table ended by the file rather than its line
// end is a whole row; a file that ends inside a row's text is still short.
TEST_F(TableReadTest, StreamLastLineEndedByTheFile) {
    const std::string dir = kc_test::scratch_dir("table_stream_last");
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^TABLE = \"T.TAB\"\nOBJECT = TABLE\n"
        " INTERCHANGE_FORMAT = ASCII\n ROWS = 3\n COLUMNS = 2\n ROW_BYTES = 7\n"
        " OBJECT = COLUMN\n  NAME = WORD\n  DATA_TYPE = CHARACTER\n  START_BYTE = 1\n  BYTES = 3\n END_OBJECT = COLUMN\n"
        " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 5\n  BYTES = 1\n END_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    const std::string path = kc_test::write_file(dir + "/T.LBL", label.data(), label.size());
    for (const std::string data : {"aaa 1\r\nbbb 2\r\nccc 3", "aaa 1\r\nbbb 2\r\nccc 3\n", "aaa 1\r\nbbb 2\r\ncc"}) {
        SCOPED_TRACE(data);
        kc_test::write_file(dir + "/T.TAB", data.data(), data.size());
        Label parsed(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(parsed.t, nullptr);
        ky_errno = 0;
        kc_test::MessageRecorder hook;
        Owned o(KyReadTable(parsed.t->first_child));
        ASSERT_NE(o.o, nullptr) << error_string;
        EXPECT_EQ(cell(o.o, o.o->odltree, "WORD", 1).s, "bbb");
        if (data.back() == 'c') {
            EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
            continue;
        }
        EXPECT_NE(ky_errno, KY_WARN_DATA_SHORT) << error_string;
        EXPECT_EQ(cell(o.o, o.o->odltree, "WORD", 2).s, "ccc");
        EXPECT_EQ(cell(o.o, o.o->odltree, "N", 2).i, 3);
    }
}

// A STREAM row is a line: a line longer than ROW_BYTES is one row, cut to
// the row with a warning, and the rows after it are read from their own
// lines -- whether the long line comes first, between rows, or runs past a
// stdio buffer.
TEST_F(TableReadTest, StreamLineLongerThanTheRowIsOneRowCut) {
    const std::string dir = kc_test::scratch_dir("table_stream_long");
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^TABLE = \"T.TAB\"\nOBJECT = TABLE\n"
        " INTERCHANGE_FORMAT = ASCII\n ROWS = 3\n COLUMNS = 3\n ROW_BYTES = 15\n"
        " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 1\n END_OBJECT = COLUMN\n"
        " OBJECT = COLUMN\n  NAME = VALUE\n  DATA_TYPE = ASCII_REAL\n  START_BYTE = 4\n  BYTES = 4\n END_OBJECT = COLUMN\n"
        " OBJECT = COLUMN\n  NAME = WORD\n  DATA_TYPE = CHARACTER\n  START_BYTE = 9\n  BYTES = 5\n END_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    const std::string path = kc_test::write_file(dir + "/T.LBL", label.data(), label.size());
    const std::string row1 = "1,  2.5,ALPHA\r\n", row2 = "2,  3.5,BRAVO\r\n", row3 = "3,  4.5,DELTA\r\n";
    const std::string long_line = "9,  9.5,LONGLINE_OF_40_CHARACTERS_XXXXXXXX\r\n";  // 42 bytes
    const struct {
        std::string data;
        long cut_row;
        std::vector<std::string> words;
        long n3;
        double value3;
    } cases[] = {
        {row1 + long_line + row2 + row3, 2, {"ALPHA", "LONGL", "BRAVO"}, 2, 3.5},
        {row1 + std::string(70000, '7') + "\r\n" + row3, 2, {"ALPHA", "77777", "DELTA"}, 3, 4.5},
        {long_line + row1 + row3, 1, {"LONGL", "ALPHA", "DELTA"}, 3, 4.5},
        {row1 + row2 + row3, 0, {"ALPHA", "BRAVO", "DELTA"}, 3, 4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 60));
        kc_test::write_file(dir + "/T.TAB", c.data.data(), c.data.size());
        Label parsed(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(parsed.t, nullptr);
        ky_errno = 0;
        error_string[0] = '\0';
        kc_test::MessageRecorder hook;
        Owned o(KyReadTable(parsed.t->first_child));
        ASSERT_NE(o.o, nullptr) << error_string;
        for (long r = 0; r < 3; ++r) EXPECT_EQ(cell(o.o, o.o->odltree, "WORD", r).s, c.words[r]) << "row " << r + 1;
        EXPECT_EQ(cell(o.o, o.o->odltree, "N", 2).i, c.n3);
        EXPECT_DOUBLE_EQ(cell(o.o, o.o->odltree, "VALUE", 2).d[0], c.value3);
        if (c.cut_row == 0) {
            EXPECT_NE(ky_errno, KY_WARN_DATA_SHORT) << error_string;
            EXPECT_EQ(kc_test::MessageRecorder::texts(ODL_MESSAGE_WARNING), "");
            continue;
        }
        EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
        const std::string said = kc_test::MessageRecorder::texts(ODL_MESSAGE_WARNING);
        EXPECT_NE(said.find("KyReadTable: row " + std::to_string(c.cut_row) +
                            " is a line longer than ROW_BYTES (15): it is cut to the row."),
                  std::string::npos)
            << said;
    }
}

}  // namespace

namespace {

// A block of rows of a STREAM table is cut from the rows its lines hold:
// rows before the block whose lines are shorter than ROW_BYTES (LF alone
// where ROW_BYTES counts CR LF) or an empty line move nothing.
TEST_F(TableReadTest, StreamSubTableRowsAreLinesToo) {
    const std::string dir = kc_test::scratch_dir("table_stream_sub");
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^TABLE = \"T.TAB\"\nOBJECT = TABLE\n"
        " INTERCHANGE_FORMAT = ASCII\n ROWS = 4\n COLUMNS = 2\n ROW_BYTES = 7\n"
        " OBJECT = COLUMN\n  NAME = WORD\n  DATA_TYPE = CHARACTER\n  START_BYTE = 1\n  BYTES = 3\n END_OBJECT = COLUMN\n"
        " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 5\n  BYTES = 1\n END_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    const std::string path = kc_test::write_file(dir + "/T.LBL", label.data(), label.size());
    for (const std::string data : {"aaa 1\nbbb 2\nccc 3\nddd 4\n", "aaa 1\r\n\r\nbbb 2\r\nccc 3\r\nddd 4"}) {
        SCOPED_TRACE(data);
        kc_test::write_file(dir + "/T.TAB", data.data(), data.size());
        Label parsed(KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1));
        ASSERT_NE(parsed.t, nullptr);
        ODLTREE table = parsed.t->first_child;
        ODLTREE columns[] = {table->first_child, table->first_child->right_sibling};
        Owned o(KyReadSubTable(table, 3, 4, columns, 2));
        ASSERT_NE(o.o, nullptr) << error_string;
        EXPECT_EQ(cell(o.o, o.o->odltree, "WORD", 0).s, "ccc");
        EXPECT_EQ(cell(o.o, o.o->odltree, "N", 1).i, 4);
    }
}

}  // namespace
