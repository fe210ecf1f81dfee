// autobrowse.cpp - autobrowse: every file below a chosen directory is
// offered in turn; a label for display, any other file for skipping or for
// a new label; in timed mode each file is displayed at once and the next one
// follows on the timed dialog's timer.
//
// The browse runs as a loop, not as a chain of dialogs: a modal offer dialog
// only records what the user chose and closes, and the loop acts on the
// choice once the dialog is gone.  So skipping ten thousand files does not
// nest ten thousand dialog calls, and a tick of the slide show that arrives
// while a step runs (a dialog or a message of the opener is up) is dropped
// instead of opening a second dialog.  The state is freed only between
// steps.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <set>
#include <string>

#include "odl_format.h"
#include "menu_ops.h"
#include "open_product.h"
#include "new_label.h"
#include "autobrowse.h"

Bstate* bstate_1 = nullptr;
int bstate_1_active = 0;
WINDOW browse_window = NULL_WIN;

namespace {

void open_browsed_file(void)
{
    if (open_object)
        open_object(0);
}

ql_browse_choice g_choice = QL_BROWSE_NONE;  // what the last modal dialog chose
bool g_in_step = false;      // a browse step runs
bool g_end_pending = false;  // the browser is to end once the step is over
long g_timer = 0;            // the slide-show timer on browse_window, 0 when none

// Skipped in a slide show: pages of web sites kept on data volumes.
const char* const kTimedSkips[] = {".HTM", ".HTML", ".XML", ".SHTML", ".SHTM",
                                   ".STM", ".ASP",  ".CSS", ".HTT"};

// Errors of the browse.  A running slide show shows no message boxes.
void browse_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void browse_error(const char* fmt, ...)
{
    if (timed_browse == 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = odl::vformat(fmt, ap);
    va_end(ap);
    xvt_dm_post_error("%s", text.c_str());
}

void free_state(Bstate* b)
{
    if (!b)
        return;
    util_free_string_list(b->file_list);
    xvt_mem_free(b);
}

// Ends the browser: flags cleared, the continue or timed dialog closed (its
// timer goes with it), the state freed.  Inside a step the end waits for the
// step to finish, which still uses the state.
void end_browser(void)
{
    if (g_in_step) {
        g_end_pending = true;
        return;
    }
    Bstate* b = bstate_1;
    bstate_1 = nullptr;
    timed_browse = 0;
    timed_browse_go = 0;
    bstate_1_active = 0;
    if (browser_count > 0)
        --browser_count;
    const WINDOW dialog = browse_continue_win;
    browse_continue_win = NULL_WIN;
    browse_window = NULL_WIN;
    g_timer = 0;
    if (xvt_vobj_is_valid(dialog))
        xvt_vobj_destroy(dialog);
    free_state(b);
}

// Runs one step of the browse; an end asked for inside it happens after.
template <class F>
void run_step(F step)
{
    const bool outer = !g_in_step;
    g_in_step = true;
    step();
    if (!outer)
        return;
    g_in_step = false;
    if (g_end_pending) {
        g_end_pending = false;
        end_browser();
    }
}

std::string dir_string(const Bstate* b)
{
    std::string d = b->fspec.dir.path;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

std::string join(const std::string& dir, const char* name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Whether `ext` is one of the '/'-terminated entries of `list`.
bool ext_listed(const char* list, const std::string& ext)
{
    const char* p = list;
    while (*p) {
        const char* end = std::strchr(p, '/');
        if (!end)
            break;
        if (size_t(end - p) == ext.size() && std::strncmp(p, ext.c_str(), ext.size()) == 0)
            return true;
        p = end + 1;
    }
    return false;
}

// Adds an extension to the skip list when it fits and is not there yet.
void add_skip_ext(Bstate* b, const std::string& ext)
{
    if (ext.empty() || ext_listed(b->ext_skip_list, ext))
        return;
    const size_t used = std::strlen(b->ext_skip_list);
    if (used + ext.size() + 1 >= sizeof b->ext_skip_list)
        return;
    std::memcpy(b->ext_skip_list + used, ext.c_str(), ext.size());
    b->ext_skip_list[used + ext.size()] = '/';
    b->ext_skip_list[used + ext.size() + 1] = '\0';
}

// A directory of the path below the chosen directory is called SOFTWARE:
// the programs of a data volume, not its products.
bool under_software(const Bstate* b, const std::string& path)
{
    const std::string root = dir_string(b) + "/";
    std::string rel = starts_with(path, root) ? path.substr(root.size()) : path;
    size_t start = 0;
    for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1)
        if (rel.compare(start, slash - start, "SOFTWARE") == 0)
            return true;
    return false;
}

// 1 take, 0 skip.
int browse_this_file(Bstate* b, const std::string& path)
{
    if (timed_browse == 1 && under_software(b, path))
        return 0;
    if (b->skip_this_directory[0]) {
        const std::string skip = b->skip_this_directory;
        if (starts_with(path, skip)) {
            // Files of the skipped directory itself are skipped; those of
            // its subdirectories are offered.
            if (path.find('/', skip.size()) == std::string::npos)
                return 0;
        } else {
            b->skip_this_directory[0] = '\0';  // the walk has left it
        }
    }
    if (ext_listed(b->ext_skip_list, browse_extension(path.c_str())))
        return 0;
    return 1;
}

// With an exclusive extension only files whose name's text after its first
// '.' equals it are taken; otherwise the skip rules decide.
int browse_check_priority_ext(Bstate* b, const std::string& path)
{
    if (b->exclusive_ext[0]) {
        const std::string ext = browse_extension(path.c_str());
        return !ext.empty() && ext.compare(1, std::string::npos, b->exclusive_ext) == 0;
    }
    return browse_this_file(b, path);
}

void open_continue_dialog(Bstate* b, bool timed)
{
    if (xvt_vobj_is_valid(browse_continue_win))
        return;
    const WINDOW d = timed ? xvt_dlg_create_res(WD_MODELESS, QL_DLG_BROWSE_TIMED, -1, DLG_141_eh,
                                                reinterpret_cast<long>(b))
                           : xvt_dlg_create_res(WD_MODELESS, QL_DLG_BROWSE_CONTINUE, -1,
                                                DLG_140_continue_browse_eh, reinterpret_cast<long>(b));
    if (d == NULL_WIN || !xvt_vobj_is_valid(d)) {
        // Without its dialog the browse cannot go on.
        end_browser();
        xvt_dm_post_error(timed ? "Could not open continue browse dialog (141)"
                                : "Could not open continue browse dialog (140)");
        return;
    }
    browse_continue_win = d;
}

void browse_display_file(Bstate* b)
{
    cmdline_fname = b->browse_file_name;
    browse_opener();
    bstate_1_active = 1;
    if (bstate_1 == b && !g_end_pending)
        open_continue_dialog(b, timed_browse == 1);
}

void browse_make_a_label(Bstate* b, int label_type)
{
    // The window reports its own failures (a refused FITS file included);
    // either way the browse goes on from the continue dialog.
    ql_open_new_label_window(label_type, b->browse_file_name);
    if (bstate_1 == b && !g_end_pending)
        open_continue_dialog(b, false);
}

// Whether `path` is a data file whose detached label lies beside it and is
// offered in this browse: the product is offered once, by its label, not
// again by its data file.  A data file whose label the browse passes over
// (its extension skipped, or not the one asked for) is still offered as
// the product.
bool offered_by_its_label(Bstate* b, char* path)
{
    if (avalidate_label(path) != 0)
        return false;
    const std::string label = ql_detached_label_of(path);
    if (label.empty() || label == path)
        return false;
    for (STRING_LIST* s = b->file_list; s; s = s->next)
        if (s->text && label == s->text)
            return browse_check_priority_ext(b, label) != 0;
    return false;
}

// Offers the files after the one offered last until one is displayed, made
// a label of, or the browse ends.
void browse_prep_to_display_file(Bstate* b)
{
    for (;;) {
        STRING_LIST* next = b->prog_file_list ? b->prog_file_list->next : b->file_list;
        if (!next) {
            end_browser();  // the list is exhausted
            return;
        }
        b->prog_file_list = next;
        const std::string path = next->text;
        if (!browse_check_priority_ext(b, path))
            continue;
        if (path.size() >= sizeof b->browse_file_name)
            continue;
        // The list names directories too; they are walked, not shown.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        std::memcpy(b->browse_file_name, path.c_str(), path.size() + 1);
        if (offered_by_its_label(b, b->browse_file_name))
            continue;

        if (timed_browse_go == 1) {
            browse_display_file(b);
            return;
        }
        // A data file whose label lies beside it is a product: offered as
        // one, its display finds the label and asks to use it.
        int kind = avalidate_label(b->browse_file_name);
        if (kind == 0 && !ql_detached_label_of(path).empty())
            kind = 1;
        g_choice = QL_BROWSE_NONE;
        const WINDOW d =
            kind != 0 ? xvt_dlg_create_res(WD_MODAL, QL_DLG_BROWSE_LABEL, -1, DLG_139_eh,
                                           reinterpret_cast<long>(b))
                      : xvt_dlg_create_res(WD_MODAL, QL_DLG_BROWSE_NOT_LABEL, -1, DLG_138_eh,
                                           reinterpret_cast<long>(b));
        if (d == NULL_WIN) {
            browse_error(kind != 0 ? "Could not open valid browse file dialog"
                                   : "Could not open invalid browse file dialog");
            end_browser();
            return;
        }
        switch (g_choice) {
        case QL_BROWSE_NEXT:
            continue;
        case QL_BROWSE_DISPLAY:
            browse_display_file(b);
            return;
        case QL_BROWSE_MAKE_PDS:
            browse_make_a_label(b, 0);
            return;
        case QL_BROWSE_MAKE_FITS:
            browse_make_a_label(b, 1);
            return;
        default:
            // Exit, or the dialog closed with its close box: the browser ends
            // rather than waiting for a dialog that is gone.
            end_browser();
            return;
        }
    }
}

void browse_start(Bstate* b)
{
    b->file_list = browse_get_file_list(b->browse_path, b->no_sub);
    if (timed_browse_go == 1)
        for (const char* ext : kTimedSkips)
            add_skip_ext(b, ext);
    browse_prep_to_display_file(b);
}

WINDOW ctl_of(WINDOW dialog, int id) { return xvt_win_get_ctl(dialog, id); }

void toggle(WINDOW dialog, int id, int* flag)
{
    const WINDOW c = ctl_of(dialog, id);
    if (c == NULL_WIN)
        return;
    const BOOLEAN on = !xvt_ctl_is_checked(c);
    xvt_ctl_set_checked(c, on);
    *flag = on ? 1 : 0;
}

void show_interval(WINDOW dialog, int id)
{
    const WINDOW c = ctl_of(dialog, id);
    if (c == NULL_WIN) {
        browse_error("Get a new autobrowse interval -- couldn't find static text window");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", browse_interval / 1000);
    xvt_vobj_set_title(c, text);
}

// Takes the interval typed into control id of the dialog; false after a
// reported failure to find the control.
bool take_interval(WINDOW dialog, int id)
{
    const WINDOW c = ctl_of(dialog, id);
    if (c == NULL_WIN) {
        browse_error("Get a new autobrowse interval -- couldn't find static text window");
        return false;
    }
    char text[16] = {};
    xvt_vobj_get_title(c, text, sizeof text);
    browse_interval = browse_parse_interval(text);
    return true;
}

Bstate* state_of(WINDOW dialog) { return reinterpret_cast<Bstate*>(xvt_vobj_get_data(dialog)); }

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Depth-first walk appending to *head (tail kept for speed).
bool walk(const std::string& dir, const char* mask, bool subdirs, std::set<std::string>* visited,
          STRING_LIST** head)
{
    char* real = realpath(dir.c_str(), nullptr);
    if (!real)
        return true;
    const bool fresh = visited->insert(real).second;
    std::free(real);
    if (!fresh)
        return true;  // reached again through a link: its files are listed already
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d)
        return true;
    while (const dirent* e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = join(dir, e->d_name);
        if (path.size() >= QL_PATH_MAX)
            continue;  // no window could name it
        if (fnmatch(mask, e->d_name, 0) == 0) {
            STRING_LIST* h = util_append_string_list(*head, const_cast<char*>(path.c_str()), 0);
            if (!h)
                return false;
            *head = h;
        }
        struct stat st {};
        if (subdirs && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            if (!walk(path, mask, subdirs, visited, head))
                return false;
    }
    return true;
}

}  // namespace

void (*browse_opener)(void) = open_browsed_file;

// ---- strings ------------------------------------------------------------------------

STRING_LIST* util_append_string_list(STRING_LIST* text_ptr, char* text, int string_type)
{
    if (!text)
        return text_ptr;
    STRING_LIST* e;
    if (string_type == 1) {
        e = reinterpret_cast<STRING_LIST*>(text);
    } else {
        e = static_cast<STRING_LIST*>(xvt_mem_zalloc(sizeof(STRING_LIST)));
        if (!e)
            return nullptr;
        const size_t n = std::strlen(text);
        e->text = static_cast<char*>(xvt_mem_zalloc(n + 1));
        if (!e->text) {
            xvt_mem_free(e);
            return nullptr;
        }
        std::memcpy(e->text, text, n);
    }
    e->next = nullptr;
    if (!text_ptr) {
        e->prev = e;
        return e;
    }
    STRING_LIST* tail = text_ptr->prev;
    tail->next = e;
    e->prev = tail;
    text_ptr->prev = e;
    return text_ptr;
}

void util_free_string_list(STRING_LIST* list)
{
    while (list) {
        STRING_LIST* next = list->next;
        xvt_mem_free(list->text);
        xvt_mem_free(list);
        list = next;
    }
}

namespace {

// Length of the well-formed UTF-8 letter (two to four bytes) at p, or 0.
// File names are UTF-8: their letters are printable, not noise to blank.
size_t utf8_letter_at(const unsigned char* p)
{
    const unsigned char c = p[0];
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5)
        n = 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    // Overlong three- and four-byte forms, surrogates and code points past
    // U+10FFFF are not letters.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) ||
        (c == 0xF0 && n == 4 && p[1] < 0x90) || (c == 0xF4 && n == 4 && p[1] >= 0x90))
        return 0;
    return n;
}

}  // namespace

char* util_clean_up_string(char* string)
{
    if (!string || !*string)
        return string;
    const size_t n0 = std::strlen(string);
    // Mark each byte printable or not first, so a letter of several bytes
    // counts as printable wherever it stands.
    std::vector<char> keep(n0, 0);
    const auto* u = reinterpret_cast<const unsigned char*>(string);
    for (size_t i = 0; i < n0;) {
        if (std::isprint(u[i])) {
            keep[i++] = 1;
            continue;
        }
        const size_t len = u[i] >= 0x80 ? utf8_letter_at(u + i) : 0;
        if (len == 0) {
            ++i;
            continue;
        }
        for (size_t k = 0; k < len; ++k)
            keep[i + k] = 1;
        i += len;
    }
    size_t n = n0;
    while (n > 1 && !keep[n - 1])
        string[--n] = '\0';
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = keep[i] ? string[i] : ' ';
        if (c == ' ' && out > 0 && string[out - 1] == ' ')
            continue;
        string[out++] = c;
    }
    string[out] = '\0';
    return string;
}

