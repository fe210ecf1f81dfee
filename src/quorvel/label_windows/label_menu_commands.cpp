// label_menu_commands.cpp - the commands of the menu bar shared by the label/text,
// object keywords, object hierarchy and new label windows: open, close,
// Save and Save As of the shown text as a label file, the CR/LF markers,
// Open Text; every other command goes on to the product's window or to the
// task window.
//
// Saving never destroys data: Save replaces only a file that holds nothing
// but the text shown (a detached label or a text file); a product with an
// attached label is saved under a new name instead.  Every save writes a
// temporary file beside the target and renames it over the target, so a
// failed write leaves the old file whole.  The working directory is never
// changed: chosen files are kept as full paths.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "label_windows.h"
#include "menu_ops.h"
#include "replace_file.h"

namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The text view of the window that got the command: the bundle's tx when it
// belongs to that window (a keywords window shares its product's bundle, and
// with it the tx of the product's label/text window).
TXEDIT own_tx(WINDOW w)
{
    Genstate* g = bundle_of(w);
    if (!g || !g->lstate || g->lstate->tx == NULL_TXEDIT)
        return NULL_TXEDIT;
    return xvt_tx_get_win(g->lstate->tx) == w ? g->lstate->tx : NULL_TXEDIT;
}

// The markers go before a save, so the file gets the real line ends.
// False when they could not be removed (the warning has been shown).
bool remove_markers(WINDOW w, TXEDIT tx)
{
    Lstate* l = bundle_of(w)->lstate;
    if (l->show_cr_lf != 1)
        return true;
    if (!rm_lf_cr(tx))
        return false;
    xvt_menu_set_item_checked(w, 1059, FALSE);
    l->show_cr_lf = 0;
    return true;
}

