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

inline bool is_alnum_c(char c)
{
    CharClass k = char_class(c);
    return k == CC_LETTER || k == CC_DIGIT;
}

// Token kinds of odl_token().
enum TokenKind {
    TK_END,       // end of the text
    TK_SPACE,     // a run of blanks and other separators
    TK_WORD,      // a run of word characters that holds no token below
    TK_TEXT,      // a double-quoted text with its closing quote
    TK_TEXT_OPEN, // a double-quoted text that the end of the line cuts off
    TK_COMMENT,   // "/*" and everything after it on the line
    TK_PUNCT,     // one of { } ( ) = , '
};

// Length of the token that starts at `z` (0 only at the end) and its kind.
// Quoted texts and comments stop at the NUL, so an unterminated one ends
// with its line.
std::size_t odl_token(const char* z, TokenKind* kind);

// Where the comment of a line begins, under the quote state of the statement
// being assembled: a "/*" outside double quotes.  `in_text` says whether the
// line starts inside a double-quoted text left open by earlier lines of the
// same statement; on return it says whether the line ends inside one.
// Returns the offset of the comment mark, or npos when the line has none.
std::size_t find_comment(std::string_view line, bool* in_text);

// Removes trailing bytes 0..31 and 127..255, then turns tabs into blanks and
// removes trailing blanks.
void clean_line(std::string& line);

// Removes trailing blanks.
void trim_trailing_blanks(std::string& text);

// Net '{' minus '}' and '(' minus ')' counts of a text, added to the two
// accumulators.
void count_brackets(std::string_view text, long* braces, long* parens);

// Number of double quotes in a text.
std::size_t count_quotes(std::string_view text);

// A source of label lines: a file read from its current position, or a text
// in memory.  Lines come without their line end and may be of any length;
// `line_number` counts physical lines as the parser reports them.
class LineSource {
public:
    explicit LineSource(std::FILE* file) : file_(file) {}
    explicit LineSource(const char* text) : text_(text) {}
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // Reads the next line into `line`; false at the end of the input.
    // A file line runs through the next LF (a CR before it is removed with
    // the other trailing control bytes when the line is cleaned); a text
    // line ends at CR LF, CR or LF, and the empty lines of a text are
    // counted but not returned.  Bytes after a NUL inside a file line are
    // dropped, as a NUL ends any text.
    bool next(std::string& line);

    unsigned long line_number() const { return line_number_; }
    unsigned long lines_read() const { return lines_read_; }

private:
    std::FILE* file_ = nullptr;
    const char* text_ = nullptr;
    char* buffer_ = nullptr;     // getline() buffer for files
    std::size_t capacity_ = 0;
    unsigned long line_number_ = 0;
    unsigned long lines_read_ = 0;
};

// ASCII case conversions of a whole text.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

} // namespace odl

#endif
