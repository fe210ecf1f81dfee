// Word and list-element scanners shared by the parser, pointer reading and
// the callers that pick values apart.  Each returns a pointer into the text
// it is given.
//
//   OdlFirstWord("  A = 1")        -> "A = 1"
//   OdlValueStart("{(1, 2), 3}")   -> "1, 2), 3}"
//   OdlValueEnd("1 , 2)")          -> the '1' (blanks before ',' stepped over)
//   OdlValueRowEnd("1, 2 )\n")     -> the '2'
#include <cstring>

#include "tagrove3.h"

namespace {

// Bytes 33..126 make words; everything else (controls, blank, DEL and the
// upper half) separates them.
inline bool is_word_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126;
}

inline bool is_bracket(char c)
{
    return c == '{' || c == '}' || c == '(' || c == ')';
}

// The last character of the element starting at `text`: the one before the
// first character in `delims`, stepping back over those in `skip_back` but
// never before `text`; without a delimiter, the last character of `text` not
// in `skip_back`.
char* element_end(char* text, const char* delims, const char* skip_back)
{
    char* end = text + std::strcspn(text, delims);
    char* last = end > text ? end - 1 : text;
    while (last > text && std::strchr(skip_back, *last) != nullptr) --last;
    return last;
}

} // namespace

char* OdlFirstWord(char* text)
{
    if (text == nullptr) return nullptr;
    while (*text != '\0' && !is_word_char(*text)) ++text;
    return text;
}

char* OdlNextWord(char* text)
{
    if (text == nullptr) return nullptr;
    while (is_word_char(*text)) ++text;
    return OdlFirstWord(text);
}

char* OdlValueStart(char* text)
{
    if (text == nullptr) return nullptr;
    while (*text != '\0' && (is_bracket(*text) || *text == ',' || *text == ' ' || *text == '\n'))
        ++text;
    return text;
}

char* OdlValueEnd(char* text)
{
    if (text == nullptr) return nullptr;
    return element_end(text, "{}(),", " ");
}

char* OdlValueRowStart(char* text)
{
    if (text == nullptr) return nullptr;
    while (*text != '\0' && (is_bracket(*text) || *text == '\n')) ++text;
    return text;
}

char* OdlValueRowEnd(char* text)
{
    if (text == nullptr) return nullptr;
    return element_end(text, "{}()\n", " ,");
}
