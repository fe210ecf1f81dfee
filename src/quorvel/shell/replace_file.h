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

#include <string>

#include "odl_replace.h"

using QlReplacement = OdlReplacement;

// Whether a save may go on to write `path`.  True where nothing stands under
// the name, and for a file the user agrees to replace ("File ... already
// exists. Replace existing file?").  Anything else under the name -- a
// directory, a device, a FIFO, which no saved file can replace -- is refused
// at once in one box naming it, before any question; false then, and false
// when the user keeps the file (Cancel, Escape, the close button).  Boxes
// begin with `prefix` ("Save gif"); `bad_command` is the box for an answer
// that is neither.
bool ql_may_write_to(const std::string& path, const char* prefix, const char* bad_command);

// The last line of a failed save's box: what the failure left under the
// name (the old file unchanged, or no file written), on a line of its own.
inline std::string ql_left_on_disk(const QlReplacement& out)
{
    const std::string left = out.left_on_disk();
    return left.empty() ? left : "\n" + left;
}

#endif  // QUORVEL_REPLACE_FILE_H
