// image_blocks.cpp - images above 10000 lines or line samples shown one block
// at a time: the first block, reading a block, the block menu items (1055,
// 1064, 1071-1074) and the reopening of the next, previous or a typed block
// in a new window over a fresh state bundle.
//
// The reopening reads the product again from its absolute path, so neither
// the working directory nor a file of the same name elsewhere matters.  A
// reopening that fails frees everything it built.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_display.h"
#include "ky_image.h"
#include "menu_ops.h"
#include "open_internal.h"
#include "open_product.h"

namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

long block_size(const Istate* i) { return i->number_of_bands < 2 ? 5000 : 4000; }

// The file the product was opened from, as an absolute path.
std::string product_path(const Lstate* l) { return ql_bundle_path(l); }

// The first BANDS keyword of the label as a decimal number; 1 without one.
long label_bands(OBJDESC* lp)
{
    KEYWORD* k = OdlFindKwd(lp, "BANDS", nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!k || !k->value)
        return 1;
    return xvt_str_parse_long(k->value, nullptr, 10);
}

// A fresh bundle for the reopening with its bit-column record, as every
// opener builds it.  NULL when memory ran out (the program is ending).
Genstate* new_bundle()
{
    Genstate* g = ql_bundle_create("Open Object - allocating generic state");
    if (!g)
        return nullptr;
    g->bcstate = static_cast<BCstate*>(xvt_mem_zalloc(sizeof(BCstate)));
    if (!g->bcstate) {
        ql_bundle_free(g);
        char msg[] = "Open Object - unable to allocate bcstate";
        ql_error_no_memory(msg);
        return nullptr;
    }
    g->bcstate->column_name = static_cast<char*>(xvt_mem_zalloc(256));
    if (!g->bcstate->column_name) {
        ql_bundle_free(g);
        xvt_dm_post_error("Open Object - can't allocate memory");
        return nullptr;
    }
    return g;
}

}  // namespace

void initialize_display_image_ranges(Genstate* genstate, short big_lines, short big_line_samples)
{
    if (!genstate || !genstate->istate)
        return;
    Istate* i = genstate->istate;
    const long b = block_size(i);
    i->disp_start_line = 1;
    i->disp_start_samples = 1;
    i->disp_stop_line = big_lines ? std::min(b, i->lines) : i->lines;
    i->disp_stop_samples = big_line_samples ? std::min(b, i->line_samples) : i->line_samples;
}

int get_partial_image_obj(WINDOW xdWindow, Genstate* genstate, int start_line, int stop_line,
                          int start_line_sample, int stop_line_sample)
{
    Lstate* l = genstate->lstate;
    // The block stays behind an image handle: the display image is filled
    // from it in strips and the read-out fetches single samples, so the
    // block's samples never sit in memory beside the display image.  The
    // block's last line is read once to prove the file holds it.
    KY_OBJECT h = KyOpenImage(l->op, 1);
    xvt_scr_set_busy_cursor();
    KY_OBJECT probe = h ? KyReadPartialImage(h, stop_line, stop_line, start_line_sample, stop_line_sample)
                        : nullptr;
    if (!probe) {
        if (h)
            KyCloseImage(h);
        if (timed_browse != 1)
            xvt_dm_post_error("%s",
                              ql_image_refusal("Image Create - could not find partial image", l).c_str());
        return 0;
    }
    KyDeleteObject(probe);
    (void)start_line;
    l->oop = h;
    set_large_menu_items(xdWindow, genstate);
    return 1;
}

void set_large_menu_items(WINDOW xdWindow, Genstate* genstate)
{
    const Istate* i = genstate->istate;
    xvt_menu_set_item_enabled(xdWindow, 1055, TRUE);
    xvt_menu_set_item_enabled(xdWindow, 1074, TRUE);
    xvt_menu_set_item_enabled(xdWindow, 1073, i->disp_start_line != 1);
    xvt_menu_set_item_enabled(xdWindow, 1071, i->disp_start_samples != 1);
    xvt_menu_set_item_enabled(xdWindow, 1072, i->disp_stop_line != i->lines);
    xvt_menu_set_item_enabled(xdWindow, 1064, i->disp_stop_samples != i->line_samples);
}

short auto_get_image_ranges(Genstate* genstate, Genstate* oldstate, short auto_prev_ln, short auto_next_ln,
                            short auto_prev_ls, short auto_next_ls)
{
    Istate* n = genstate->istate;
    const Istate* o = oldstate->istate;
    const long b = block_size(n);
    const long l0 = o->disp_start_line, l1 = o->disp_stop_line;
    const long s0 = o->disp_start_samples, s1 = o->disp_stop_samples;
    n->disp_start_line = l0;
    n->disp_stop_line = l1;
    n->disp_start_samples = s0;
    n->disp_stop_samples = s1;
    if (auto_prev_ln) {
        n->disp_start_line = std::max(1L, l0 - b);
        n->disp_stop_line = l0 - 1;
    } else if (auto_next_ln) {
        n->disp_start_line = l1 + 1;
        n->disp_stop_line = std::min(l1 + b, n->lines);
    } else if (auto_prev_ls) {
        n->disp_start_samples = std::max(1L, s0 - b);
        n->disp_stop_samples = s0 - 1;
    } else if (auto_next_ls) {
        n->disp_start_samples = s1 + 1;
        n->disp_stop_samples = std::min(s1 + b, n->line_samples);
    }
    return 1;
}

