// Fuzz target for the table window's computing half: a fuzzed label's table
// is laid out flat (bit columns, containers, arrays, multi-item columns) as
// the window lays it out, with the guards' counts taken.  When it makes at
// most kMaxColumns columns it is also laid out as a label tree, the two
// giving the same columns or refusing alike; its rows are placed in the
// data file, its columns are set up for a first and a later page, the text
// of its first rows is built with every display option, a row's product
// path is worked out as an index double-click does, and two of its columns
// are read, converted and placed as a plot.  No crash, hang, leak or read
// outside a value may follow, whatever the label claims.
//
// Input layout as table_page_fuzzer: the label text, a NUL byte, then the
// data bytes, written to L.LBL and D in a scratch directory (so a pointer
// names "D"); without a NUL the data file is empty.  The directory goes
// when the process ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "column_values.h"
#include "flat_columns.h"
#include "fuzz_common.h"
#include "ky_keywords.h"
#include "table_descriptions.h"
#include "table_flattening.h"
#include "table_plot.h"
#include "table_pages.h"
#include "table_records.h"
#include "table_rows.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr long kMaxRows = 12;       // rows whose text is built
constexpr long kMaxPlotRows = 200;  // rows a plot reads
constexpr long kMaxColumns = 4000;  // columns a label may make to be laid out as a tree and read


std::vector<ODLTREE> column_nodes(ODLTREE table)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c = table ? table->first_child : nullptr; c; c = c->right_sibling) {
        const size_t n = c->class_name ? std::strlen(c->class_name) : 0;
        if (n >= 6 && !std::strcmp(c->class_name + n - 6, "COLUMN"))
            out.push_back(c);
    }
    return out;
}

// The rows' text as the control asks for them, on a first and a later page:
// of the columns one page shows, as the window builds them (30 at a time),
// not of every column of the table.
void row_texts(const flat_table& all, const std::string& data_path, const std::string& label_path,
               const table_rows_layout& layout, const cv_row_places* places, bool later_page)
{
    const size_t count = all.columns.size();
    const size_t from = later_page && count > size_t(kTablePageColumns) ? size_t(kTablePageColumns) : 0;
    const size_t shown = std::min(count - from, size_t(kTablePageColumns));
    col_info first{};
    column_setup setup;
    const int ok = column_odds_ends(all, from, int(shown), false, true,
                                    size_t(std::min(layout.row_bytes, 4096L)) * 7 - 1, &first, &setup, later_page);
    if (ok) {
        fuzz::check(setup.widths.size() == shown);
        FILE* f = std::fopen(data_path.c_str(), "rb");
        if (!f) {
            free_col_list(&first);
            return;
        }
        std::fseek(f, 0, SEEK_END);
        const long present = places ? places->count() : table_rows_present(layout, std::ftell(f));
        std::vector<unsigned char> row(size_t(std::min(layout.row_bytes, long(kMaxInput))));
        for (long r = 0; r < present && r < kMaxRows; ++r) {
            long held = 0;
            const long at = table_row_place(layout, places, r, &held);
            fuzz::check(held >= 0 && held <= layout.row_bytes);
            size_t got = 0;
            if (at >= 0 && std::fseek(f, at, SEEK_SET) == 0)
                got = std::fread(row.data(), 1, std::min(row.size(), size_t(held)), f);
            std::vector<cv_message> m;
            bool off = false;
            const std::string line = table_row_text(&first, row.data(), long(got), r + 1, false, &m, &off,
                                                    later_page ? GetDataType2 : GetDataType1);
            fuzz::check(line.size() <= kRowTextMax);
            fuzz::check(std::count(line.begin(), line.end(), '\t') <= long(shown) + 1);
            if (setup.index.type && r == 0) {
                std::vector<cv_message> im;
                index_product_path(label_path, line, setup.index.type, setup.index.pn, setup.index.fn,
                                   setup.index.fsn, &im);
            }
        }
        std::fclose(f);
    }
    free_col_list(&first);
}

// The plot's road: the first two columns over the first rows.
void plot(OBJDESC* root, ODLTREE table, const flat_table& columns, const std::string& label_path)
{
    if (columns.columns.size() < 2 || !table->class_name)
        return;
    Pstate* p = plot_state_new();
    p->lp = KyCopyTree(root, 0);
    plot_copy_text(p->table_class_name, sizeof p->table_class_name, table->class_name);
    plot_copy_text(p->label_file, sizeof p->label_file, label_path.c_str());
    p->op = p->lp ? OdlFindObjDesc(p->lp, p->table_class_name, const_cast<char*>("*"), nullptr, 0, ODL_SCOPE_SUBTREE)
                  : nullptr;
    for (int axis = 0; axis < 2; ++axis) {
        const flat_source& source = columns.source_of(columns.columns[size_t(axis)]);
        plot_axis_name(axis ? p->y_axis : p->x_axis, kPlotNameText, source.name.c_str());
        (axis ? p->y_col_no : p->x_col_no) = axis + 1;
    }
    long rows = 1;
    KyKwdValuetoLong("ROWS", table, &rows);
    const std::string last = std::to_string(std::clamp(rows, 1L, kMaxPlotRows));
    if (p->op && plot_check_selections(p, "1", last.c_str()).empty()) {
        plot_size_warning(p);
        KY_OBJECT x = nullptr, y = nullptr;
        if (read_the_data(p, &x, &y)) {
            const size_t count = size_t(p->end_row_num - p->start_row_num + 1);
            p->x_data = static_cast<double*>(std::calloc(count, sizeof(double)));
            p->y_data = static_cast<double*>(std::calloc(count, sizeof(double)));
            if (scale_data(p, x, y, p->x_data, p->y_data) == 0)
                for (const plot_point& pt : plot_points(p, 0, 0))
                    fuzz::check(pt.h >= kPlotFrameLeft && pt.h <= kPlotFrameLeft + kPlotFrameWidth &&
                                pt.v >= kPlotFrameTop && pt.v <= kPlotFrameTop + kPlotFrameHeight);
        }
        KyDeleteObject(x);
        KyDeleteObject(y);
    }
    plot_state_free(p);
}

