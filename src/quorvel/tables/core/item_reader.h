// item_reader.h - the open data file of one table and the reading of one
// row's item, for a page of the column display and for the column summary.
// Fixed tables are read a block at a time and an item found at its
// computed offset; rows in STREAM lines or variable-length records where
// they were found; SPREADSHEET rows the lines placed as STREAM rows are.
// Internal to the table display's computing half.
#ifndef QUORVEL_ITEM_READER_H
#define QUORVEL_ITEM_READER_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "column_values.h"
#include "table_records.h"

namespace cv_detail {

// The most one read of a data file takes in: a summary reads its rows this
// much at a time, a page no more than its rows span.
constexpr size_t kCvBlockBytes = size_t(1) << 20;

// Readable bytes after every item whole_item gives, whatever follows it in
// the file: a bit field is cut from nine bytes read at once (bit_field_at).
constexpr size_t kItemSlack = 16;

bool is_spreadsheet(const TABLE_INFO* t);

// The text of a text item's `size` bytes as the table windows show it:
// each printable byte itself, any other a '.', blanks at the ends dropped.
// With `numbers` (the text is read as a number) a line end at the end of
// the item -- a label whose last column takes in the row's CR or LF --
// ends the text as it ends the row, so "2.50\r\n" is 2.50, not no number.
std::string item_text(const unsigned char* value, long size, bool numbers);

// The open data file of one table and the reading of one row's item.
class ItemReader {
public:
    // `block_bytes`: how much of the file one read takes in.
    ItemReader(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* b, const cv_view& v,
               size_t block_bytes);
    ~ItemReader();

    // The checks, then the data file opened.  False after the notes of what
    // is missing.
    bool open(std::vector<cv_message>* msgs);

    // Row `row`'s item as text (CV_GOT_VALUE), or why there is none: the data
    // file ends inside the item (CV_GOT_PART: the bytes it holds are no value)
    // or before it (CV_GOT_NONE; also after a message that says why).  *last
    // is set when nothing follows this row.
    cv_got read(long row, std::string* text, std::vector<cv_message>* msgs, bool* last);

    // Whether the rows ended because the data file did (not after a message).
    bool data_ended() const { return data_ended_; }

    // Whether the row last read holds no such field: a SPREADSHEET row
    // with fewer fields than the label's.  Its text is then empty and no
    // value; the summary leaves it out and counts it.
    bool field_lacking() const { return lacking_; }
    // Whether the SPREADSHEET field last read holds nothing: adjacent
    // delimiters, or "" (the quotes hold no text).  No value, as a blank
    // numeric field is none.
    bool field_empty() const { return empty_; }

    // What stands where the data file ended: the row (from 0) the label
    // places there and the byte (from 0) of its item, -1 beyond a file
    // offset, and the file's size; for rows placed line by line or record
    // by record, the first row not placed (cut, or past the file's end).
    std::string past_end_text() const;

    // The most rows the data file can hold after the table's start: a label
    // that claims a billion rows of no bytes is read once, not a billion
    // times over the same place.
    long rows_in_file() const;

    // Row `row`'s item of a fixed table into scratch_: the column's size
    // in bytes, then a zero byte.  Where the data file ends before the
    // item's last byte, nothing (CV_GOT_PART or CV_GOT_NONE): bytes the file
    // does not hold are never taken for a value.
    cv_got item_bytes(long row, bool* last);

    // Over-long SPREADSHEET fields are counted, to be told once
    // (long_fields_message) rather than in a box for each record.
    void gather_long_fields() { gather_long_fields_ = true; }

    // The texts are read as numbers (the summary's and the plot's reads):
    // item_text's line end rule applies.  The column display still shows a
    // field's line end.
    void read_numbers() { numbers_ = true; }
    void long_fields_message(std::vector<cv_message>* msgs) const;

    bool fixed() const { return fp_ != nullptr; }

    // How many rows from `row` on, up to `end_row`, have their items whole
    // in the block now held, one row's length apart; `row`'s item must be
    // (whole_item gave it).  1 when the rows do not lie at equal steps.
    long rows_in_block(long row, long end_row) const;
    long row_len() const { return row_len_; }

    // Row `row`'s item of a fixed table where the file holds all of it, in
    // place in the block read, with kItemSlack readable bytes after it (not
    // the file's where it ends there); null otherwise (read then tells why).
    const unsigned char* whole_item(long row);

private:
    // The label's description of the table and column checked: false after
    // the notes of what is missing.
    bool described(std::vector<cv_message>* msgs) const;
    // The data file opened for its lines (SPREADSHEET) or for reads at
    // computed offsets.
    bool open_records(std::vector<cv_message>* msgs);
    bool open_fixed(std::vector<cv_message>* msgs);

    // Bytes of row `row`'s item at `offset` (of `size` bytes) that the row's
    // own record holds: all of them but in a line shorter than the row.
    long held_of(long row, long offset, long size) const;

    // Row `row`'s line of a SPREADSHEET into record_, cut to the row; false
    // for a row not placed.
    bool read_line(long row);

    cv_got read_fixed(long row, std::string* text, bool* last);

    // The data file ended before row `row`'s record.
    void ended_before(long row);

    cv_got read_field(long row, std::string* text, std::vector<cv_message>* msgs, bool* last);

    // The bytes at `offset` from the block in memory, reading the block
    // that starts there when they are not all in it; *got: how many of the
    // `size` asked for the file holds (fewer only at its end).
    const unsigned char* bytes_at(long offset, long size, long* got);

    std::string long_field_text(long field, long record, long count) const;

    std::string format(unsigned char* value, long size);

    // The text of a value into *out.  Character texts (every value of an
    // ASCII table) are made in place: each printable byte itself, any other
    // a '.', blanks at the ends dropped, as ft_char and the trimming make
    // them.
    void format_into(unsigned char* value, long size, std::string* out);

    const cv_file_values& fv_;
    TABLE_INFO* t_;
    COLUMN_INFO* c_;
    COLUMN_INFO* b_;
    cv_view v_;
    FILE* fp_ = nullptr;
    FILE* lines_ = nullptr;  // a SPREADSHEET's data file, read a line a row
    std::string record_;
    bool ended_ = false;
    bool data_ended_ = false;  // ended_ because the data file did
    long end_row_ = 0;         // the row the data file ended before or in
    long end_offset_ = -1;     // the byte (from 0) of that row's item
    long bytes_ = -1;          // size of the data file
    // Rows are read a block at a time; the item of a row is copied out.
    size_t block_bytes_;
    // The block is not cleared when made: only the bytes read into it, and
    // the kItemSlack zeros after them, are ever looked at.
    std::unique_ptr<unsigned char[]> block_;
    size_t block_size_ = 0;
    long block_start_ = 0;
    size_t block_len_ = 0;
    bool block_at_eof_ = false;
    std::vector<unsigned char> scratch_;
    bool linear_ = false;  // row r's item at first_offset_ + r * row_len_
    long first_offset_ = -1;
    long row_len_ = 0;
    long linear_rows_ = 0;
    const cv_row_places* places_ = nullptr;  // rows found record by record, or null
    bool gather_long_fields_ = false;
    bool numbers_ = false;  // read_numbers
    bool lacking_ = false;  // field_lacking
    bool empty_ = false;    // field_empty
    long long_fields_ = 0;
    std::pair<long, long> first_long_field_;  // field and record of the first
    int char_text_ = -1;  // values shown as their characters; -1 not yet known
};

}  // namespace cv_detail

#endif
