// item_reader.cpp - the checks before a column is read, the data file
// opened, and one row's item read from it: from the block in memory for a
// fixed table, from the row's line for a SPREADSHEET table, formatted as
// the column display shows it.
#include "item_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bit_fields.h"
#include "column_place.h"
#include "column_format.h"
#include "table_records.h"

namespace cv_detail {

// A table with no class is not a SPREADSHEET.
bool is_spreadsheet(const TABLE_INFO* t) { return t->cv_class && std::strcmp(t->cv_class, "SPREADSHEET") == 0; }

// Only stores its arguments: no file is opened until open, which must come before read.
ItemReader::ItemReader(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* b, const cv_view& v,
           size_t block_bytes)
    : fv_(fv), t_(t), c_(c), b_(b), v_(v), block_bytes_(block_bytes)
{
}

// Closes whichever file open opened: lines_ for a SPREADSHEET table, fp_ for any other.
ItemReader::~ItemReader()
{
    if (fp_)
        std::fclose(fp_);
    if (lines_)
        std::fclose(lines_);
}

// The label checks come first; then the table kind picks the file, and read later dispatches on
// which of lines_ and fp_ is set.
bool ItemReader::open(std::vector<cv_message>* msgs)
{
    if (!described(msgs))
        return false;
    return is_spreadsheet(t_) ? open_records(msgs) : open_fixed(msgs);
}

// Each refusal pushes a note and returns false. The checks run in order, so a message names the
// first problem found.
bool ItemReader::described(std::vector<cv_message>* msgs) const
{
    auto fail = [&](const char* text) {
        msgs->push_back({CV_NOTE, text});
        return false;
    };
    if (!t_)
        return fail("   There is no current table\n");
    if (!t_->has_data_file || !t_->fname)
        return fail("  The name of the data file is invalid or missing\n");
    if (t_->row_bytes == -1)
        return fail("  The table's ROW_BYTES field is invalid or missing\n");
    // A missing column gives two notes, the BYTES one first.
    if (!c_) {
        msgs->push_back({CV_NOTE, "  The column's BYTES field is invalid or missing\n"});
        return fail("   There is no current column\n");
    }
    // A size of -1 is refused without a note of its own.
    if (c_->size == -1)
        return false;
    // A SPREADSHEET item is found by its field, not its byte, so it needs no START_BYTE.
    if (c_->start == -1 && !is_spreadsheet(t_))
        return fail("  The column's START_BYTES field is invalid or missing\n");
    // The bit column is checked only when it is the one shown.
    if (v_.show_bit_column) {
        if (!b_)
            return fail("  There is no current bit column\n");
        if (b_->size == -1)
            return fail("  The bit column's BITS field is invalid or missing\n");
        if (b_->start == -1)
            return fail("  The bit column's START_BIT field is invalid or missing\n");
    }
    if (t_->data_problem) {
        msgs->push_back({CV_NOTE, "  " + std::string(t_->data_problem) + "\n"});
        return false;
    }
    if (t_->data_location < 1 || t_->row_bytes < 0 || t_->prefix_bytes < 0 || t_->suffix_bytes < 0 ||
        c_->size < 0)
        return fail("  The table's location or sizes in the label are invalid\n");
    // A row, or an item, the library could not read is not shown as blanks
    // or as the bytes of other rows: the same check refuses both, with the
    // same reason.
    std::string problem = KylRowPlaceProblem(t_->row_bytes, t_->prefix_bytes, t_->suffix_bytes);
    // Both kinds of table get the row check, but only fixed tables get the column's place within
    // the row checked.
    if (problem.empty() && !is_spreadsheet(t_)) {
        KylColumnPlace place;
        place.start_byte = c_->start;
        place.bytes = place.item_bytes = c_->size;
        place.items = v_.item_count;
        place.item_offset = c_->item_offset;
        problem = KylColumnPlaceProblem(c_->name, place, t_->row_bytes);
    }
    // The problem text becomes a sentence, as in "  The <problem>.\n".
    if (!problem.empty())
        return fail(("  The " + problem + ".\n").c_str());
    return true;
}

bool ItemReader::open_records(std::vector<cv_message>* msgs)
{
    lines_ = OdlOpenRegularFile(t_->fname, "rb");
    if (!lines_) {
        msgs->push_back({CV_NOTE, "  Unable to open the data file\n"});
        return false;
    }
    // The rows are the table's lines, placed as a STREAM table's are: any
    // row is read where it lies, whatever page the window shows.
    places_ = cv_table_row_places(t_);
    // A table whose lines cannot be placed is refused here without a note of its own.
    return places_ != nullptr;
}

bool ItemReader::open_fixed(std::vector<cv_message>* msgs)
{
    fp_ = OdlOpenRegularFile(t_->fname, "rb");
    if (!fp_) {
        msgs->push_back({CV_NOTE, "  Unable to open the data file\n"});
        return false;
    }
    // Rows in STREAM lines or variable-length records are read where they
    // were found; rows that cannot be placed are not read at all.
    places_ = cv_table_row_places(t_);
    // For a fixed table null places_ is allowed (rows at fixed steps), but placed rows that carry
    // a problem are refused.
    if (places_ && !places_->problem.empty()) {
        msgs->push_back({CV_NOTE, "  " + places_->problem + "\n"});
        return false;
    }
    // Without UNSPANNED blocks the items of the rows a file can hold lie at
    // equal steps from the first.
    const bool unspanned = fv_.cv_blocking_type && std::strcmp(fv_.cv_blocking_type, "UNSPANNED") == 0;
    // The three sizes are summed in 128 bits so that the sum cannot overflow a long.
    const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
    first_offset_ = cv_value_offset(fv_, t_, c_, 0, v_.item_count);
    linear_rows_ = std::min(t_->row_count, rows_in_file());
    // linear_ allows the offset of row r to be found as first_offset_ + r * row_len_, with no
    // overflow for any r below linear_rows_. With first_offset_ 100 and row_len_ 50, row 3 is at
    // 250.
    linear_ = !unspanned && !places_ && first_offset_ >= 0 && row_len <= __int128(LONG_MAX) &&
              __int128(first_offset_) + row_len * linear_rows_ <= __int128(LONG_MAX);
    // row_len_ stays 0 when the rows are not linear; rows_in_block and whole_item test linear_
    // first.
    row_len_ = long(linear_ ? row_len : 0);
    bytes_ = cv_file_bytes(t_->fname);
    // (A table of no rows reads nothing: its columns may be any size.)
    if (bytes_ >= 0 && c_->size > bytes_ && t_->row_count > 0) {
        msgs->push_back({CV_NOTE, cv_printf("  The column's BYTES (%ld) exceed the %ld bytes of the data file\n",
                                              c_->size, bytes_)});
        return false;
    }
    return true;
}

// Once ended_ is set, every later call returns CV_GOT_NONE without reading.
cv_got ItemReader::read(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
{
    *last = false;
    if (ended_)
        return CV_GOT_NONE;
    return lines_ ? read_field(row, text, msgs, last) : read_fixed(row, text, last);
}

// Explains the row at which reading stopped, using the end_row_ and end_offset_ that item_bytes or
// ended_before recorded.
std::string ItemReader::past_end_text() const
{
    // Rows found line by line or record by record end with the last one
    // placed; a row the file ends inside is said to be cut.
    if (places_ && (!data_ended_ || end_row_ >= places_->count())) {
        const long row = places_->count();
        // When the row just after the last placed one is the row the file cuts, the last of the
        // stream row notes describes it.
        if (places_->cut_row == row + 1)
            return KylStreamRowNotes(*places_, t_->row_bytes + t_->prefix_bytes + t_->suffix_bytes).back();
        return cv_printf("Row %ld lies past the end of the data file: the file holds %ld rows of the table.",
                         row + 1, row);
    }
    // A row that begins inside the file is there, cut by the file's end:
    // it is never called missing.
    const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
    // data_location counts from 1. With data_location 1, rows of 100 bytes and end_row_ 5, the row
    // starts at byte offset 500.
    const __int128 row_start = __int128(t_->data_location) - 1 + row_len * end_row_;
    if (end_offset_ >= 0 && t_->data_location >= 1 && row_start < bytes_)
        return cv_printf("The data file ends inside row %ld, %lld of its %lld bytes: the label places its value "
                         "at byte %ld, past the file's %ld bytes.",
                         end_row_ + 1, (long long)(bytes_ - row_start), (long long)row_len, end_offset_ + 1, bytes_);
    if (end_offset_ < 0)
        return cv_printf("Row %ld lies past the end of the data file: the label places its value beyond any "
                         "file offset, and the file holds %ld bytes.",
                         end_row_ + 1, bytes_);
    return cv_printf("Row %ld lies past the end of the data file: the label places its value at byte %ld, and "
                     "the file holds %ld bytes.",
                     end_row_ + 1, end_offset_ + 1, bytes_);
}

// The +1 counts a trailing partial row: 250 bytes of 100-byte rows gives 3. An unknown size gives
// 0, and a row length of 0 or less gives 1.
long ItemReader::rows_in_file() const
{
    if (places_)
        return places_->count();
    const long bytes = cv_file_bytes(t_->fname);
    const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
    if (bytes < 0)
        return 0;
    if (row_len <= 0)
        return 1;
    return long(__int128(bytes) / row_len + 1);
}

// Leaves the item's size bytes in scratch_, followed by a 0 byte.
cv_got ItemReader::item_bytes(long row, bool* last)
{
    const long size = c_->size;
    const long offset = cv_value_offset(fv_, t_, c_, row, v_.item_count);
    long got = 0;
    const unsigned char* at = nullptr;
    if (offset >= 0)
        at = bytes_at(offset, size, &got);
    // A row its line holds only in part (a short line) is blank after
    // the line: the bytes of the next line are not this row's.
    const long in_row = held_of(row, offset, size);
    const bool cut = in_row < size;
    if (cut)
        got = size;
    *last = offset < 0 || got < size;
    if (*last) {
        ended_ = true;
        if (got < size) {
            data_ended_ = true;
            end_row_ = row;
            end_offset_ = offset;
            return got > 0 ? CV_GOT_PART : CV_GOT_NONE;
        }
    }
    // scratch_ is reallocated only when the column's size changes.
    if (long(scratch_.size()) != size + 1)
        scratch_.assign(size_t(size) + 1, 0);
    if (cut) {
        std::memset(scratch_.data(), ' ', size_t(size));
        if (in_row > 0)
            std::memcpy(scratch_.data(), at, size_t(in_row));
    } else if (got > 0) {
        std::memcpy(scratch_.data(), at, size_t(got));
    }
    scratch_[size_t(size)] = 0;
    return CV_GOT_VALUE;
}

void ItemReader::long_fields_message(std::vector<cv_message>* msgs) const
{
    if (long_fields_ > 0)
        msgs->push_back({CV_NOTE, long_field_text(first_long_field_.first, first_long_field_.second, long_fields_)});
}

// Counts the rows from `row` whose item lies wholly in the current block, clamped to at least 1
// and at most up to end_row or linear_rows_. With a block of bytes 0 to 1000, first_offset_ 10,
// row_len_ 100 and size 8, row 0 gives (1000-10-8)/100+1 = 10.
long ItemReader::rows_in_block(long row, long end_row) const
{
    if (!linear_ || row_len_ <= 0 || row >= linear_rows_)
        return 1;
    const long offset = first_offset_ + row * row_len_;
    const long n = (block_start_ + long(block_len_) - offset - c_->size) / row_len_ + 1;
    return std::clamp(n, 1L, std::min(end_row, linear_rows_) - row);
}

// Returns a pointer to the item's bytes in the block, or null for an item that is cut or out of
// range. The pointer holds only until the next refill.
const unsigned char* ItemReader::whole_item(long row)
{
    const long size = c_->size;
    const long offset = linear_ && row < linear_rows_ ? first_offset_ + row * row_len_
                                                      : cv_value_offset(fv_, t_, c_, row, v_.item_count);
    if (offset < 0 || held_of(row, offset, size) < size)
        return nullptr;
    // An item already inside the block is returned without reading the file.
    if (offset >= block_start_ && size <= block_start_ + long(block_len_) - offset)
        return block_.get() + (offset - block_start_);
    long got = 0;
    const unsigned char* at = bytes_at(offset, size, &got);
    return got == size ? at : nullptr;
}

// Counts the item's bytes that lie in its row's held part. Rows without places count as whole. A
// row starting at 200 holding 50 bytes, with offset 240 and size 20, gives 10.
long ItemReader::held_of(long row, long offset, long size) const
{
    if (!places_ || offset < 0 || row < 0 || row >= places_->count())
        return size;
    const long row_len = t_->row_bytes + t_->prefix_bytes + t_->suffix_bytes;
    const long end = places_->start[size_t(row)] + places_->held(row, row_len);
    return std::clamp(end - offset, 0L, size);
}

// Fills record_ with the row's held bytes. Returns false for a row outside the placed lines or a
// failed seek or read.
bool ItemReader::read_line(long row)
{
    if (row < 0 || row >= places_->count())
        return false;
    const long held = places_->held(row, t_->row_bytes + t_->prefix_bytes + t_->suffix_bytes);
    record_.resize(size_t(held));
    return std::fseek(lines_, places_->start[size_t(row)], SEEK_SET) == 0 &&
           std::fread(record_.data(), 1, record_.size(), lines_) == record_.size();
}

// Only a whole value is formatted; for CV_GOT_PART and CV_GOT_NONE, text is left as it was.
cv_got ItemReader::read_fixed(long row, std::string* text, bool* last)
{
    const cv_got got = item_bytes(row, last);
    if (got == CV_GOT_VALUE)
        format_into(scratch_.data(), c_->size, text);
    return got;
}

// Unlike item_bytes, this leaves end_offset_ as it was.
void ItemReader::ended_before(long row)
{
    ended_ = data_ended_ = true;
    end_row_ = row;
}

cv_got ItemReader::read_field(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
{
    lacking_ = empty_ = false;
    if (!read_line(row)) {
        ended_before(row);
        return CV_GOT_NONE;
    }
    const long field = cv_spreadsheet_field_number(v_);
    std::string error;
    // The field comes back allocated and is freed below with free. A null value ends the reading
    // with the error text.
    char* value = cv_spreadsheet_field(t_->table, record_.c_str(), field, &error, &lacking_);
    if (!value) {
        msgs->push_back({CV_ERROR, error});
        ended_ = true;
        return CV_GOT_NONE;
    }
    long size = long(std::strlen(value));
    // A field of only blanks, or of no characters, is empty unless the row lacks the field.
    empty_ = !lacking_ && std::strspn(value, " ") == size_t(size);
    // A field longer than the column is cut to the column's size. The warning is either posted for
    // each row or counted, keeping the first field and record.
    if (size > c_->size) {
        if (!gather_long_fields_)
            msgs->push_back({CV_NOTE, long_field_text(field, row + 1, 1)});
        else if (long_fields_++ == 0)
            first_long_field_ = {field, row + 1};
        size = c_->size;
    }
    *text = format(reinterpret_cast<unsigned char*>(value), size);
    std::free(value);
    return CV_GOT_VALUE;
}

// Refills the block when the offset lies outside it, or when the item runs past its end and the
// file may hold more. A refill reads at least block_bytes_ and zeroes kItemSlack bytes after the
// data; the buffer only grows.
const unsigned char* ItemReader::bytes_at(long offset, long size, long* got)
{
    const long end = block_start_ + long(block_len_);
    // An offset just at the block's end counts as inside, so reads at the end of the file do not
    // refill again and again.
    const bool inside = offset >= block_start_ && offset <= end;
    if (!inside || (size > end - offset && !block_at_eof_)) {
        const size_t want = std::max(size_t(size), block_bytes_);
        if (block_size_ < want + kItemSlack) {
            block_.reset(new unsigned char[want + kItemSlack]);
            block_size_ = want + kItemSlack;
        }
        block_start_ = offset;
        block_len_ = 0;
        // A failed seek leaves block_len_ at 0, so got comes out 0.
        if (std::fseek(fp_, offset, SEEK_SET) == 0)
            block_len_ = std::fread(block_.get(), 1, want, fp_);
        block_at_eof_ = block_len_ < want;
        std::memset(block_.get() + block_len_, 0, kItemSlack);
    }
    *got = std::clamp(block_start_ + long(block_len_) - offset, 0L, std::max(size, 0L));
    return block_.get() + (offset - block_start_);
}

std::string ItemReader::long_field_text(long field, long record, long count) const
{
    std::string text = cv_printf("WARNING: field %ld, record %ld has a value greater than the max size of %ld",
                                 field, record, c_->size);
    if (count > 1)
        text += cv_printf(" (%ld records in all)", count);
    return text;
}

// Trims leading blanks and trailing blanks (also CR and LF when numbers is set), and shows each
// non-printable byte as '.'. With numbers set, "  12\r\n" becomes "12".
std::string item_text(const unsigned char* value, long size, bool numbers)
{
    long from = 0, to = std::max(size, 0L);
    while (from < to && value[from] == ' ')
        ++from;
    const auto ends_text = [numbers](unsigned char c) { return c == ' ' || (numbers && (c == '\r' || c == '\n')); };
    while (to > from && ends_text(value[to - 1]))
        --to;
    std::string out(size_t(to - from), '\0');
    for (long i = from; i < to; ++i)
        out[size_t(i - from)] = value[i] >= 0x20 && value[i] <= 0x7E ? char(value[i]) : '.';
    return out;
}

std::string ItemReader::format(unsigned char* value, long size)
{
    std::string s;
    format_into(value, size, &s);
    return s;
}

void ItemReader::format_into(unsigned char* value, long size, std::string* out)
{
    // Whether items are shown as plain text is decided on the first call and cached in char_text_
    // (-1 until then). A shown bit column never is.
    if (char_text_ < 0) {
        long d = -1;
        const ColumnFormatter f = v_.show_bit_column ? FMT_NONE : column_formatter_of(c_, t_, &d);
        char_text_ = f == FMT_CHAR || (f == FMT_BY_DISPLAY && d == 3);
    }
    if (char_text_) {
        *out = item_text(value, size, numbers_);
        return;
    }
    char* t = v_.show_bit_column ? cv_format_bit_value(b_, v_.bit_item_count, value, size,
                                                       c_->data_type, t_)
                                 : cv_format_column_value_1(c_, value, size, t_);
    // A null result from the formatter gives empty text.
    out->assign(t ? t : "");
    std::free(t);
}

}  // namespace cv_detail