// Whether laying out the label's tables is more work than one input may
// take: an object that makes more than kMaxColumns columns, counted once
// for each pass the nested containers take (every pass copies the whole
// label).
bool too_many_columns(OBJDESC* root)
{
    long depth = 0;
    for (OBJDESC* n = root; n; n = OdlTraverseTree(n, 0)) {
        long d = 0;
        for (OBJDESC* p = n; p; p = p->parent)
            d += p->class_name && std::strstr(p->class_name, "CONTAINER") != nullptr;
        depth = std::max(depth, d);
    }
    const long cap = kMaxColumns / (depth + 1);
    for (OBJDESC* n = root; n; n = OdlTraverseTree(n, 0))
        if (table_flat_column_count(n, cap) > cap)
            return true;
    return false;
}

// The label-tree form of the flattening lays the table out as the flat one
// does: the same columns, each with the same name, type and place, or a
// refusal of both (the tree form alone may refuse for the bytes its copies
// would take).
void same_as_tree_form(OBJDESC* root, bool laid_out, const flat_table& flat)
{
    static std::vector<std::string>* said = nullptr;
    std::vector<std::string> notes;
    said = &notes;
    const OdlMessageHook old = OdlSetMessageHook([](int, const char*, const char* text) {
        if (said)
            said->push_back(text ? text : "");
    });
    long columns = 0;
    OBJDESC* tree = table_flatten(root, &columns, false);
    OdlSetMessageHook(old);
    said = nullptr;
    if (!tree) {
        const bool for_bytes = !notes.empty() && notes[0].find("of copied label objects") != std::string::npos;
        fuzz::check(!laid_out || for_bytes);
        return;
    }
    fuzz::check(laid_out);
    const flat_table from_tree = flat_table_of_nodes(column_nodes(table_select_find_table(tree)));
    fuzz::check(laid_out && from_tree.columns.size() == flat.columns.size() && long(flat.columns.size()) == columns);
    for (size_t i = 0; laid_out && i < flat.columns.size() && i < from_tree.columns.size(); ++i) {
        const flat_column &a = flat.columns[i], &b = from_tree.columns[i];
        const flat_source &sa = flat.source_of(a), &sb = from_tree.source_of(b);
        fuzz::check(a.has_start == b.has_start && (!a.has_start || a.start == b.start));
        fuzz::check(a.has_bytes == b.has_bytes && (!a.has_bytes || a.bytes == b.bytes));
        fuzz::check(sa.has_name == sb.has_name && sa.name == sb.name);
        fuzz::check(sa.has_data_type == sb.has_data_type && sa.data_type == sb.data_type);
    }
    OdlFreeTree(tree);
}

// The rows of the flat table as the window shows them, its index double
// click and its plot.
void show(OBJDESC* root, ODLTREE table, const flat_table& flat, const std::string& label_path)
{
    cv_file_values fv{};
    cv_read_file_values(root, &fv);
    TABLE_INFO* list = cv_build_table_list(root, label_path.c_str(), &fv);
    TABLE_INFO* t = list;
    while (t && t->table != table)
        t = t->next;
    table_rows_layout layout;
    if (!flat.columns.empty() && t && table_placement_problem(t, flat, &layout).empty()) {
        cv_table_size_warnings(fv, t);
        const cv_row_places* places = cv_table_row_places(t);
        if (!places || places->problem.empty()) {
            row_texts(flat, t->fname, label_path, layout, places, false);
            row_texts(flat, t->fname, label_path, layout, places, true);
        }
    }
    cv_free_table_list(list);
    cv_free_file_values(&fv);
    if (table)
        plot(root, table, flat, label_path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    std::string label_path;
    OBJDESC* root = fuzz::table_input("tablewin", data, size, &label_path);
    if (!root)
        return 0;
    const short saved_time = timeparse, saved_hex = hexparse;
    // The display options from the input, so every road of the row text is
    // reached.
    timeparse = short(size % 3 == 1);
    hexparse = short(size % 3 == 2);

    ODLTREE table = table_select_find_table(root);
    table_largest_container(table);
    // The window's flat layout takes any label: it copies nothing.
    flat_table flat;
    const bool laid_out = table_flat_columns(root, &flat);
    // The work per input otherwise grows with the columns the label's
    // tables make: a 600-byte label can ask for 90,000, whose descriptions
    // (every table of the label), plot and label-tree copies an
    // instrumented run takes seconds over.  The windows' own bounds on them
    // are tested on their own; here labels of more are weighed, not laid
    // out as trees or read.
    if (!too_many_columns(root)) {
        same_as_tree_form(root, laid_out, flat);
        if (laid_out)
            show(root, table, flat, label_path);
    }
    timeparse = saved_time;
    hexparse = saved_hex;
    OdlFreeTree(root);
    return 0;
}