int util_string_is_empty(char* string)
{
    if (!string)
        return 1;
    for (const char* p = string; *p; ++p)
        if (*p != ' ')
            return 0;
    return 1;
}

std::string browse_extension(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const char* dot = std::strchr(name, '.');
    return dot ? std::string(dot) : std::string();
}

int browse_parse_interval(const char* text)
{
    char buf[11] = {};
    if (text)
        std::strncpy(buf, text, 10);
    const long long seconds = std::strtoll(buf, nullptr, 10);
    if (seconds * 1000 < QL_BROWSE_MIN_MS)
        return QL_BROWSE_MIN_MS;
    if (seconds * 1000 > QL_BROWSE_MAX_MS)
        return QL_BROWSE_MAX_MS;
    return int(seconds * 1000);
}

// ---- the file list --------------------------------------------------------------------

namespace {

// The label text at the head of an open file, at most `limit` bytes.  The
// record format is told from the first six bytes as the record layer tells
// it: a second byte of 0 (and no GIF signature) marks VARIABLE_LENGTH
// records, each a 2-byte little-endian length, the bytes and a pad byte
// when the length is odd, as the Voyager and Viking products are written.
// Their records are the label's lines, joined here with line feeds; any
// other file is its own text.
std::string label_head(FILE* f, size_t limit)
{
    std::string head(limit, '\0');
    head.resize(std::fread(head.data(), 1, limit, f));
    const bool gif = head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0;
    if (head.size() < 6 || head[1] != '\0' || gif)
        return head;
    std::string text;
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return text;
    constexpr long kMaxRecord = 8190;  // the record layer's limit for sniffed files
    unsigned char len[2];
    while (text.size() < limit && std::fread(len, 1, 2, f) == 2) {
        const long n = long(int16_t(uint16_t(len[0] | len[1] << 8)));
        if (n < 0 || n > kMaxRecord)
            break;
        std::string record(size_t(n + (n & 1)), '\0');
        const size_t got = std::fread(record.data(), 1, record.size(), f);
        text.append(record, 0, std::min(got, size_t(n)));
        text += '\n';
        if (got < size_t(n))
            break;
    }
    text.resize(std::min(text.size(), limit));
    return text;
}

}  // namespace

