// Fuzz target for the table display's computing half: every table of a
// fuzzed label is described, and for every column (and every bit column) a
// page of rows is read and formatted and a summary taken, as the table
// display window does, over a fuzzed data file.  No crash, hang, leak or
// read outside a value may follow, whatever the label claims.
//
// Input layout: the label text, a NUL byte, then the data bytes.  The data
// go to a file named D in a scratch directory and the label to L.LBL beside
// it, so ^TABLE = "D" names the data; without a NUL the data file is empty.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "column_values.h"
#include "fuzz_common.h"
#include "table_descriptions.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxColumns = 64;  // columns paged per table

const std::string& scratch_dir()
{
    static const std::string dir = fuzz::scratch_dir("tablepage");
    return dir;
}

void quiet_messages(int, const char*, const char*) {}

void page_through(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* bit, bool bits,
                  long item)
{
    cv_view v;
    v.show_bit_column = bits;
    v.show_items = 1;
    v.item_count = item;
    v.display_rows = t->row_count < 15 ? (t->row_count < 0 ? 0 : t->row_count) : 15;
    cv_page page;
    cv_read_page(fv, t, c, bit, v, &page);
    for (const std::string& line : page.lines)
        fuzz::check(line.size() <= kCvLinePiece + 16);
    // A later page and a summary, as the buttons would ask.
    v.row_offset = t->row_count > 20 ? t->row_count - 5 : 0;
    cv_read_page(fv, t, c, bit, v, &page);
    cv_summary s;
    cv_summarize(fv, t, c, bit, v, &s);
    fuzz::check(s.values_counted <= s.rows_read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    fuzz::quiet();
    OdlSetMessageHook(quiet_messages);
    odl_suppress_messages = 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t label_len = nul ? size_t(nul - data) : size;
    const std::string label(reinterpret_cast<const char*>(data), label_len);
    const std::string dir = scratch_dir();
    const std::string data_path = dir + "/D";
    const std::string label_path = dir + "/L.LBL";
    if (!fuzz::write_file(data_path, nul ? nul + 1 : data, nul ? size - label_len - 1 : 0))
        return 0;
    if (!fuzz::write_file(label_path, reinterpret_cast<const uint8_t*>(label.data()), label.size()))
        return 0;
    OBJDESC* root = OdlParseLabelFile(label_path.c_str(), nullptr, 0, 1);
    if (!root)
        return 0;
    cv_file_values fv{};
    cv_read_file_values(root, &fv);
    TABLE_INFO* list = cv_build_table_list(root, label_path.c_str(), &fv);
    for (TABLE_INFO* t = list; t; t = t->next) {
        int n = 0;
        for (COLUMN_INFO* c = t->columns; c && n < kMaxColumns; c = c->next, ++n) {
            fuzz::check(c->name && c->data_type && c->display_format);
            page_through(fv, t, c, nullptr, false, 1);
            if (c->items > 1)
                page_through(fv, t, c, nullptr, false, c->items < 4 ? c->items : 4);
            for (COLUMN_INFO* b = c->bit_columns; b; b = b->next)
                page_through(fv, t, c, b, true, 1);
        }
    }
    cv_free_table_list(list);
    cv_free_file_values(&fv);
    OdlFreeTree(root);
    return 0;
}
