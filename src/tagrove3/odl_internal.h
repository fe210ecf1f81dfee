// Internal to the label library: helpers that the parser, the readers, the
// include expansion and the printer share.  Not part of tagrove3.h.
#ifndef QUORVEL_TAGROVE3_ODL_INTERNAL_H
#define QUORVEL_TAGROVE3_ODL_INTERNAL_H

#include <cstdio>
#include <string>

#include "tagrove3.h"

namespace odl {

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