void toggle_markers(WINDOW w)
{
    const TXEDIT tx = own_tx(w);
    if (tx == NULL_TXEDIT)
        return;
    Lstate* l = bundle_of(w)->lstate;
    if (l->show_cr_lf == 1) {
        if (rm_lf_cr(tx)) {
            xvt_menu_set_item_checked(w, 1059, FALSE);
            l->show_cr_lf = 0;
        }
    } else if (add_lf_cr(tx)) {
        xvt_menu_set_item_checked(w, 1059, TRUE);
        l->show_cr_lf = 1;
    }
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// Save As starts beside the shown file.  A label names its data file
// relative to itself (a FITS label names the FITS file alone), so that is
// where the saved label works; choosing the file once made its directory
// the working one, which the openers no longer change.  A shown file without
// a directory (a new label from the menu) starts in the default directory.
void save_as_start_dir(const char* shown_path, DIRECTORY* dir)
{
    const std::string shown = shown_path ? shown_path : "";
    const size_t slash = shown.find_last_of('/');
    std::error_code ec;
    if (slash != std::string::npos) {
        const std::string parent = slash == 0 ? "/" : shown.substr(0, slash);
        if (parent.size() < sizeof dir->path && std::filesystem::is_directory(parent, ec)) {
            std::memset(dir->path, 0, sizeof dir->path);
            std::memcpy(dir->path, parent.data(), parent.size());
            return;
        }
    }
    xvt_fsys_get_default_dir(dir);
}

void save_as(WINDOW w)
{
    const TXEDIT tx = own_tx(w);
    if (tx == NULL_TXEDIT || !remove_markers(w, tx))
        return;
    Genstate* g = bundle_of(w);
    Lstate* l = g->lstate;
    // After a Save As the next one starts from the file it wrote.
    const std::string saved = ql_text_window_saved_as(w);
    FILE_SPEC fs{};
    const std::string name = ql_save_as_default_name(saved.empty() ? l->file_id : saved.c_str());
    std::strncpy(fs.name, name.c_str(), sizeof fs.name - 1);
    std::strncpy(fs.type, "lbl", sizeof fs.type - 1);
    save_as_start_dir(saved.empty() ? ql_bundle_path(l) : saved.c_str(), &fs.dir);
    switch (xvt_dm_post_file_save(&fs, "Save file as:")) {
    case FL_OK:
        break;
    case FL_CANCEL:
        return;
    default:
        xvt_dm_post_error("Save - Error getting file name.");
        return;
    }
    // A window closed under the dialog (a slide show's timer) still holds
    // its text until this command is over: the name the user chose is
    // written, as asked.  One whose destroy has run already (the program
    // ending under the dialog) has let its text go: nothing is written.
    if (bundle_of(w) != g)
        return;
    std::string path = fs.dir.path;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += fs.name;
    // Writing the text over the shown product, whose data follows its label,
    // or over the data file of a detached label would destroy the data.
    const bool over_shown = !ql_text_window_holds_whole_file(w) && same_file(path, ql_bundle_path(l));
    const bool over_data = l->data_file_id[0] && !same_file(l->data_file_id, ql_bundle_path(l)) &&
                           same_file(path, l->data_file_id);
    if (over_shown || over_data) {
        xvt_dm_post_error("Save - \"%s\" holds data besides the text shown; "
                          "choose another name.",
                          path.c_str());
        return;
    }
    if (ql_save_text_to(tx, path))
        ql_text_window_note_save_as(w, path);
}

void save(WINDOW w)
{
    const TXEDIT tx = own_tx(w);
    if (tx == NULL_TXEDIT)
        return;
    Lstate* l = bundle_of(w)->lstate;
    // The copy a Save As made holds nothing but this text.
    const std::string saved = ql_text_window_saved_as(w);
    if (!saved.empty()) {
        if (remove_markers(w, tx))
            ql_save_text_to(tx, saved);
        return;
    }
    if (!ql_text_window_holds_whole_file(w)) {
        xvt_dm_post_note("Save - \"%s\" holds more than the text shown (the data of its "
                         "product); it is not replaced. Save the text under a new name.",
                         ql_bundle_path(l));
        save_as(w);
        return;
    }
    if (!remove_markers(w, tx))
        return;
    ql_save_text_to(tx, ql_bundle_path(l));
}

// Open Text of both menu bars: the chosen file in a label/text window of its
// own.
void open_text_file(void)
{
    std::string path;
    if (!ql_choose_file_to_open("Select Text File", "Open Text - bad file name.", &path))
        return;
    Genstate* g = ql_bundle_create("Open Text - allocating generic state");
    if (!g)
        return;
    Lstate* l = g->lstate;
    if (!ql_set_bundle_file(l, path)) {
        xvt_dm_post_error("Open Text - file name too long: %s", path.c_str());
        ql_bundle_free(g);
        return;
    }
    l->l_s_counter = 0;
    g->fits_or_new_browse = 0;
    l->tflag = 0;
    open_text(g);
}

// Commands of the main dispatcher that act on the window they are given,
// and so on its bundle.
bool acts_on_product(MENU_TAG tag)
{
    switch (tag) {
    case 1007: case 1011: case 1030: case 1060: case 1061: case 1066: case 1067: case 1076:
        return false;
    default:
        return tag >= 1007 && tag <= 1076;
    }
}

// A product command from a label window goes to the product's image window
// when it has one; the label commands, which need only the bundle, run on
// this window with its bundle.  Without a valid bundle nothing runs.
void forward_product_command(WINDOW w, EVENT* ev)
{
    const MENU_TAG tag = ev->v.cmd.tag;
    if (tag == 1008) {
        xvt_vobj_destroy(w);
        return;
    }
    Genstate* g = bundle_of(w);
    Lstate* l = g ? g->lstate : nullptr;
    if (!l || !l->vflag)
        return;
    if (xvt_vobj_is_valid(l->iwptr)) {
        xvt_win_dispatch_event(l->iwptr, ev);
        return;
    }
    if ((tag == 1047 || tag == 1048 || tag == 1051) && l->lp)
        do_WIN_MENUBAR(w, ev);
}

}  // namespace

void do_QRVL_MENUBAR(WINDOW xdWindow, EVENT* xdEvent)
{
    if (!xdEvent)
        return;
    switch (xdEvent->v.cmd.tag) {
    case 1002:
        if (open_object) {
            xvt_scr_set_busy_cursor();
            open_object(0);
        }
        break;
    case 1003:
        xvt_vobj_destroy(xdWindow);
        break;
    case 1004:
        save(xdWindow);
        break;
    case 1005:
        save_as(xdWindow);
        break;
    case 1021:
        show_about_quorvel(xdWindow);
        break;
    case 1026:
        if (is_quit_OK())
            xvt_app_destroy();
        break;
    case 1031:
        open_text_file();
        break;
    case 1033:
        if (autobros)
            autobros();
        break;
    case 1059:
        toggle_markers(xdWindow);
        break;
    case 1069:
        if (make_a_label)
            make_a_label(1);
        break;
    case 1070:
        if (make_a_label)
            make_a_label(0);
        break;
    default:
        if (acts_on_product(xdEvent->v.cmd.tag))
            forward_product_command(xdWindow, xdEvent);
        else
            xvt_win_dispatch_event(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), xdEvent);
        break;
    }
}

