// The test program is built away from the viewer, beside which the decode
// program is looked for: every test here names the folder it was built in.
#include "jp2_decoder.h"

namespace {

const bool kNamed = (jp2_set_decode_program_dir(QUORVEL_JP2_DECODE_DIR), true);

}  // namespace
