// open_product.cpp - opening a product: taking the file (command line or file
// dialog), loading its label into a bundle, folding a FILE object into the
// root, choosing the window that shows it, and the image window's opening
// and size.
//
// No step changes the working directory: files are named by absolute paths
// from the moment they are chosen, so a later Full Label, Save, hierarchy or
// reopen finds the same file whatever was opened in between.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "data_start.h"
#include "ky_keywords.h"
#include "ky_label.h"
#include "image_display.h"
#include "label_windows.h"
#include "menu_ops.h"
#include "open_product.h"
#include "open_internal.h"

namespace fs = std::filesystem;

// ql_table_classes is defined with the table descriptions (tables/core).

// ---------------------------------------------------------------------------
// Shared helpers of the openers

void ql_report_cannot_show_yet(const char* what)
{
    if (timed_browse != 1)
        xvt_dm_post_note("%s cannot be shown yet.", what);
}

bool ql_copy_path(char* dst, size_t size, const std::string& src)
{
    if (src.size() >= size)
        return false;
    std::memcpy(dst, src.c_str(), src.size() + 1);
    return true;
}

std::string ql_absolute_path(const std::string& name, const std::string& base_dir)
{
    if (name.empty())
        return name;
    fs::path p(name);
    if (p.is_relative()) {
        std::string base = base_dir.empty() ? directory : base_dir;
        if (base.empty()) {
            std::error_code ec;
            base = fs::current_path(ec).string();
        }
        p = fs::path(base) / p;
    }
    // "." and doubled separators go; ".." stays, since through a symbolic
    // link it need not mean the directory the text names.
    for (const fs::path& part : p)
        if (part == "..")
            return p.string();
    return p.lexically_normal().string();
}