int avalidate_label(char* file_id)
{
    if (!file_id)
        return -1;
    const char* name = std::strrchr(file_id, '/');
    name = name ? name + 1 : file_id;
    const char* dot = std::strrchr(name, '.');
    if (dot && (std::strcmp(dot, ".lbl") == 0 || std::strcmp(dot, ".LBL") == 0))
        return 1;
    FILE* f = OdlOpenRegularFile(file_id, "rb");
    if (!f)
        return -1;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return -1;
    }
    const std::string head = label_head(f, 3000);
    std::fclose(f);
    const char* buf = head.c_str();  // the tests stop at the first NUL

    if (const char* p = std::strstr(buf, "PDS_VERSION_ID"))
        if (const char* eq = std::strchr(p, '='))
            if (const char* v = std::strstr(eq, "PDS3"); v && v - p <= 80)
                return 1;
    for (const char* word : {"OBJECT", "RECORD_TYPE"})
        if (const char* p = std::strstr(buf, word))
            if (const char* eq = std::strchr(p, '='); eq && eq - p <= 80)
                return 1;
    return 0;
}

STRING_LIST* browse_get_file_list(char* dir_mask, LOGICAL use_di)
{
    if (!dir_mask || !dir_mask[0])
        return nullptr;
    const std::string dm = dir_mask;
    const size_t slash = dm.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : dm.substr(0, slash);
    const std::string mask = slash == std::string::npos ? dm : dm.substr(slash + 1);
    if (dir.empty())
        dir.assign(1, '/');
    STRING_LIST* head = nullptr;
    std::set<std::string> visited;
    bool ok = true;
    // The chosen directory itself, when its own name matches.
    const size_t leaf_at = dir.find_last_of('/');
    const std::string leaf = leaf_at == std::string::npos ? dir : dir.substr(leaf_at + 1);
    if (!leaf.empty() && fnmatch(mask.c_str(), leaf.c_str(), 0) == 0) {
        head = util_append_string_list(nullptr, const_cast<char*>(dir.c_str()), 0);
        ok = head != nullptr;
    }
    if (ok)
        ok = walk(dir, mask.c_str(), !use_di, &visited, &head);
    if (!ok) {
        // The browse then has nothing to offer and ends; the program goes on.
        util_free_string_list(head);
        xvt_dm_post_warning("String list - memory allocation failed");
        return nullptr;
    }
    return head;
}

