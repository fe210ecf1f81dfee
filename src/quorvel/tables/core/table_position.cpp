// table_position.cpp - steps through columns, items and bit columns.
#include "table_position.h"

#include <algorithm>
#include <cstring>

namespace {

// Sets c's bit_columns back to what cv_first_column gives for it, so that coming back to c later
// starts again from that bit column.
void leave(COLUMN_INFO* c)
{
    c->bit_columns = cv_first_column(c->bit_columns);
}

bool matches(const COLUMN_INFO* c, const std::string& text)
{
    // A prefix match on the text, case kept. An empty text matches every named column, because
    // strncmp over 0 bytes gives 0. A null column or a column with a null name never matches.
    return c && c->name && std::strncmp(c->name, text.c_str(), text.size()) == 0;
}

// One step; false when it found no further place.
bool step(COLUMN_INFO** ci, long* item, long* offset, long* number, LOGICAL show_items, bool right)
{
    // offset is the sum of the items of the columns before the current one. Stepping right adds
    // the current column's items and stepping left takes away the previous column's, so both
    // directions keep that sum.
    COLUMN_INFO* c = *ci;
    if (!c)
        return false;
    if (right) {
        // With items hidden, every step moves a whole column. With items shown, item 3 of a 3-item
        // column steps on to item 1 of the next column and adds 3 to offset.
        if (!show_items || *item >= c->items) {
            if (!c->next)
                return false;
            *offset += c->items;
            leave(c);
            *ci = c->next;
            *item = 1;
            ++*number;
        } else {
            ++*item;
        }
        return true;
    }
    if (!show_items || *item <= 1) {
        if (!c->prev)
            return false;
        *offset -= c->prev->items;
        leave(c);
        *ci = c->prev;
        *item = show_items ? std::max(1L, c->prev->items) : 1;
        --*number;
    } else {
        --*item;
    }
    return true;
}

COLUMN_INFO* search(const std::string& text, COLUMN_INFO** ci, long* item, long* offset, long* number,
                    LOGICAL show_items, bool right)
{
    for (;;) {
        // Steps that only change the item inside a column are not tested, so only a column newly
        // stepped onto can match. At the list's end the position stays where the last step left
        // it.
        COLUMN_INFO* before = *ci;
        if (!step(ci, item, offset, number, show_items, right))
            return nullptr;
        if (*ci != before && matches(*ci, text))
            return *ci;
    }
}

}  // namespace

void cv_move_right(COLUMN_INFO** ci, long* item, long* offset, long n, long* number, LOGICAL show_items, LOGICAL)
{
    // Stops at the first step that fails, so an n larger than the steps left ends at the last
    // place reached. An n of 0 or less moves nothing.
    for (long i = 0; i < n; ++i)
        if (!step(ci, item, offset, number, show_items, true))
            break;
}

void cv_move_left(COLUMN_INFO** ci, long* item, long* offset, long n, long* number, LOGICAL show_items, LOGICAL)
{
    for (long i = 0; i < n; ++i)
        if (!step(ci, item, offset, number, show_items, false))
            break;
}

std::string cv_name_search_text(const char* typed)
{
    // "  abc " becomes "ABC", and ' "Abc" ' becomes "Abc". Only spaces are trimmed, and only
    // quotes at the two ends are removed.
    std::string s = typed ? typed : "";
    const size_t b = s.find_first_not_of(' ');
    s = b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
    if (s.find('"') != std::string::npos) {
        const size_t qb = s.find_first_not_of('"');
        s = qb == std::string::npos ? std::string() : s.substr(qb, s.find_last_not_of('"') - qb + 1);
    } else {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

COLUMN_INFO* cv_move_forward_by_column_name(char* name, COLUMN_INFO** ci, long* item, long* offset, long* number,
                                            LOGICAL show_items, LOGICAL)
{
    return search(name ? name : "", ci, item, offset, number, show_items, true);
}

COLUMN_INFO* cv_move_backward_by_column_name(char* name, COLUMN_INFO** ci, long* item, long* offset, long* number,
                                             LOGICAL show_items, LOGICAL)
{
    return search(name ? name : "", ci, item, offset, number, show_items, false);
}

LOGICAL cv_move_by_column_name_2(char* column_name, COLUMN_INFO** ci, long* item, long* offset, long* number,
                                 LOGICAL, LOGICAL show_items, LOGICAL show_label)
{
    std::string text = cv_name_search_text(column_name);
    if (!*ci)
        return 0;
    // A match on the current column leaves the position untouched.
    if (matches(*ci, text))
        return 1;
    COLUMN_INFO* const saved = *ci;
    const long saved_item = *item, saved_offset = *offset, saved_number = *number;
    // A failed forward search leaves the position on the list's last column, so the backward
    // search that follows covers every column, including those before the saved one.
    if (cv_move_forward_by_column_name(text.data(), ci, item, offset, number, show_items, show_label))
        return 1;
    if (cv_move_backward_by_column_name(text.data(), ci, item, offset, number, show_items, show_label))
        return 1;
    *ci = saved;
    *item = saved_item;
    *offset = saved_offset;
    *number = saved_number;
    return 0;
}

long cv_page_start(long row, long display_rows, long row_count)
{
    // Row 95 of 100 with 10 display rows gives 94, which is clamped to 90 so the page ends at the
    // last row. A table shorter than the page gives a negative value, which becomes 0, and so does
    // a row of 0 or less.
    long start = row - 1;
    if (start < 0)
        return 0;
    if (display_rows < 0)
        display_rows = 0;
    if (start > row_count - display_rows)
        start = row_count - display_rows;
    return std::max(0L, start);
}
