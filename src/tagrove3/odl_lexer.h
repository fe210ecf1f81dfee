// Internal to the label library: the character classes and small scanners
// that the parser, its syntax checks, pointer reading and the printer share,
// and the line sources the parser reads from.  Not part of the public
// interface (tagrove3.h).
#ifndef QUORVEL_TAGROVE3_ODL_LEXER_H
#define QUORVEL_TAGROVE3_ODL_LEXER_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace odl {

// Character classes of label text.  One table lookup per byte; the scanners
// below switch on the class.
enum CharClass : unsigned char {
    CC_END,     // NUL: end of the line or text
    CC_SPACE,   // blank (tabs are blanks once a line is cleaned)
    CC_CTRL,    // other bytes 1..31, 127 and 128..255: separators, never words
    CC_LETTER,  // A-Z a-z
    CC_DIGIT,   // 0-9
    CC_UNDER,   // _
    CC_QUOTE,   // "
    CC_APOS,    // '
    CC_SLASH,   // / (a comment when followed by *)
    CC_LBRACE,  // {
    CC_RBRACE,  // }
    CC_LPAREN,  // (
    CC_RPAREN,  // )
    CC_EQUALS,  // =
    CC_COMMA,   // ,
    CC_OTHER,   // the remaining printable bytes: word characters
};

extern const unsigned char kCharClass[256];

inline CharClass char_class(char c)
{
    return static_cast<CharClass>(kCharClass[static_cast<unsigned char>(c)]);
}

// A word character is a byte from 33 to 126.
inline bool is_word_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126;
}

// Bytes 0..31 and 127..255: what line cleaning strips from line ends.
inline bool is_control_or_high(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 31 || u >= 127;
}

// Where the comment of a line begins, under the quote state of the statement
// being assembled: a "/*" outside double quotes.  `in_text` says whether the
// line starts inside a double-quoted text left open by earlier lines of the
// same statement; on return it says whether the line ends inside one.
// Returns the offset of the comment mark, or npos when the line has none.
std::size_t find_comment(std::string_view line, bool* in_text);

// Removes trailing blanks.
void trim_trailing_blanks(std::string& text);

// Net '{' minus '}' and '(' minus ')' counts of a text, added to the two
// accumulators.
void count_brackets(std::string_view text, long* braces, long* parens);

// Number of double quotes in a text.
std::size_t count_quotes(std::string_view text);

// A source of label lines: a file the parser opened itself (read in large
// blocks), a caller's open file (read line by line, so that the file stands
// just after the last line read when the parse ends), or a text in memory.
// Lines may be of any length; `line_number` counts physical lines as the
// parser reports them.
class LineSource {
public:
    enum class Kind { Text, Stream, Block };
    LineSource(std::FILE* file, Kind kind);
    explicit LineSource(const char* text) : kind_(Kind::Text), text_(text) {}
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // The next line, without its line end, in a buffer of the source that
    // the caller may change in place up to the next call; `*length` is its
    // length and the byte after it is a NUL.  Null at the end of the input.
    // A file line runs through the next LF (a CR before it goes with the
    // other trailing control bytes when the line is cleaned); a text line
    // ends at CR LF, CR or LF, and the empty lines of a text are counted but
    // not returned.  A NUL inside a line ends its text.
    char* next(std::size_t* length);

    // False when the lines of the current block hold no tab.
    bool tabs_possible() const { return kind_ != Kind::Block || tabs_in_block_; }
    unsigned long line_number() const { return line_number_; }
    unsigned long lines_read() const { return lines_read_; }

private:
    char* next_block_line(std::size_t* length);

    Kind kind_;
    std::FILE* file_ = nullptr;
    const char* text_ = nullptr;
    char* buffer_ = nullptr;       // getline() buffer, or the block buffer
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;        // block reading: unread bytes are [begin_, end_)
    std::size_t end_ = 0;
    bool eof_ = false;
    static constexpr std::size_t kNoNul = static_cast<std::size_t>(-1);
    std::size_t nul_at_ = kNoNul;  // block reading: the first NUL at or after begin_
    bool tabs_in_block_ = true;    // block reading: a tab may be among the unread bytes
    std::string scratch_;          // a line of a text in memory
    unsigned long line_number_ = 0;
    unsigned long lines_read_ = 0;
};

// Cleans a line in place: removes trailing bytes 0..31 and 127..255, turns
// tabs into blanks (when `tabs_possible`) and removes trailing blanks.  Returns the new length and
// puts a NUL after it.
std::size_t clean_line(char* line, std::size_t length, bool tabs_possible = true);

// ASCII case conversions of a whole text.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

} // namespace odl

#endif
