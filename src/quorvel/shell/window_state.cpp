// window_state.cpp - the process-wide values and the life of a window state
// bundle: building and freeing (its sharing is in shared_state.cpp).
#include "ql_utils.h"

#include <cstring>

#include "ky_image.h"

std::string cmdline_fname;
std::string directory;
std::string ql_chosen_dir;
char old_ascii_format = 0;
char old_binary_format = 0;
int browser_count = 0;
WINDOW browse_continue_win = NULL_WIN;
int timed_browse = 0;
int timed_browse_go = 0;
int browse_interval = 0;
int browse_size = 0;
int browse_stretch_image = 0;

void ql_restore_profile(void)
{
    Ky_profile.dst_format_for_ASCII_src = static_cast<unsigned char>(old_ascii_format);
    Ky_profile.dst_format_for_binary_src = static_cast<unsigned char>(old_binary_format);
}

Genstate* ql_bundle_create(const char* oom_msg)
{
    auto* g = static_cast<Genstate*>(xvt_mem_zalloc(sizeof(Genstate)));
    if (!g) {
        ql_error_no_memory(oom_msg);
        return nullptr;
    }
    g->lstate = static_cast<Lstate*>(xvt_mem_zalloc(sizeof(Lstate)));
    if (!g->lstate) {
        xvt_mem_free(g);
        ql_error_no_memory(oom_msg);
        return nullptr;
    }
    // Start-up refuses a start directory that would not fit, so this copy
    // is whole; the bound only guards the buffer.
    std::strncpy(g->cur_dir, directory.c_str(), sizeof g->cur_dir - 1);
    return g;
}

namespace {

// Bytes of `text` that hold at most `limit` bytes and no cut UTF-8
// character.
size_t utf8_prefix(const char* text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

}  // namespace

void ql_set_file_id(Lstate* l, const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t n = utf8_prefix(leaf.c_str(), leaf.size(), sizeof l->file_id - 1);
    std::memcpy(l->file_id, leaf.data(), n);
    l->file_id[n] = '\0';
}

bool ql_set_bundle_file(Lstate* l, const std::string& path)
{
    if (path.empty() || path.size() >= sizeof l->file_path)
        return false;
    std::memcpy(l->file_path, path.c_str(), path.size() + 1);
    std::memcpy(l->data_file_id, path.c_str(), path.size() + 1);
    ql_set_file_id(l, path);
    return true;
}

std::string ql_title(const char* prefix, const char* file_id)
{
    std::string title = prefix ? prefix : "";
    if (!file_id)
        return title;
    // At most 60 characters, counted as UTF-8 characters.
    size_t n = 0, chars = 0;
    while (file_id[n] && chars < 60) {
        ++n;
        while ((static_cast<unsigned char>(file_id[n]) & 0xC0) == 0x80)
            ++n;
        ++chars;
    }
    title.append(file_id, n);
    return title;
}

static void destroy_if_valid(WINDOW w)
{
    if (w != NULL_WIN && xvt_vobj_is_valid(w))
        xvt_vobj_destroy(w);
}

void ql_close_with_timed_show(WINDOW w)
{
    if (timed_browse == 1 && browse_interval > 0)
        xvt_timer_create(w, 2L * browse_interval);
}

void ql_bundle_free(Genstate* g)
{
    if (!g)
        return;
    // An owner done with a bundle that windows still hold: they close, and
    // the last of them frees it (at once, or when its close that waits for
    // a modal loop comes).
    if (ql_bundle_holders(g) > 0) {
        ql_bundle_close_holders(g);
        return;
    }

    Lstate* l = g->lstate;
    Istate* i = g->istate;
    Tstate* t = g->tstate;
    BCstate* bc = g->bcstate;

    if (i) {
        destroy_if_valid(i->pixdisp);
        for (KY_OBJECT& band : i->composite_band) {
            KyCloseImage(band);
            band = nullptr;
        }
        if (i->curr_image)
            xvt_image_destroy(i->curr_image);
        if (i->curr_palette)
            xvt_palet_destroy(i->curr_palette);
        xvt_mem_free(i->line_dir);
        xvt_mem_free(i->sample_dir);
        xvt_mem_free(i);
    }
    if (l) {
        // A qube band's label tree is the tree of its own object, which
        // KyDeleteObject frees.
        const bool tree_is_objects = t && t->is_from_qube;
        const bool tree_in_object = l->oop && l->oop->odltree == l->lp;
        if (l->oop)
            KyDeleteObject(l->oop);
        if (l->lp && !tree_is_objects && !tree_in_object)
            OdlFreeTree(l->lp);
        xvt_mem_free(l);
    }
    if (bc) {
        xvt_mem_free(bc->table_class_name);
        xvt_mem_free(bc->column_name);
        xvt_mem_free(bc);
    }
    if (t) {
        xvt_mem_free(t->dir);
        xvt_mem_free(t);
    }
    xvt_mem_free(g);
}

void ql_file_dialog_dir(DIRECTORY* dir)
{
    if (!dir)
        return;
    if (ql_chosen_dir.empty() || ql_chosen_dir.size() >= sizeof dir->path) {
        xvt_fsys_get_default_dir(dir);
        return;
    }
    std::memset(dir->path, 0, sizeof dir->path);
    std::memcpy(dir->path, ql_chosen_dir.data(), ql_chosen_dir.size());
}

void ql_note_chosen_dir(const char* dir)
{
    if (dir && dir[0])
        ql_chosen_dir = dir;
}

bool ql_choose_file_to_open(const char* prompt, const char* bad_name, std::string* path)
{
    FILE_SPEC fs{};
    ql_file_dialog_dir(&fs.dir);
    switch (xvt_dm_post_file_open(&fs, prompt)) {
    case FL_OK:
        break;
    case FL_CANCEL:
        return false;
    default:
        xvt_dm_post_error("%s", bad_name);
        return false;
    }
    ql_note_chosen_dir(fs.dir.path);
    *path = fs.dir.path;
    if (path->empty() || path->back() != '/')
        *path += '/';
    *path += fs.name;
    return true;
}