// ---- start -------------------------------------------------------------------------------

void autobros(void)
{
    if (timed_browse == 1) {
        xvt_dm_post_note("There is a timed browser open already.  You may not open another browser");
        return;
    }
    if (browser_count > 0) {
        xvt_dm_post_note("There is already an open browser.  That is the maximum allowed.");
        return;
    }
    timed_browse = 0;
    timed_browse_go = 0;
    browse_size = 0;
    browse_stretch_image = 0;
    browse_interval = QL_BROWSE_DEFAULT_MS;

    Bstate* b = static_cast<Bstate*>(xvt_mem_zalloc(sizeof(Bstate)));
    if (!b) {
        xvt_dm_post_warning("Unable to create browse STATE - memory allocation failed");
        return;
    }
    xvt_fsys_get_default_dir(&b->fspec.dir);
    switch (xvt_dm_post_dir_sel(&b->fspec, "Select a directory")) {
    case FL_OK:
        break;
    case FL_CANCEL:
        // The options dialog still opens; with no directory chosen the
        // browse lists nothing and ends as soon as it starts.
        std::memset(&b->fspec.dir, 0, sizeof b->fspec.dir);
        break;
    default:
        xvt_dm_post_error("Autobrowse - the directory could not be chosen.");
        free_state(b);
        return;
    }
    bstate_1 = b;
    ++browser_count;

    g_choice = QL_BROWSE_NONE;
    const WINDOW d = xvt_dlg_create_res(WD_MODAL, QL_DLG_BROWSE_OPTIONS, -1,
                                        DLG_Browse_Path_Dialog_eh, reinterpret_cast<long>(b));
    if (d == NULL_WIN) {
        xvt_dm_post_error("Could not open browse path dialog");
        end_browser();
        return;
    }
    if (g_choice == QL_BROWSE_NOW && bstate_1 == b)
        run_step([b] { browse_start(b); });
    else
        end_browser();
}

