// label_keywords.cpp - the keywords a window cannot do without, read so
// that a refusal says what the label lacks or holds wrong: "Open Image -
// get SAMPLE_BITS failed" alone leaves the user to search the label for
// the reason.
#include <sys/stat.h>

#include <string>

#include "ky_keywords.h"
#include "ql_utils.h"

namespace {

// The root of the tree `op` belongs to.
OBJDESC* root_of(OBJDESC* op)
{
    while (op && op->parent)
        op = op->parent;
    return op;
}

}  // namespace

std::string ql_label_cut_words(OBJDESC* op)
{
    OBJDESC* root = root_of(op);
    if (!root || !root->file_name)
        return "";
    const std::string path = root->file_name;
    // The tree keeps no mark of a label that stopped before its END: the
    // label is read again, quietly, to ask.  Only a refusal pays for it.
    bool cut = false;
    {
        QlQuietLibrary quiet;
        odl_errno = 0;
        OBJDESC* again = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
        cut = again && odl_errno == ODL_ERR_END_MISSING;
        OdlFreeTree(again);
        odl_errno = 0;
    }
    struct stat st;
    if (!cut || stat(path.c_str(), &st) != 0)
        return "";
    const size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    return "The label stops at byte " + std::to_string(long(st.st_size)) + ", the end of " + leaf +
           ", without its END: the file holds only part of the label.";
}

namespace {

// The error box of a keyword that could not be read: the step's words,
// then what the label lacks or holds wrong.
void refuse(OBJDESC* op, const char* words, std::string fault, bool missing)
{
    if (missing) {
        const std::string cut = ql_label_cut_words(op);
        if (!cut.empty())
            fault += "\n" + cut;
    }
    xvt_dm_post_error("%s\n%s", words, fault.c_str());
}

}  // namespace

bool ql_label_long(OBJDESC* op, const char* name, long* value, const char* words)
{
    long v = 0;
    {
        // The library's own report of a value it cannot read is said again
        // below in the label's terms.
        QlQuietLibrary quiet;
        if (op && KyKwdValuetoLong(name, op, &v) == 0) {
            *value = v;
            return true;
        }
    }
    if (!op) {
        xvt_dm_post_error("%s\nThere is no object to read %s from.", words, name);
        return false;
    }
    refuse(op, words, KylKeywordFault(op, name), !OdlFindKwd(op, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT));
    return false;
}

bool ql_label_text(OBJDESC* op, const char* name, char** value, const char* words)
{
    char* v = nullptr;
    if (op && KyKwdValuetoStr(name, op, &v) == 0 && v && *v) {
        *value = v;
        return true;
    }
    if (!op) {
        xvt_dm_post_error("%s\nThere is no object to read %s from.", words, name);
        return false;
    }
    refuse(op, words, KylTextKeywordFault(op, name), !OdlFindKwd(op, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT));
    return false;
}
