// classify_product.cpp - what kind of file the user chose: a product with its
// label attached, a data file with a label file beside it, a MOC product to
// decode first, a GIF file (which the object access library reads as a
// product), or a file without a label that can only be shown as text; and
// the hand-off of MOC products to the decoder.
//
// MOC output goes to a directory of this run's own, made on first use and
// removed when the program ends, under a name no earlier output holds: no
// decoding ever replaces a file the user had.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ky_temp_dir.h"
#include "menu_ops.h"
#include "open_product.h"
#include "open_internal.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSniffBytes = 10000;

// The first kSniffBytes bytes of a file; false when it cannot be opened.
bool sniff(const std::string& path, std::string* out)
{
    if (!ql_readable_file(path))
        return false;
    FILE* f = OdlOpenRegularFile(path.c_str(), "rb");
    if (!f)
        return false;
    out->assign(kSniffBytes, '\0');
    const size_t got = std::fread(out->data(), 1, kSniffBytes, f);
    std::fclose(f);
    out->resize(got);
    return true;
}

bool holds(std::string& buf, const char* word)
{
    return xstrnstr(buf.data(), const_cast<char*>(word), int(buf.size())) != nullptr;
}

bool is_gif(const std::string& buf)
{
    return buf.compare(0, 6, "GIF87a") == 0 || buf.compare(0, 6, "GIF89a") == 0;
}


// A path in the private directory for the decoded form of `product`: its
// leaf name up to the first '.', then ".tmp"; a number is added when an
// earlier decoding of this run holds that name.  Empty after a reported
// failure.
std::string moc_output_path(const std::string& product)
{
    const std::string dir = ql_private_temp_dir();
    if (dir.empty())
        return dir;
    std::string stem = ql_leaf_name(product);
    stem = stem.substr(0, stem.find('.'));
    std::string path = dir + "/" + stem + ".tmp";
    for (int n = 2; fs::exists(path) || fs::is_symlink(path); ++n)
        path = dir + "/" + stem + "_" + std::to_string(n) + ".tmp";
    if (path.size() >= QL_PATH_MAX) {
        xvt_dm_post_error("Open MOC - temporary file name too long: %s", path.c_str());
        return std::string();
    }
    return path;
}

// The problems a read_moc result names, one per line.
std::string moc_problem_text(int rc)
{
    std::string t;
    if (rc & MOC_FLAG_ROWS_DIFFER)
        t += "\nthe image has another number of lines than its label announced";
    if (rc & MOC_FLAG_PADDED)
        t += "\nmissing fragments are shown as black lines";
    if (rc & MOC_FLAG_CHECKSUM)
        t += "\na fragment failed its checksum";
    if (t.empty())
        t = "\nparts of the image could not be decoded";
    return t;
}

}  // namespace

std::string ql_private_temp_dir(void)
{
    // One directory per run, shared with the object access library (which
    // also places the JPEG 2000 decodes there) and removed at exit.
    const char* dir = KyPrivateTempDir();
    if (!dir) {
        xvt_dm_post_error("Open MOC - unable to make a temporary directory\n%s", error_string);
        return std::string();
    }
    return dir;
}

int ql_decode_moc(int (*decoder)(char*, char*, int), const std::string& in, std::string* out, int silent)
{
    out->clear();
    if (!decoder)
        return 0;
    const std::string path = moc_output_path(in);
    if (path.empty())
        return 0;
    std::string in_copy = in;
    std::string out_copy = path;
    const int rc = decoder(in_copy.data(), out_copy.data(), silent);
    if (moc_result_failed(rc)) {
        if (timed_browse != 1)
            xvt_dm_post_error("Open MOC - decoding %s failed (error %d)", in.c_str(), rc);
        std::error_code ec;
        fs::remove(path, ec);
        return 0;
    }
    // A product was made, but not cleanly: say how before it is shown.
    if (rc != 0 && timed_browse != 1)
        xvt_dm_post_note("Open MOC - %s was decoded with problems (result %d):%s", in.c_str(), rc,
                         moc_problem_text(rc).c_str());
    *out = path;
    return 1;
}

char* xstrnstr(char* buf, char* str, int buflen)
{
    if (!buf || !str || buflen <= 0)
        return nullptr;
    const size_t n = std::strlen(str);
    if (n == 0 || n > size_t(buflen))
        return n == 0 ? buf : nullptr;
    void* hit = memmem(buf, size_t(buflen), str, n);
    return static_cast<char*>(hit);
}

std::string ql_detached_label_of(const std::string& path)
{
    // The same name with the extension lbl or LBL.  Only a leaf with a
    // three-character extension has one.
    const std::string leaf = ql_leaf_name(path);
    if (leaf.size() < 4 || leaf[leaf.size() - 4] != '.')
        return std::string();
    std::string candidate = path.substr(0, path.size() - 3) + "lbl";
    if (!ql_readable_file(candidate)) {
        candidate = path.substr(0, path.size() - 3) + "LBL";
        if (!ql_readable_file(candidate))
            return std::string();
    }
    std::string label;
    if (!sniff(candidate, &label) || !holds(label, "RECORD_TYPE"))
        return std::string();
    return candidate;
}