// ---- steps the dialogs call -----------------------------------------------------------------

void browse_choose(ql_browse_choice choice) { g_choice = choice; }

void browse_title_set(WINDOW dialog) { xvt_vobj_set_title(dialog, "Browser"); }

void browse_subs(WINDOW dialog) { toggle(dialog, 1, &state_of(dialog)->no_sub); }
void browse_stretch(WINDOW dialog) { toggle(dialog, 9, &browse_stretch_image); }
void browse_max_size(WINDOW dialog) { toggle(dialog, 10, &browse_size); }

void browse_timed(WINDOW dialog)
{
    int on = 0;
    toggle(dialog, 4, &on);
    if (!on) {
        timed_browse_go = 0;
        timed_browse = 0;
    } else if (browser_count < 2) {
        timed_browse_go = 1;
        timed_browse = 1;
    } else {
        xvt_dm_post_note("There is another browser open.  You may not open a timed browser now");
        toggle(dialog, 4, &on);
    }
}

void browse_set_at_in_ctl(WINDOW dialog) { take_interval(dialog, 6); }

void browse_show_options(WINDOW dialog)
{
    browse_title_set(dialog);
    const WINDOW c = ctl_of(dialog, 6);
    if (c == NULL_WIN) {
        browse_error("edit at time -- couldn't find static text window");
        return;
    }
    show_interval(dialog, 6);
}

