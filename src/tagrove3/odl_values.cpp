// Value data types: classifies a raw value text by the characters it is
// written with.
//
//   12  -12  +12  0012  16#FF#  8#-17#          INTEGER
//   1.5  .5  5.  1.5E3  1e+3                     REAL
//   ABC  _ABC  'any text'                        SYMBOL
//   "any text"                                   TEXT
//   2001-01-01  2001-001                         DATE
//   2001-01-01T12:00:00.25Z  2001-01-01T12       DATE-TIME
//   (...)  {...}                                 SEQUENCE, SET
//   5 <KM>                                       typed by the part before '<'
//
// The exponent after an 'E' is typed by the same scan; that is done in a
// loop (a fresh scan state from the character after the 'E'), so a value of
// any length is classified without recursion.
#include <cstring>
#include <string>
#include <string_view>

#include "odl_internal.h"
#include "tagrove3.h"

namespace {

const char* const type_names[] = {"UNKNOWN", "INTEGER",  "REAL",     "SYMBOL", "TEXT",
                                  "DATE",    "DATE-TIME", "SEQUENCE", "SET"};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Checks a radix integer "base#digits#" whose first '#' is at `hash` in `s`
// (the base is the decimal number s[from..hash)).  True when the next '#'
// closes the text, the base lies in 2..16 and every digit belongs to it.
bool valid_radix(std::string_view s, size_t from, size_t hash)
{
    size_t close = s.find('#', hash + 1);
    if (close == std::string_view::npos || close != s.size() - 1) return false;
    unsigned base = 0;
    for (size_t k = from; k < hash; ++k) {
        if (!is_digit(s[k])) return false;
        base = base * 10 + static_cast<unsigned>(s[k] - '0');
        if (base > 16) return false;  // also stops overflow on long digit runs
    }
    if (base < 2) return false;
    size_t k = hash + 1;
    if (k < close && (s[k] == '+' || s[k] == '-')) ++k;
    static const char digits[] = "0123456789ABCDEF";
    for (; k < close; ++k) {
        const char* d = std::strchr(digits, s[k]);
        if (d == nullptr || s[k] == '\0' || static_cast<unsigned>(d - digits) >= base)
            return false;
    }
    return true;
}

} // namespace

unsigned short OdlDataType(const char* text)
{
    if (text == nullptr) return ODL_UNKNOWN;
    // Units are not part of the value.
    return odl::data_type(std::string_view(text, std::strcspn(text, "<")));
}