long convert_to_long(char* string, char* which_value)
{
    errno = 0;
    const long v = std::strtol(string ? string : "", nullptr, 10);
    if (errno == ERANGE) {
        xvt_dm_post_error("Overflow has occurred while converting the value in the %s field", which_value);
        return 0;
    }
    if (v <= 0) {
        xvt_dm_post_error("Invalid value entered in the %s field. Value must be a positive integer greater than 0",
                          which_value);
        return 0;
    }
    return v;
}

short check_for_valid_ranges(long start_ln, long stop_ln, long start_ls, long stop_ls, long max_ln, long max_ls,
                             long maxvalue)
{
    if (start_ln > max_ln || stop_ln > max_ln) {
        xvt_dm_post_error("Start and/or Stop Line Value is greater than %ld, the maximum line value allowed in this "
                          "image.\nPlease choose a smaller value.",
                          max_ln);
        return 0;
    }
    if (start_ls > max_ls || stop_ls > max_ls) {
        xvt_dm_post_error("Start and/or Stop Line Sample value is greater than %ld, the maximum line sample value "
                          "allowed in this image.\nPlease choose a smaller value.",
                          max_ls);
        return 0;
    }
    if (start_ls == stop_ls || start_ln == stop_ln) {
        xvt_dm_post_error("Start and stop lines and/or line samples cannot be equal");
        return 0;
    }
    if (stop_ls < start_ls) {
        xvt_dm_post_error("Stop Line Sample value cannot be less than the Start Line Sample value");
        return 0;
    }
    if (stop_ln < start_ln) {
        xvt_dm_post_error("Stop Line value cannot be less than the Start Line value");
        return 0;
    }
    if (stop_ls - start_ls > maxvalue) {
        xvt_dm_post_error("Difference between Stop and Start Line Sample values is greater than %ld. Please choose a "
                          "smaller range",
                          maxvalue);
        return 0;
    }
    if (stop_ln - start_ln > maxvalue) {
        xvt_dm_post_error("Difference between Stop and Start Line values is greater than %ld. Please choose a "
                          "smaller range",
                          maxvalue);
        return 0;
    }
    return 1;
}

long ql_span_limit(const Genstate* genstate)
{
    return genstate->istate && genstate->istate->number_of_bands >= 2 ? 8000 : 10000;
}

void get_user_selected_partial_image(WINDOW xdWindow, short user_selected_ranges, short auto_prev_lines,
                                     short auto_next_lines, short auto_prev_ls, short auto_next_ls)
{
    Genstate* old = bundle_of(xdWindow);
    if (!old || !old->lstate || !old->istate)
        return;
    ql_restore_profile();
    const std::string path = product_path(old->lstate);
    char file[QL_PATH_MAX];
    if (!ql_copy_path(file, sizeof file, path))
        return;
    FILE_SPEC fs{};
    ql_fill_file_spec(&fs, path);

    Genstate* g = new_bundle();
    if (!g)
        return;
    Lstate* l = g->lstate;
    l->user_selected_lines_ls = user_selected_ranges;
    l->auto_select_prev_lines = auto_prev_lines;
    l->auto_select_next_lines = auto_next_lines;
    l->auto_select_prev_ls = auto_prev_ls;
    l->auto_select_next_ls = auto_next_ls;
    char who[] = "open_object_h";
    if (!setup_open_object_2(0, who, g, file, &fs) || !ql_build_tstate(g)) {
        ql_bundle_free(g);
        return;
    }
    l->op = OdlFindObjDesc(l->lp, "*IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!l->op) {
        xvt_dm_post_error("Open Partial Image -- Cannot find IMAGE object");
        ql_bundle_free(g);
        return;
    }
    if (!get_image_characteristics(g)) {
        ql_bundle_free(g);
        return;
    }
    Istate* i = g->istate;
    i->number_of_bands = label_bands(l->lp);
    // Composites are shown in blocks from a smaller size than grey images.
    l->lines_too_big = i->lines > ql_span_limit(g) ? 1 : 0;
    l->line_samples_too_big = i->line_samples > ql_span_limit(g) ? 1 : 0;
    const short ok = user_selected_ranges
                         ? get_user_image_ranges(xdWindow, g)
                         : auto_get_image_ranges(g, old, auto_prev_lines, auto_next_lines, auto_prev_ls, auto_next_ls);
    if (!ok) {
        ql_bundle_free(g);
        return;
    }
    if (!l->lines_too_big && !l->line_samples_too_big) {
        // An image this size is always read whole, so the display window
        // must say so, or the read-out would count from the typed start.
        i->disp_start_line = 1;
        i->disp_stop_line = i->lines;
        i->disp_start_samples = 1;
        i->disp_stop_samples = i->line_samples;
    }
    if (i->number_of_bands >= 2) {
        // A block of a colour composite: the same bands and strengths as
        // the window it was asked from.
        const Lstate* o = old->lstate;
        l->red_band = o->red_band;
        l->green_band = o->green_band;
        l->blue_band = o->blue_band;
        l->red_str = o->red_str;
        l->green_str = o->green_str;
        l->blue_str = o->blue_str;
        if (open_msbi(g) == NULL_WIN) {
            xvt_dm_post_error("Open Partial Image -- Could Not Open Partial Image");
            ql_bundle_free(g);
        }
        return;
    }
    bool gone = false;
    if (ql_open_image_window(g, false, &gone) == NULL_WIN) {
        xvt_dm_post_error("Open Partial Image -- Could Not Open Partial Image");
        if (!gone)
            ql_bundle_free(g);
    }
}