void browse_now(WINDOW dialog)
{
    Bstate* b = state_of(dialog);
    // An interval typed without leaving the field counts as well.
    browse_set_at_in_ctl(dialog);
    // No directory chosen: an empty path, which lists nothing (never the
    // file system's root, which "" + "/*.*" would name).
    const std::string path = b->fspec.dir.path[0] ? dir_string(b) + "/*.*" : std::string();
    if (path.size() >= sizeof b->browse_path) {
        browse_error("Autobrowse - the directory name is too long: %s", b->fspec.dir.path);
        browse_choose(QL_BROWSE_EXIT);
        xvt_vobj_destroy(dialog);
        return;
    }
    std::memcpy(b->browse_path, path.c_str(), path.size() + 1);
    const WINDOW ext = ctl_of(dialog, 8);
    if (ext == NULL_WIN) {
        browse_error("Browse could not find the path selection");
    } else {
        xvt_vobj_get_title(ext, b->exclusive_ext, sizeof b->exclusive_ext);
    }
    browse_choose(QL_BROWSE_NOW);
    xvt_vobj_destroy(dialog);
}

namespace {

// A path wider than its control loses its beginning, never its end: the
// file name is what Display or Skip File decides on.
std::string fit_from_the_left(WINDOW ctl, const std::string& text)
{
    RCT r{};
    xvt_vobj_get_outer_rect(ctl, &r);
    const int room = r.right - r.left;
    const auto fits = [ctl, room](const std::string& t) {
        return xvt_dwin_get_text_width(ctl, t.c_str(), -1) <= room;
    };
    if (room <= 0 || fits(text))
        return text;
    const std::string dots = "...";
    size_t lo = 1, hi = text.size();  // the first kept character
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(dots + text.substr(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    // Never into a UTF-8 letter (a name of the file system's): the cut
    // text would no longer read as UTF-8.
    while (lo < text.size() && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80)
        ++lo;
    return dots + text.substr(lo);
}

}  // namespace

void browse_set_file_name_in(WINDOW dialog, int id)
{
    Bstate* b = state_of(dialog);
    const WINDOW c = ctl_of(dialog, id);
    if (c == NULL_WIN) {
        browse_error("Could not find browse file name object");
        return;
    }
    // Shown cleaned; the path itself stays as the file system spells it.
    std::string shown = b->browse_file_name;
    shown.resize(std::strlen(util_clean_up_string(shown.data())));
    xvt_vobj_set_title(c, fit_from_the_left(c, shown).c_str());
    browse_title_set(dialog);
}

void browse_set_file_name(WINDOW dialog) { browse_set_file_name_in(dialog, 1); }
void browse_set_file_name_2(WINDOW dialog) { browse_set_file_name_in(dialog, 2); }

void browse_skip_ext(Bstate* b) { add_skip_ext(b, browse_extension(b->browse_file_name)); }

void browse_skip_dir(Bstate* b)
{
    const char* slash = std::strrchr(b->browse_file_name, '/');
    if (!slash) {
        b->skip_this_directory[0] = '\0';
        return;
    }
    const size_t n = size_t(slash - b->browse_file_name) + 1;
    std::memcpy(b->skip_this_directory, b->browse_file_name, n);
    b->skip_this_directory[n] = '\0';
}

void browse_continue(Bstate* b)
{
    if (!b || b != bstate_1 || g_in_step)
        return;
    b->browse_continue = 0;
    run_step([b] { browse_prep_to_display_file(b); });
}

void browse_exit(WINDOW dialog)
{
    (void)dialog;
    end_browser();
}

void browse_timed_tick(void)
{
    if (g_in_step || timed_browse != 1 || !bstate_1)
        return;
    browse_continue(bstate_1);
}

void browse_timed_created(WINDOW dialog)
{
    if (timed_browse_go != 1 || browse_window != NULL_WIN)
        return;
    g_timer = xvt_timer_create(dialog, browse_interval);
    show_interval(dialog, 1);
    browse_window = dialog;
}

void browse_timer_reset(WINDOW dialog)
{
    if (!take_interval(dialog, 1))
        return;
    show_interval(dialog, 1);
    // The running timer keeps its period: the new interval is for the
    // windows opened from now on (they close after twice it) and for the
    // timer a pause and Go On start again.
}

void browse_pause(WINDOW dialog, int go)
{
    timed_browse_go = go ? 1 : 0;
    if (dialog != browse_window)
        return;
    if (!go && g_timer) {
        xvt_timer_destroy(g_timer);
        g_timer = 0;
    } else if (go && !g_timer) {
        g_timer = xvt_timer_create(dialog, browse_interval);
    }
}

void browse_continue_window_gone(WINDOW dialog)
{
    // Closed by the user (or with the application): the browser ends.  When
    // the browser closed it, it is no longer the continue dialog.
    if (dialog == browse_continue_win) {
        browse_continue_win = NULL_WIN;
        if (dialog == browse_window) {
            browse_window = NULL_WIN;
            g_timer = 0;
        }
        end_browser();
    }
}