unsigned short odl::data_type(std::string_view text)
{
    // Blanks around the value do not count.
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

    if (!text.empty()) {
        switch (text[0]) {
        case '"': return ODL_TEXT;
        case '\'': return ODL_SYMBOL;
        case '(': return ODL_SEQUENCE;
        case '{': return ODL_SET;
        default: break;
        }
    }

    // The common plain forms are settled in one pass: digits alone are an
    // INTEGER; a letter followed by letters, digits and underscores is a
    // SYMBOL (the scan below gives both the same type).
    if (!text.empty()) {
        bool digits = true;
        bool word = is_letter(text[0]);
        for (char c : text) {
            const bool digit = is_digit(c);
            digits = digits && digit;
            word = word && (digit || is_letter(c) || c == '_');
            if (!digits && !word) break;
        }
        if (digits) return ODL_INTEGER;
        if (word) return ODL_SYMBOL;
    }

    // The scan reads an upper-case copy (ASCII letters only: the letters
    // that matter, E, T, Z and the radix digits, are ASCII whatever the
    // locale), on the stack for the usual short value.  A blank inside
    // makes the value no single item.
    char small[64];
    std::string large;
    char* upper = small;
    if (text.size() > sizeof small) {
        large.resize(text.size());
        upper = large.data();
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') return ODL_UNKNOWN;
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view s(upper, text.size());

    bool in_exponent = false;  // typing the rest after an 'E'
    size_t start = 0;          // where the current scan began
    for (;;) {
        if (in_exponent && start < s.size()) {
            // The rest is typed from scratch: a quote or bracket there makes
            // it a text, symbol or list, none of which is an exponent.
            char c0 = s[start];
            if (c0 == '"' || c0 == '\'' || c0 == '(' || c0 == '{') {
                odl_errno = ODL_ERR_VALUE_TYPE;
                return ODL_UNKNOWN;
            }
        }
        unsigned short type = ODL_SYMBOL;
        int points = 0, hyphens = 0, colons = 0, tees = 0;
        bool sign = false, point_seen = false, restart = false, failed = false;
        for (size_t i = start; i < s.size() && !failed && !restart; ++i) {
            const size_t pos = i - start;
            const char c = s[i];
            const bool after_sign_start = pos == 0 || (pos == 1 && sign);
            if (is_digit(c)) {
                if (after_sign_start) type = ODL_INTEGER;
            } else if (c == '.') {
                if (type == ODL_INTEGER) {
                    type = ODL_REAL;
                } else if (type == ODL_DATE_TIME) {
                    if (++points >= 2) failed = true;
                } else if (after_sign_start) {
                    type = ODL_REAL;
                } else {
                    failed = true;
                }
                point_seen = true;
            } else if (c == 'E') {
                if (type == ODL_INTEGER || type == ODL_REAL) {
                    in_exponent = true;
                    start = i + 1;
                    restart = true;
                } else if (type != ODL_SYMBOL) {
                    failed = true;
                }
            } else if (c == '+') {
                if (pos == 0)
                    sign = true;
                else
                    failed = true;
            } else if (c == '-') {
                if (pos == 0) {
                    sign = true;
                } else if (++hyphens >= 3) {
                    failed = true;
                } else if (type == ODL_INTEGER) {
                    type = ODL_DATE;
                } else if (type != ODL_DATE) {
                    failed = true;
                }
            } else if (c == 'T') {
                if (type == ODL_DATE)
                    type = ODL_DATE_TIME;
                else if (type == ODL_DATE_TIME) {
                    if (++tees >= 2) failed = true;
                } else if (type != ODL_SYMBOL)
                    failed = true;
            } else if (c == 'Z') {
                if (type == ODL_DATE_TIME) {
                    if (i + 1 != s.size()) failed = true;
                } else if (type != ODL_SYMBOL) {
                    failed = true;
                }
            } else if (c == ':') {
                if (type != ODL_DATE_TIME || ++colons >= 3 || point_seen || i == 0 ||
                    !is_digit(s[i - 1]) || i + 1 >= s.size() || !is_digit(s[i + 1]))
                    failed = true;
            } else if (c == '#') {
                if (type != ODL_INTEGER || sign || !valid_radix(s, start, i)) {
                    failed = true;
                } else {
                    type = ODL_INTEGER;
                    break;  // the radix integer runs to the end
                }
            } else if (is_letter(c) || c == '_') {
                if (type != ODL_SYMBOL) failed = true;
            } else {
                failed = true;
            }
        }
        if (restart) continue;
        if (failed) {
            odl_errno = ODL_ERR_VALUE_TYPE;
            return ODL_UNKNOWN;
        }
        if (sign && type != ODL_INTEGER && type != ODL_REAL) type = ODL_UNKNOWN;
        if (in_exponent) {
            if (type == ODL_INTEGER || type == ODL_REAL) return ODL_REAL;
            odl_errno = ODL_ERR_VALUE_TYPE;
            return ODL_UNKNOWN;
        }
        return type;
    }
}

unsigned short OdlGetKwdValueType(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return ODL_UNKNOWN;
    }
    return keyword->value != nullptr ? OdlDataType(keyword->value) : ODL_UNKNOWN;
}

char* OdlTypeString(unsigned short type, char* type_string)
{
    static char name[16];
    const char* text = type_names[0];
    if (type <= ODL_SET)
        text = type_names[type];
    else
        odl_errno = ODL_ERR_VALUE_TYPE;
    std::strcpy(name, text);
    if (type_string != nullptr) std::strcpy(type_string, text);
    return name;
}