void menu2_file_open_text(WINDOW) { open_text_file(); }

std::string ql_save_as_default_name(const char* file_id)
{
    std::string name = file_id ? file_id : "";
    const size_t sep = name.find_last_of("]:/\\");
    if (sep != std::string::npos)
        name.erase(0, sep + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name + ".lbl";
}

namespace {

// The line end a paragraph holds once its markers are gone (CR LF, LF, LF
// CR, a lone CR, or a record's own end followed by an empty line): its
// length at the end of text[0..n).
size_t line_end_length(const char* text, size_t n)
{
    size_t k = 0;
    while (k < n && (text[n - 1 - k] == '\n' || text[n - 1 - k] == '\r'))
        ++k;
    return k;
}

// The line end of lines that hold none (typed in, or a new label's): the
// first one the text holds, so a file keeps one kind of line end; CR LF,
// the line end of PDS labels, for a text that holds none.
std::string default_line_end(TXEDIT tx)
{
    for (T_PNUM p = 0; p < xvt_tx_get_num_pars(tx); ++p) {
        const char* text = xvt_tx_get_line(tx, p, A_LOCK | A_GET, 0, nullptr);
        const size_t n = text ? std::strlen(text) : 0;
        const size_t k = text ? line_end_length(text, n) : 0;
        const std::string end = k > 0 ? std::string(text + n - k, k) : std::string();
        xvt_tx_get_line(tx, p, A_UNLOCK, 0, nullptr);
        // One line's end: an empty line carried after it is not part of it.
        for (const char* e : {"\r\n", "\n\r", "\n", "\r"})
            if (end.rfind(e, 0) == 0)
                return e;
    }
    return "\r\n";
}

// The work of save_label_file: true when every byte was written and the
// file closed cleanly (errno tells why not).  Every line is written with
// the line end it had in the text, so that a saved label keeps its CR LF.
bool write_label_file(TXEDIT tx, FILE* lfile)
{
    if (!lfile)
        return false;
    xvt_scr_set_busy_cursor();
    const std::string fallback = default_line_end(tx);
    bool ok = true;
    for (T_PNUM p = 0; ok && p < xvt_tx_get_num_pars(tx); ++p) {
        const char* text = xvt_tx_get_line(tx, p, A_LOCK | A_GET, 0, nullptr);
        const size_t n = text ? std::strlen(text) : 0;
        const bool ended = text && line_end_length(text, n) > 0;
        ok = std::fwrite(text ? text : "", 1, n, lfile) == n &&
             (ended || std::fwrite(fallback.data(), 1, fallback.size(), lfile) == fallback.size());
        xvt_tx_get_line(tx, p, A_UNLOCK, 0, nullptr);
    }
    if (std::fflush(lfile) != 0)
        ok = false;
    if (ok && fsync(fileno(lfile)) != 0)
        ok = false;
    if (std::fclose(lfile) != 0)
        ok = false;
    return ok;
}

}  // namespace

void save_label_file(TXEDIT tx, FILE* lfile)
{
    // A short write (a full disk) would otherwise leave a cut label behind
    // a save that looked done.
    if (lfile && !write_label_file(tx, lfile))
        xvt_dm_post_error("Save - error writing the file: %s", std::strerror(errno));
}

int ql_save_text_to(TXEDIT tx, const std::string& path)
{
    // A window closed under the question (a slide show's timer) keeps its
    // text until the command is over: the answer is honoured.  A text whose
    // window's destroy has run already is gone.
    if (!ql_may_write_to(path, "Save", "Save - Invalid command") || xvt_tx_get_win(tx) == NULL_WIN)
        return 0;

    // The new text replaces the file only once it is whole.
    QlReplacement out(path);
    if (!out.open()) {
        xvt_dm_post_error("Save - Unable to open file for writing: %s: %s%s", out.full_path().c_str(),
                          out.reason().c_str(), ql_left_on_disk(out).c_str());
        return 0;
    }
    errno = 0;
    const bool written = write_label_file(tx, out.release_stream());
    if (!out.commit(written, errno)) {
        xvt_dm_post_error("Save - error writing \"%s\": %s%s", out.full_path().c_str(), out.reason().c_str(),
                          ql_left_on_disk(out).c_str());
        return 0;
    }
    return 1;
}
