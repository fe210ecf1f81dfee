// side_data.h - bounded text building for the side-data texts: a table
// window keeps a summary of its table's named parts beside the rows, and a
// qube keeps a summary of its label.  Every append is bounded by the size
// its buffer was made for.  No toolkit calls: problems go to the program's
// message boxes through the label library's message hook.
#ifndef QUORVEL_SIDE_DATA_H
#define QUORVEL_SIDE_DATA_H

#include "tagrove3.h"

// Appends source to dest, keeping dest at most dest_max_chars characters
// (dest has room for dest_max_chars + 1 bytes).  Null source or a full dest:
// nothing.  Returns dest.
char* safecat(char* dest, const char* source, int dest_max_chars);
// safecat with "(none found)" for a null source.
char* safecat2(char* dest, const char* source, int dest_max_chars);
// Appends a description to base_string (bound 20000): line ends made blanks,
// runs of blanks shrunk to one (two stay after a period), cut to 800
// characters with a note, broken into lines at the first blank from column
// 35, ended by a CR.  line_prefix is not used.
void parse_for_window(char* base_string, const char* added_string, const char* line_prefix);
// Appends to data (bound max_chars) the summary of odltree's named
// sub-objects: name, class, repetitions, items and description of each,
// nested objects indented by three blanks.  Returns init_nodes_searched
// plus the objects visited, or -1 after a message.
int node_data_search(char* data, ODLTREE odltree, int max_chars, const char* line_prefix, int init_nodes_searched);

#endif
