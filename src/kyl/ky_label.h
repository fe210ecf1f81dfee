// Label loading and version conversion of the object access library.
#ifndef KY_LABEL_H
#define KY_LABEL_H

#include "kyl.h"

// Loads the label of `filespec` whatever the record format of its file: a
// GIF file gets a label made for it, a VMS variable-length file has its
// records gathered into text, any other file is parsed directly.
// `errfilespec` names the label library's message file (NULL: standard
// output) and `nomsgs` suppresses those messages; `expand` selects the
// pointers replaced by the text they name (1 ^*STRUCTURE, 2 ^*CATALOG).
// Returns the root of a new tree (free it with OdlFreeTree), or NULL after a
// reported failure; no file is left open.
ODLTREE KyParseLabelFile(char* filespec, char* errfilespec, MASK expand, unsigned short nomsgs);

// Rewrites a label of PDS version 0, 1 or 2 into the shape of a PDS3 label,
// in place, and returns `root_node`; a PDS3 label is returned unchanged.
// NULL after a reported failure (the tree may be partly converted; the
// caller still owns and frees it). A NULL root gives NULL with ky_errno 501.
ODLTREE KyConvertLabel(ODLTREE root_node);

// Normalises the old keyword forms of one top-level object node in place,
// just before the object is read. Always returns 0.
int KyCheckODLTree(ODLTREE TLO_node);

#endif