std::string ql_parent_dir(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ql_leaf_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ql_readable_file(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    FILE* f = OdlOpenRegularFile(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

namespace {

// Whether the directory holds a file the slide show would offer (a name
// with a point), looking at a bounded number of entries.
bool holds_products(const std::string& dir)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    int seen = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && seen < 5000; it.increment(ec), ++seen) {
        std::error_code fec;
        if (it->is_regular_file(fec) && it->path().filename().string().find('.') != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string ql_why_unreadable(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) {
        std::string why = "It is a directory, not a product's file.";
        if (holds_products(path))
            why += "\nFile > Autobrowse walks a directory and offers the products in it one by one.";
        return why;
    }
    if (!S_ISREG(st.st_mode))
        return KylNotRegularFile(path.c_str());
    FILE* f = OdlOpenRegularFile(path.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    std::fclose(f);
    return std::string();
}

void ql_fill_file_spec(FILE_SPEC* fs_in, const std::string& abs_path)
{
    if (!fs_in)
        return;
    std::memset(fs_in->dir.path, 0, sizeof fs_in->dir.path);
    std::memset(fs_in->name, 0, sizeof fs_in->name);
    std::memset(fs_in->type, 0, sizeof fs_in->type);
    // The FILE_SPEC record is informative only: a part that does not fit stays empty,
    // the openers go on with the whole path.
    ql_copy_path(fs_in->dir.path, sizeof fs_in->dir.path, ql_parent_dir(abs_path));
    ql_copy_path(fs_in->name, sizeof fs_in->name, ql_leaf_name(abs_path));
}

bool ql_build_tstate(Genstate* g)
{
    auto* t = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    if (!t) {
        xvt_dm_post_error("Open Object - can't allocate memory");
        return false;
    }
    g->tstate = t;
    t->qcc_flag = 0;
    t->hier_obj_count = 0;
    t->dir = static_cast<DIRECTORY*>(xvt_mem_zalloc(sizeof(DIRECTORY)));
    if (!t->dir) {
        xvt_dm_post_error("Open Object - can't allocate memory");
        return false;
    }
    // The directory of the product's label: what the working directory was
    // once the product had been chosen.  A directory too long for the record
    // stays empty; nothing opens files through it.
    ql_copy_path(t->dir->path, sizeof t->dir->path, ql_parent_dir(ql_bundle_path(g->lstate)));
    return true;
}

void ql_clear_table_fields(Genstate* g)
{
    Tstate* t = g->tstate;
    if (!t)
        return;
    t->is_from_qube = 0;
    t->floating_table = 0;
    t->spectrum_array = t->base_array = t->mult_array = t->center_array = nullptr;
    t->unit_string = nullptr;
}

bool ql_label_has_many_bands(OBJDESC* root)
{
    KEYWORD* bands = OdlFindKwd(root, "BANDS", nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!bands || !bands->value)
        return false;
    errno = 0;
    const long n = std::strtol(bands->value, nullptr, 10);
    return errno == 0 && n > 1;
}

bool ql_open_band_selection(Genstate* g)
{
    if (!g->istate) {
        g->istate = static_cast<Istate*>(xvt_mem_zalloc(sizeof(Istate)));
        if (!g->istate) {
            ql_error_no_memory("Open Object - unable to allocate label state");
            return false;
        }
    }
    if (!DLG_132_eh) {
        ql_report_cannot_show_yet("Open Object - multi-band images (colour composites)");
        return false;
    }
    Lstate* l = g->lstate;
    l->band_min_max_ptr = NULL_WIN;
    l->red_min = l->red_max = l->green_min = l->green_max = l->blue_min = l->blue_max = 0;
    const WINDOW dlg =
        xvt_dlg_create_res(WD_MODELESS, QL_DLG_BAND_SELECTION, -1, DLG_132_eh, reinterpret_cast<long>(g));
    if (dlg == NULL_WIN) {
        xvt_dm_post_error("Open Object - unable to open the band selection dialog");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Taking the file

int setup_open_object_1(int, char* ooh_lab, char* file_only_string, FILE_SPEC* fs_in)
{
    const char* lab = ooh_lab ? ooh_lab : "open_object";
    std::string path;
    if (!cmdline_fname.empty()) {
        // The name serves this one open, whatever becomes of it: a later
        // Open must ask again, not reopen a stale file.
        const std::string name = cmdline_fname;
        cmdline_fname.clear();
        path = ql_absolute_path(name, std::string());
    } else {
        FILE_SPEC chosen{};
        ql_file_dialog_dir(&chosen.dir);
        const FL_STATUS st = xvt_dm_post_file_open(&chosen, "Select File");
        if (st == FL_CANCEL)
            return 0;
        if (st != FL_OK) {
            xvt_dm_post_error("%s - bad file name, missing directory, or missing disk.", lab);
            return 0;
        }
        std::string dir = chosen.dir.path;
        if (dir.empty())
            dir = directory;
        ql_note_chosen_dir(dir.c_str());
        path = ql_absolute_path(chosen.name, dir);
    }
    // A slide show passes over a file it cannot read without a word.
    if (path.size() >= QL_PATH_MAX) {
        if (timed_browse != 1)
            xvt_dm_post_error("%s - file name too long: %s", lab, path.c_str());
        return 0;
    }
    if (!ql_readable_file(path)) {
        if (timed_browse != 1) {
            const std::string why = ql_why_unreadable(path);
            xvt_dm_post_error("Cannot open file: %s%s%s", path.c_str(), why.empty() ? "" : "\n", why.c_str());
        }
        return 0;
    }
    ql_fill_file_spec(fs_in, path);
    if (file_only_string)
        ql_copy_path(file_only_string, QL_PATH_MAX, path);
    return 1;
}

// ---------------------------------------------------------------------------
// Loading the label

namespace {

// Opens `path` as text in a label/text window with a bundle of its own.
void open_as_text(const char* path)
{
    Genstate* t = ql_bundle_create("Open Text - allocating generic state");
    if (!t)
        return;
    ql_set_bundle_file(t->lstate, path);
    open_text(t);
}

bool root_has_own_kwd(OBJDESC* root, const char* name)
{
    return OdlFindKwd(root, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT) != nullptr;
}

// Puts `kw` just after `first` in the root, or at the end of a root that
// has no keyword yet.
void place_in_root(OBJDESC* root, KEYWORD* first, KEYWORD* kw)
{
    if (first)
        OdlPasteKwdAfter(kw, first);
    else
        OdlPasteKwd(kw, root);
}

}  // namespace

int setup_open_object_2(int, char* ooh_lab, Genstate* gen, char* file_only_string, FILE_SPEC* fs_in)
{
    const char* lab = ooh_lab ? ooh_lab : "open_object";
    cmdline_fname.clear();
    if (!gen || !gen->lstate)
        return 0;
    Lstate* l = gen->lstate;
    l->tflag = 0;

    std::string name = file_only_string ? file_only_string : "";
    if (name.empty() && fs_in)
        name = fs_in->name;
    const std::string base = fs_in && fs_in->dir.path[0] ? std::string(fs_in->dir.path) : std::string();
    const std::string chosen = ql_absolute_path(name, base);
    if (!ql_set_bundle_file(l, chosen)) {
        xvt_dm_post_error("%s - file name too long or empty: %s", lab, chosen.c_str());
        return 0;
    }

    // file_id keeps the chosen name; a detached label or a decoded MOC
    // product changes only the path the label is read from.
    const int code = validate_label(l->file_path, gen, fs_in);
    l->det_lbl_flag = code == QL_FILE_OTHER_LABEL ? 1 : 0;
    if (code < 0) {
        if (code == QL_FILE_UNREADABLE && timed_browse != 1)
            xvt_dm_post_error("PDS label or ASCII file required.");
        return 0;
    }
    if (code == QL_FILE_SKIP)
        return 0;
    if (code == QL_FILE_NO_LABEL || code == QL_FILE_TEXT_LABEL) {
        if (timed_browse != 1) {
            const ASK_RESPONSE r = xvt_dm_post_ask("OK", "Cancel", nullptr, 1,
                                                   "Label/Object not found.\nFile %s will be opened as text",
                                                   l->file_path);
            if (r == 1)
                return 0;
            if (r != 0) {
                xvt_dm_post_error("Open Text Dialog - invalid command");
                return 0;
            }
        }
        open_as_text(l->file_path);
        return 0;
    }

    l->vflag = 0;
    if (!ql_readable_file(l->file_path)) {
        xvt_dm_post_error("Unable to open the label file to parse: %s", l->file_path);
        return 0;
    }
    if (l->lp) {
        OdlFreeTree(l->lp);
        l->lp = l->op = nullptr;
    }
    OBJDESC* lp = KyParseLabelFile(l->file_path, nullptr, 1, 1);
    if (!lp) {
        xvt_dm_post_error("%s - unable to parse label file: %s", lab, l->file_path);
        return 0;
    }
    if (!lp->first_child && root_has_own_kwd(lp, "FILE_TYPE")) {
        if (!KyConvertLabel(lp)) {
            OdlFreeTree(lp);
            xvt_dm_post_error("%s -- conversion of label failed", lab);
            return 0;
        }
    }
    l->lp = remove_file_object(lp);
    return 1;
}

OBJDESC* remove_file_object(OBJDESC* lp)
{
    if (!lp)
        return lp;
    OBJDESC* file = OdlFindObjDesc(lp, "FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!file)
        return lp;
    KEYWORD* first = lp->first_keyword;

    if (!root_has_own_kwd(lp, "RECORD_BYTES")) {
        if (KEYWORD* rb = OdlFindKwd(file, "RECORD_BYTES", nullptr, 1, ODL_SCOPE_THIS_OBJECT)) {
            OdlCutKwd(rb);
            place_in_root(lp, first, rb);
        } else if (KEYWORD* row = OdlFindKwd(file, "ROW_BYTES", nullptr, 1, ODL_SCOPE_TO_END);
                   row && row->value) {
            place_in_root(lp, first, OdlNewKwd("RECORD_BYTES", row->value, nullptr, nullptr, nullptr, 0));
        }
        // A stream file has neither: its record description folds in
        // without a record size.
    }
    // Only the root's own keyword or the FILE object's own one moves: the
    // objects inside keep theirs.  A TABLE's INTERCHANGE_FORMAT says how its
    // own values are written, and a COMPRESSED_FILE's FILE_NAME names its
    // own file; taken up to the root they would describe the whole product.
    for (const char* name : {"INTERCHANGE_FORMAT", "RECORD_TYPE", "FILE_RECORDS", "FILE_NAME"}) {
        KEYWORD* kw = OdlFindKwd(lp, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
        if (!kw)
            kw = OdlFindKwd(file, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
        if (!kw || kw == first)
            continue;
        OdlCutKwd(kw);
        place_in_root(lp, first, kw);
    }
    return lp;
}

// ---------------------------------------------------------------------------
// Choosing the window

OBJDESC* FindTableObj(OBJDESC* start_object, char* keyword_name, char* keyword_value,
                      unsigned long object_position, unsigned short search_scope)
{
    for (const char* const* cls = ql_table_classes; *cls; ++cls)
        if (OBJDESC* o = OdlFindObjDesc(start_object, *cls, keyword_name, keyword_value, object_position,
                                        search_scope))
            return o;
    return nullptr;
}

ql_dispatch_kind ql_choose_dispatch(OBJDESC* root, OBJDESC** op)
{
    *op = nullptr;
    if (!root)
        return QL_SHOW_NOTHING;
    auto first = [root](const char* cls) { return OdlFindObjDesc(root, cls, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE); };
    if ((*op = first("QUBE")) || (*op = first("*QUBE")))
        return QL_SHOW_QUBE;
    if (ql_label_has_many_bands(root) && (*op = first("*IMAGE")))
        return QL_SHOW_MULTIBAND;
    if ((*op = first("IMAGE")) || (*op = first("*IMAGE")))
        return QL_SHOW_IMAGE;
    if ((*op = FindTableObj(root, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE)))
        return QL_SHOW_TABLE;
    return QL_SHOW_NOTHING;
}

void open_object(int)
{
    ql_restore_profile();
    char name[QL_PATH_MAX] = "";
    FILE_SPEC fs{};
    char lab[] = "open_object";
    if (!setup_open_object_1(0, lab, name, &fs))
        return;

    Genstate* g = ql_bundle_create("Open Object - allocating generic state");
    if (!g)
        return;
    g->browse_call[0] = '\0';
    g->fits_or_new_browse = 0;
    g->lstate->bc_initialized = 0;
    g->lstate->show_cr_lf = 0;
    g->lstate->l_s_counter = 0;

    if (!setup_open_object_2(0, lab, g, name, &fs) || !ql_build_tstate(g)) {
        ql_bundle_free(g);
        return;
    }
    xvt_scr_set_busy_cursor();

    if (!ql_show_product(g, ql_choose_dispatch(g->lstate->lp, &g->lstate->op)))
        ql_bundle_free(g);
}

bool ql_data_file_found(Genstate* g)
{
    if (!g || !g->lstate || !g->lstate->op)
        return true;
    // Asked quietly: whatever else the library would say about the object,
    // the window that reads it says in its turn.
    ky_errno = 0;
    error_string[0] = '\0';
    char* label = nullptr;
    char* data = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, offset = 0;
    int rc = 0;
    {
        const QlQuietLibrary quiet;
        rc = KyGetFileKeywords(g->lstate->op, &label, &data, &record_type, &record_bytes, &file_records, &offset,
                               &format);
    }
    KyFree(label);
    KyFree(data);
    if (rc == 0)
        return true;
    const std::string missing = ql_missing_data_file_line(g->lstate);
    ky_errno = 0;
    error_string[0] = '\0';
    if (missing.empty())
        return true;
    const char* cls = g->lstate->op->class_name ? g->lstate->op->class_name : "object";
    if (timed_browse != 1)
        xvt_dm_post_error("Open Object - could not open the %s%s", cls, missing.c_str());
    return false;
}

bool ql_show_product(Genstate* g, ql_dispatch_kind kind)
{
    // A product whose data file is missing gets one box that names the
    // file and where it was looked for, before any window or dialog opens
    // (images say so from their own window, which reads the data at once).
    if ((kind == QL_SHOW_QUBE || kind == QL_SHOW_MULTIBAND || kind == QL_SHOW_TABLE) && !ql_data_file_found(g))
        return false;
    switch (kind) {
    case QL_SHOW_QUBE: {
        if (!open_qube) {
            ql_report_cannot_show_yet("Open Object - qube products (QUBE objects)");
            return false;
        }
        // The opening says why it refuses a qube where it can; a bare
        // "failed" after that reason is a second box that says less.
        const QlStepMark step;
        if (open_qube(g, 1, 1, 1, 0, 1, 0, nullptr, NULL_WIN, 0) == NULL_WIN) {
            step.refuse("Open Qube failed");
            return false;
        }
        return true;
    }
    case QL_SHOW_MULTIBAND:
        return ql_open_band_selection(g);
    case QL_SHOW_IMAGE: {
        ql_clear_table_fields(g);
        bool gone = false;
        if (ql_open_image_window(g, true, &gone) != NULL_WIN)
            return true;
        // A window that was made and destroyed again took the bundle with it.
        return gone;
    }
    case QL_SHOW_TABLE: {
        ql_clear_table_fields(g);
        if (!table_selector) {
            ql_report_cannot_show_yet("Open Object - tables (TABLE, SERIES, SPECTRUM, PALETTE, GAZETTEER, "
                                      "INDEX and SPREADSHEET objects)");
            return false;
        }
        return table_selector(g) != NULL_WIN;
    }
    case QL_SHOW_NOTHING:
    default:
        if (timed_browse != 1)
            xvt_dm_post_error("Open Object - no valid object\n\n"
                              "Only FILE, IMAGE, and TABLE objects are supported at this time");
        return false;
    }
}

// ---------------------------------------------------------------------------
// Image window

short ql_band_magnification(long lines, long samples)
{
    if (lines < 1 || samples < 1 || lines > 199 || samples > 199)
        return 1;
    return short(200.0 / double(std::max(lines, samples)));
}

bool ql_size_image_window(WIN_DEF* def, long lines, long samples, long max_lines, long max_samples,
                          long wide_samples)
{
    const bool tall = lines > max_lines, wide = samples > max_samples;
    const long height = std::clamp(lines, 190L, max_lines);
    const long width = wide ? wide_samples : std::max(samples, 450L);
    def->rct.bottom = short(def->rct.top + height);
    def->rct.right = short(def->rct.left + width);
    // A bar along a side the image does not fit, and only there: a bar the
    // image does not need takes room from it.
    def->flags &= ~long(WSF_HSCROLL | WSF_VSCROLL);
    if (tall || wide)
        def->flags |= WSF_SIZE | (wide ? WSF_HSCROLL : 0) | (tall ? WSF_VSCROLL : 0);
    return tall || wide;
}

void set_image_window(Genstate* genstate, WIN_DEF* win_def_p, long ln, long ls)
{
    if (!win_def_p)
        return;
    // A qube band is drawn magnified; the window holds it as drawn, with
    // room below for the read-out it keeps on show after a click.
    const long mag = genstate && genstate->tstate && genstate->tstate->is_from_qube ? ql_band_magnification(ln, ls) : 1;
    const long below = ql_image_readout_room(genstate);
    win_def_p->units = 0;
    win_def_p->rct.top = 413;
    win_def_p->rct.left = 488;
    if (ql_size_image_window(win_def_p, ln * mag + below, ls * mag, 800, 800, 800) && genstate && genstate->lstate)
        genstate->lstate->sbflag = 1;
}

void update_rectangles(Genstate* genstate, WIN_DEF* win_def_p)
{
    if (!genstate || !genstate->tstate || !win_def_p)
        return;
    // The qube control dialog keeps one rectangle for every image opened
    // from it; its state belongs to the qube viewer.  Without the dialog the
    // rectangle is kept here.
    if (qube_centre_open && qube_centre_open(genstate->tstate->second_paging_dialog))
        return;
    genstate->tstate->rct = win_def_p->rct;
}

namespace {

char* owned_text_without_quotes(const char* value, const char* fallback)
{
    std::string s = value ? value : fallback;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    char* out = static_cast<char*>(xvt_mem_zalloc(long(s.size() + 1)));
    if (!out) {
        xvt_dm_post_note("Check_Malloc, from table processing - Quorvel is out of memory and must stop");
        // The note waits for the action's end, which never comes.
        ql_show_library_reports();
        std::exit(1);
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

bool ql_optional_label_integer(OBJDESC* op, const char* name, long* value)
{
    KEYWORD* k = OdlFindKwd(op, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    long v = 0;
    if (!k || OdlGetKwdValueType(k) != ODL_INTEGER || KylParseLong(k->value, &v) != 0)
        return false;
    *value = v;
    return true;
}

short get_image_characteristics(Genstate* genstate)
{
    if (!genstate || !genstate->lstate)
        return 0;
    OBJDESC* op = genstate->lstate->op;
    if (!genstate->istate) {
        genstate->istate = static_cast<Istate*>(xvt_mem_zalloc(sizeof(Istate)));
        if (!genstate->istate) {
            ql_error_no_memory("Open Image - unable to allocate image state");
            return 0;
        }
    }
    Istate* i = genstate->istate;
    long samples = 0, lines = 0, bits = 0;
    char* type = nullptr;
    if (!ql_label_long(op, "LINE_SAMPLES", &samples, "Open Image - get LINE_SAMPLES failed") ||
        !ql_label_long(op, "LINES", &lines, "Open Image - get LINES failed") ||
        !ql_label_long(op, "SAMPLE_BITS", &bits, "Open Image - get SAMPLE_BITS failed") ||
        !ql_label_text(op, "SAMPLE_TYPE", &type, "Open Image - get SAMPLE_TYPE failed"))
        return 0;
    char* dir_text = nullptr;
    xvt_mem_free(i->line_dir);
    i->line_dir = owned_text_without_quotes(
        KyKwdValuetoStr("LINE_DISPLAY_DIRECTION", op, &dir_text) == 0 ? dir_text : nullptr, "DOWN");
    dir_text = nullptr;
    xvt_mem_free(i->sample_dir);
    i->sample_dir = owned_text_without_quotes(
        KyKwdValuetoStr("SAMPLE_DISPLAY_DIRECTION", op, &dir_text) == 0 ? dir_text : nullptr, "RIGHT");

    genstate->lstate->lines_too_big = lines > 10000 ? 1 : 0;
    genstate->lstate->line_samples_too_big = samples > 10000 ? 1 : 0;
    if (!ql_optional_label_integer(op, "MINIMUM", &i->mini))
        i->mini = -1;
    if (!ql_optional_label_integer(op, "MAXIMUM", &i->maxi))
        i->maxi = -1;
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
        xvt_dm_post_error("Open Image - SAMPLE_BITS not equal to 8, 16, 32 or 64");
        return 0;
    }
    i->lines = lines;
    i->line_samples = samples;
    i->sample_bits = bits;
    i->sign = std::strstr(type, "UNSIGNED") ? 0 : 1;
    return 1;
}

WINDOW ql_open_image_window(Genstate* g, bool read_characteristics, bool* bundle_gone)
{
    *bundle_gone = false;
    if (!g || !g->lstate)
        return NULL_WIN;
    Lstate* l = g->lstate;
    ql_restore_profile();
    if (read_characteristics && !get_image_characteristics(g)) {
        return NULL_WIN;
    }
    if (!g->istate) {
        xvt_dm_post_error("Open Image - invalid state");
        return NULL_WIN;
    }
    if (!WIN_IMAGE_eh) {
        ql_report_cannot_show_yet("Open Image - images (IMAGE objects and GIF files)");
        return NULL_WIN;
    }
    l->vflag = 1;
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_IMAGE);
    if (!def) {
        xvt_dm_post_error("Open Image - unable to find window definition");
        return NULL_WIN;
    }
    l->sbflag = 0;
    set_image_window(g, def, g->istate->lines, g->istate->line_samples);
    if (g->tstate && g->tstate->is_from_qube) {
        // Where the window will stand, as the toolkit places it, is what a
        // qube keeps for the band images after it.
        if (qube_view_place)
            qube_view_place(g, def, true);
        xvt_win_def_keep_clear(def, nullptr, 0);
        update_rectangles(g, def);
    }
    l->org.h = l->org.v = 0;

    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, WIN_IMAGE_eh,
                                        reinterpret_cast<long>(g));
    if (w == NULL_WIN) {
        xvt_res_free_win_def(def);
        xvt_dm_post_error("Open Image - unable to create window");
        return NULL_WIN;
    }
    if (!l->oop) {
        // The reader has said why.  The window's destroy gives back its
        // reference and frees the bundle when it was the only holder.
        xvt_res_free_win_def(def);
        *bundle_gone = ql_bundle_holders(g) <= 1;
        xvt_vobj_destroy(w);
        return NULL_WIN;
    }
    if (l->user_selected_lines_ls) {
        set_image_window(g, def, g->istate->disp_stop_line - g->istate->disp_start_line + 1,
                         g->istate->disp_stop_samples - g->istate->disp_start_samples + 1);
        update_rectangles(g, def);
    }
    if (g->tstate && g->tstate->is_from_qube) {
        RCT outer{};
        if (xvt_vobj_get_outer_rect(w, &outer))
            g->tstate->init_rct = outer;
    }
    xvt_res_free_win_def(def);
    return w;
}

WINDOW open_image(Genstate* genstate)
{
    bool gone = false;
    return ql_open_image_window(genstate, true, &gone);
}

WINDOW open_image_2(Genstate* genstate)
{
    bool gone = false;
    return ql_open_image_window(genstate, false, &gone);
}
