// Internal to the label library: helpers that the parser, the readers, the
// include expansion and the printer share.  Not part of tagrove3.h.
#ifndef QUORVEL_TAGROVE3_ODL_INTERNAL_H
#define QUORVEL_TAGROVE3_ODL_INTERNAL_H

#include "odl_format.h"
#include <cstdio>
#include <string>
#include <string_view>

#include "tagrove3.h"

namespace odl {

// Node construction from texts of known length, for the parser: the same
// nodes as OdlNewObjDesc/OdlNewKwd give, every text field its own KyMalloc
// copy, without measuring each text again.  A view whose data() is null
// stands for a null text (the field stays null); any other view, empty ones
// included, gives a copy.
char* dup_text(std::string_view text);
OBJDESC* new_object(std::string_view object_class, std::string_view pre_comment,
                    std::string_view line_comment, std::string_view post_comment,
                    std::string_view end_comment, std::string_view file_name,
                    short is_a_group, long line_number);
KEYWORD* new_keyword(std::string_view keyword_name, std::string_view value_text,
                     std::string_view pre_comment, std::string_view line_comment,
                     std::string_view file_name, long line_number);


// File names of nodes.  A label of a few hundred thousand statements read
// from a long path would otherwise hold as many copies of that path, so
// every node read from one file points at one shared, reference-counted
// copy of its name: share_file_name() returns it (counting one more user;
// a null view gives null) and release_file_name() counts one user less,
// freeing the copy with its last user.  Nodes of different trees share it
// too, so cut, paste and copy between trees need no care.  A file name the
// table does not know (a text an application stored in the field itself)
// is freed with KyFree as before.
char* share_file_name(std::string_view name);
void release_file_name(char* name);

// Comments of nodes: most are empty, and every empty one is the same
// static empty text, freed by nobody.  comment_text() gives it for an
// empty text and a KyMalloc copy otherwise; free_comment() frees anything
// but it.
char* comment_text(std::string_view text);
void free_comment(char* text);
// Replaces a comment field with `text` (made first, then the old one let
// go, so the field's own text may be passed).
void replace_comment(char** field, std::string_view text);

// A view of a C text that may be null: null gives the null view.
inline std::string_view text_view(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// What a statement reads as, judged by its text from its first word on:
// OBJECT/GROUP and END_OBJECT/END_GROUP when the word stands alone or is
// followed by a blank or '=', END when followed by a blank or alone;
// anything else is a keyword.  The words are matched in any letter case.
// The parser sorts statements with it, and the printer asks it what the
// lines it writes will read back as.
enum class StatementKind { Keyword, Object, Group, EndObject, End };
StatementKind statement_kind(std::string_view text);

// Value data type (OdlDataType) of a value text without its units: the
// view holds no '<' and needs no NUL after it.
unsigned short data_type(std::string_view text);


// A message wrapped at 75 columns, every output line ended by LF.
std::string wrap_message(const std::string& message);

// Issues one syntax message on `stream` (counted also when messages are
// suppressed, written only when they are not).
void write_message(FILE* stream, long line_number, const char* text);

// Deepest OBJECT/GROUP nesting the parser accepts.  Real labels nest a few
// levels; the cap keeps hostile input from building trees that recursive
// consumers could not walk.
constexpr unsigned long kMaxObjectNesting = 1000;

// The upper-cased name of the file that an include pointer names with a
// quoted file name, or "" when its value names no file of its own (a bare
// number or word points into the label's own file and brings nothing in).
std::string include_file_key(KEYWORD* pointer);

// The upper-cased file-name part of a node's file name ("" for none): what
// include_file_key() is compared with.
std::string node_file_key(const char* file_name);

} // namespace odl

#endif