int validate_label(char* file_id, Genstate* genstate, FILE_SPEC* fs_in)
{
    if (!file_id)
        return QL_FILE_UNREADABLE;
    const std::string path = ql_absolute_path(file_id, std::string());
    std::string buf;
    if (!sniff(path, &buf))
        return QL_FILE_UNREADABLE;
    const std::string leaf = ql_leaf_name(path);

    if ((leaf.find(".IMQ") != std::string::npos || leaf.find(".imq") != std::string::npos) &&
        holds(buf, "MARS_GLOBAL_SURVEYOR")) {
        char out[QL_PATH_MAX] = "";
        std::string in = path;
        if (!decompress_moc(in.data(), genstate, out, fs_in))
            return QL_FILE_REPORTED;
        if (!ql_readable_file(out))
            return QL_FILE_UNREADABLE;
        if (genstate && genstate->lstate)
            ql_copy_path(genstate->lstate->file_path, sizeof genstate->lstate->file_path, out);
        ql_copy_path(file_id, QL_PATH_MAX, out);
        return QL_FILE_OTHER_LABEL;
    }
    if (is_gif(buf))
        return QL_FILE_ATTACHED;  // the object access library makes its label
    if (holds(buf, "RECORD_TYPE"))
        return QL_FILE_ATTACHED;
    if (leaf.find("lbl") != std::string::npos || leaf.find("LBL") != std::string::npos)
        return holds(buf, "TEXT") && holds(buf, "OBJECT") ? QL_FILE_TEXT_LABEL : QL_FILE_NO_LABEL;

    const std::string candidate = ql_detached_label_of(path);
    if (candidate.empty())
        return QL_FILE_NO_LABEL;
    if (timed_browse == 1)
        return QL_FILE_SKIP;
    const ASK_RESPONSE r =
        xvt_dm_post_ask("Yes", "No", nullptr, 1,
                        "Label not found in file \"%s\"\nLabel file \"%s\" found\nWould you like to use this file "
                        "instead?",
                        path.c_str(), candidate.c_str());
    if (r == 0) {
        ql_copy_path(file_id, QL_PATH_MAX, candidate);
        return QL_FILE_OTHER_LABEL;
    }
    if (r != 1)
        xvt_dm_post_error("Change Filename - invalid command");
    return QL_FILE_NO_LABEL;
}

int decompress_moc(char* file_id, Genstate*, char* new_file_name, FILE_SPEC* fs_in)
{
    if (!file_id || !new_file_name)
        return 0;
    const std::string in = ql_absolute_path(file_id, std::string());
    std::string out;
    if (!ql_decode_moc(read_moc, in, &out, timed_browse == 1 ? 1 : 0))
        return 0;
    ql_copy_path(new_file_name, QL_PATH_MAX, out);
    if (fs_in)
        ql_copy_path(fs_in->name, sizeof fs_in->name, ql_leaf_name(out));
    return 1;
}

void open_moc_object(void)
{
    ql_restore_profile();
    char name[QL_PATH_MAX] = "";
    FILE_SPEC fs{};
    char lab[] = "open_object";
    // Whatever is chosen goes to the decoder: this command does not look at
    // the name or the contents.
    if (!setup_open_object_1(0, lab, name, &fs))
        return;
    std::string out;
    if (!ql_decode_moc(read_moc, name, &out, 0))
        return;
    Genstate* g = ql_bundle_create("Open Object - allocating generic state");
    if (!g)
        return;
    g->browse_call[0] = '\0';
    g->fits_or_new_browse = 0;
    cmdline_fname.clear();
    std::string out_copy = out;
    ql_fill_file_spec(&fs, out);
    if (!setup_open_object_2(0, lab, g, out_copy.data(), &fs) || !ql_build_tstate(g)) {
        ql_bundle_free(g);
        return;
    }
    // The label came from the decoded file; the user chose the MOC product,
    // whose name the windows are titled with.
    g->lstate->det_lbl_flag = 1;
    ql_copy_path(g->lstate->data_file_id, sizeof g->lstate->data_file_id, name);
    ql_set_file_id(g->lstate, name);
    xvt_scr_set_busy_cursor();
    ql_clear_table_fields(g);
    OBJDESC* root = g->lstate->lp;
    OBJDESC* op = OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!op)
        op = OdlFindObjDesc(root, "*IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!op) {
        if (timed_browse != 1)
            xvt_dm_post_error("Open Object - no valid object");
        ql_bundle_free(g);
        return;
    }
    g->lstate->op = op;
    if (!ql_show_product(g, QL_SHOW_IMAGE))
        ql_bundle_free(g);
}
