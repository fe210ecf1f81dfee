// replace_file.h - a file that replaces another only once it is whole.
//
// Every command that writes a file the user named (the GIF and JPEG
// exports, the label and text saves) writes it through the label library's
// replacement file, the one its label printer writes through: the new bytes
// go into a temporary file in the target's own directory, which is renamed
// over the target only when every byte was written, flushed and synced.  A
// write that fails or is given up leaves the old file as it was and removes
// the temporary one.
#ifndef QUORVEL_REPLACE_FILE_H
#define QUORVEL_REPLACE_FILE_H

#include "odl_replace.h"

using QlReplacement = OdlReplacement;

#endif  // QUORVEL_REPLACE_FILE_H
