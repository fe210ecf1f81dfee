// replace_file.cpp - the one question every save asks before it writes a
// file the user named.
#include "replace_file.h"

#include <sys/stat.h>

#include <filesystem>

#include "tagrove3.h"
#include "xvt.h"

bool ql_may_write_to(const std::string& path, const char* prefix, const char* bad_command)
{
    // Asked of the file system without opening: opening a FIFO to see
    // would wait for a reader.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode)) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(path, ec);
        const char* kind = OdlNonRegularKind(path.c_str());
        xvt_dm_post_error("%s - \"%s\" is %s, not a file: a saved file cannot replace it.\n"
                          "No file was written; choose another name.",
                          prefix, ec ? path.c_str() : full.c_str(), kind ? kind : "not a regular file");
        return false;
    }
    const ASK_RESPONSE a = xvt_dm_post_ask("Cancel", "Replace", nullptr, 0,
                                           "File \"%s\" already exists. Replace existing file?", path.c_str());
    if (a == 0)
        return false;
    if (a != 1) {
        xvt_dm_post_error("%s", bad_command);
        return false;
    }
    return true;
}
