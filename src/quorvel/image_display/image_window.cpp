// image_window.cpp - image window 101: one image of a product as an 8-bit display
// image, with scroll bars, the pixel read-out and the image commands of the
// product menu bar.
//
// The window keeps nothing of its own: the product's state bundle (its
// application data) holds the image object, the display image, the palette,
// the scroll origin and the read-out control.  The opener fills the bundle
// and creates the window; the create event reads and shows the image; the
// destroy event gives the window's share of the bundle back and frees the
// bundle when the window was its last user.
//
// Large plain images are read through an image handle in strips, and the
// handle stays open as the window's image object: the read-out fetches the
// sample under the pointer from it, so the samples never sit in memory beside
// the display image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "jp2_decoder.h"
#include "ky_image.h"
#include "image_display.h"
#include "menu_ops.h"
#include "open_product.h"
#include "resources.h"


namespace {

constexpr int kReadoutId = 1;        // control id of the pixel read-out
constexpr short kReadoutWidth = 450;
constexpr short kReadoutHeight = 16;
constexpr short kScrollStep = 8;     // pixels per scroll-bar arrow click

const XVT_RES_WIN kWindow = {
    QL_WIN_IMAGE_RID, W_DOC, {413, 488, 603, 938}, "Quorvel - Image", WSF_SIZE | WSF_CLOSE,
    QL_MENUBAR_PRODUCT, nullptr, 0,
};

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

bool usable(Genstate* g) { return g && g->lstate && g->lstate->vflag && g->istate; }

// An image handle (windowed reads) rather than samples in memory: the
// handle keeps its reader's state on appl1, which objects in memory never
// carry (their deletion would not free it).
bool is_handle(KY_OBJECT o) { return o && o->appl1; }

void release_image_object(Lstate* l)
{
    if (is_handle(l->oop)) {
        KyCloseImage(l->oop);
        l->oop = nullptr;
    }
}

void release_bundle_image(Genstate* g)
{
    if (g->lstate)
        release_image_object(g->lstate);
}

// Every item of the product menu bar this window answers, enabled when the
// operation behind it is there.
void image_update_menus(WINDOW w)
{
    struct Item {
        MENU_TAG tag;
        bool on;
    };
    const Item items[] = {
        {1008, true},
        {1023, menu2_undo_display != nullptr},
        // The exports write 8-bit pixels, which a colour composite lacks.
        {1024, ql_exports_allowed(bundle_of(w))},
        {1025, ql_exports_allowed(bundle_of(w))},
        {1027, menu2_image_invert != nullptr},
        {1028, menu2_stretch_image != nullptr},
        {1042, menu2_stretch_display != nullptr},
        {1050, menu2_view_histogram != nullptr},
        {1062, ql_exports_allowed(bundle_of(w))},
        {1063, ql_exports_allowed(bundle_of(w))},
        {1051, menu2_full_label != nullptr},
        {1048, menu2_parameters != nullptr},
        {1047, menu2_hierarchy != nullptr},
        // Band commands belong to multi-band products, table commands to
        // tables.
        {1053, false},
        {1056, false},
        {1054, false},
        {1052, false},
        {1032, false},
        {1057, false},
    };
    for (const Item& it : items)
        xvt_menu_set_item_enabled(w, it.tag, it.on ? TRUE : FALSE);
}

// The ENCODING_TYPE of the label's first COMPRESSED_FILE object without its
// quotes; empty when there is none.
std::string compressed_file_encoding(OBJDESC* lp)
{
    OBJDESC* cf = lp ? OdlFindObjDesc(lp, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
    char* value = nullptr;
    if (!cf || KyKwdValuetoStr("ENCODING_TYPE", cf, &value) != 0 || !value)
        return "";
    std::string s = value;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

// An image handle that has read the image's last line, so its file holds
// every line (and the handle holds the file open); null otherwise.
KY_OBJECT open_proven_handle(OBJDESC* op, long lines, long width)
{
    KY_OBJECT h = KyOpenImage(op, 1);
    if (!h)
        return nullptr;
    const long last = std::max(1L, lines);
    KY_OBJECT probe = KyReadPartialImage(h, last, last, 1, std::max(1L, width));
    if (!probe) {
        KyCloseImage(h);
        return nullptr;
    }
    KyDeleteObject(probe);
    return h;
}

// Plain images (no ENCODING_TYPE on the IMAGE) open through a proven
// handle; anything else, a file cut short included, is read whole.
KY_OBJECT open_plain_image(OBJDESC* op, long lines, long width)
{
    char* enc = nullptr;
    if (KyKwdValuetoStr("ENCODING_TYPE", op, &enc) == 0)
        return nullptr;
    return open_proven_handle(op, lines, width);
}

// The library's warning that an object's data end before the object does
// (the object comes back with the rest zero).
constexpr int kDataShort = 905;

// An image whose file ends inside it shows the lines that arrived, with a
// note saying how many; one that ends before its first line is a failed
// read (false), never a black picture shown without a word.
bool report_short_data()
{
    const char* what = std::strstr(error_string, "the data end early:");
    long lines_got = 0, lines = 0;
    if (KyDataShortUnits(&lines_got, &lines) && lines_got == 0)
        return false;
    if (timed_browse != 1)
        xvt_dm_post_note("Image Create - the image's data end early; the missing samples show as zero.\n%s",
                         what ? what : error_string);
    return true;
}

// A JPEG 2000 product: the compressed file is decoded (the display window
// of a large image, else the whole) into a headerless file of the run's
// private directory, which is opened by its path through a label of its
// own; the product's label is left as it is.  Like a plain image, a whole
// image's samples stay in the file and the window reads them through an
// image handle, never holding a second copy of the image beside the display
// image.  The file's name is removed at once: an open handle keeps it
// readable for the window's life, the next decode under the same name makes
// a file of its own, and nothing is left behind.  0 after a reported
// failure.
long read_jp2_image(WINDOW w, Genstate* g)
{
    Lstate* l = g->lstate;
    Istate* i = g->istate;
    OBJDESC* cf = OdlFindObjDesc(l->lp, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    const bool too_big = l->lines_too_big || l->line_samples_too_big;
    long lines = i->lines, samples = i->line_samples;
    xvt_scr_set_busy_cursor();
    QlStepMark step;
    const size_t reports = ql_library_report_mark();
    char* decoded = too_big ? JP2PartialDecompress(cf, i->disp_start_line, i->disp_stop_line,
                                                   i->disp_start_samples, i->disp_stop_samples, &lines, &samples)
                            : JP2Decompress(cf);
    if (too_big)
        set_large_menu_items(w, g);
    if (!decoded) {
        if (ql_jp2_stopped(step))
            return 0;
        // One box, its reason (the decoder's own words) first.
        const std::string why = ql_take_library_reports_since(reports);
        if (timed_browse != 1)
            xvt_dm_post_error("%s%sCould not decode JPEG-2000 image", why.c_str(), why.empty() ? "" : "\n\n");
        return 0;
    }
    if (too_big) {
        // A window running past the image's edge was clipped.
        i->disp_stop_line = i->disp_start_line + lines - 1;
        i->disp_stop_samples = i->disp_start_samples + samples - 1;
    }
    OBJDESC* own = JP2DecodedImageLabel(l->op, decoded, lines, samples);
    // A block's file holds the block alone, whose lines and samples the
    // window's readers do not number from 1: it is read whole (a block is
    // at most 5000 x 5000 samples).
    l->oop = !own ? nullptr : too_big ? KyReadImage(own, 1) : open_proven_handle(own, lines, samples);
    if (own)
        OdlFreeTree(own->parent);
    std::remove(decoded);
    KyFree(decoded);
    if (!l->oop) {
        xvt_dm_post_error("Image Create - could not find image in the decoded JPEG 2000 file");
        return 0;
    }
    return 1;
}

// Reads the image into oop.  0 after a reported failure.
long read_image(WINDOW w, Genstate* g)
{
    Lstate* l = g->lstate;
    Istate* i = g->istate;
    if (compressed_file_encoding(l->lp) == "JP2")
        return read_jp2_image(w, g);
    if (l->lines_too_big || l->line_samples_too_big) {
        return get_partial_image_obj(w, g, int(i->disp_start_line), int(i->disp_stop_line),
                                     int(i->disp_start_samples), int(i->disp_stop_samples))
                   ? 1
                   : 0;
    }
    l->oop = open_plain_image(l->op, i->lines, i->line_samples);
    if (!l->oop) {
        // The library leaves its warning of data that end early in ky_errno
        // and error_string, and never clears them itself.
        ky_errno = 0;
        error_string[0] = '\0';
        l->oop = KyReadImage(l->op, 1);
        if (l->oop && ky_errno == kDataShort && !report_short_data()) {
            KyDeleteObject(l->oop);
            l->oop = nullptr;
        }
    }
    if (!l->oop) {
        if (timed_browse != 1)
            xvt_dm_post_error("%s", ql_image_refusal("Image Create - could not find image", l).c_str());
        return 0;
    }
    return 1;
}

// The count of lines or samples from first to last, inclusive; 0 when it
// does not fit a long, which the caller refuses as it refuses any count
// below 1.
long display_span(long first, long last)
{
    long span = 0;
    if (__builtin_sub_overflow(last, first, &span) || __builtin_add_overflow(span, 1L, &span))
        return 0;
    return span;
}

}  // namespace

std::string ql_compressed_file_encoding(OBJDESC* lp) { return compressed_file_encoding(lp); }

std::string ql_missing_data_file_line(const Lstate* l)
{
    static const char kNotFound[] = "KyGetFileKeywords: couldn't find ";
    if (ky_errno != KY_ERR_FILE)
        return "";
    const char* at = std::strstr(error_string, kNotFound);
    if (!at)
        return "";
    std::string said = at;
    while (!said.empty() && (said.back() == ' ' || said.back() == '\n'))
        said.pop_back();
    const std::string name = said.substr(sizeof kNotFound - 1);
    if (name.empty())
        return "";
    ql_withdraw_library_reports(said.c_str());
    return "\nThe data file " + name + " was not found beside " + ql_bundle_path(l) + ".";
}

std::string ql_image_refusal(const char* what, const Lstate* l)
{
    std::string text = what ? what : "";
    if (l)
        text += ql_missing_data_file_line(l);
    return text;
}

void ql_register_win_101(void) { xvt_res_register_window(&kWindow); }

long win_image_e_create(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate) {
        xvt_dm_post_error("Image Create - invalid state");
        xvt_vobj_destroy(xdWindow);
        return 0;
    }
    // The window holds the bundle from here on, whatever its create step
    // finds: its destroy gives it back.
    ql_bundle_hold(g, xdWindow);
    ql_bundle_on_last_release(g, release_bundle_image);
    Lstate* l = g->lstate;
    l->iwptr = xdWindow;
    // A window shrunk to fit the screen comes with scroll bars; they follow
    // the image as those of a window made for a large image do.
    if (xvt_vobj_get_flags(xdWindow) & (WSF_HSCROLL | WSF_VSCROLL))
        l->sbflag = 1;
    if (g->istate)
        g->istate->pixdisp = NULL_WIN;
    if (!l->vflag || !g->istate) {
        xvt_dm_post_error("Image Create - invalid state");
        xvt_vobj_destroy(xdWindow);
        return 0;
    }
    Istate* i = g->istate;
    Tstate* t = g->tstate;
    image_update_menus(xdWindow);
    if (t)
        t->magnification = 1;
    qlerrwin = xdWindow;

    const bool from_qube = t && t->is_from_qube;
    const std::string title =
        ql_title(from_qube ? "Quorvel - Image from QUBE - " : "Quorvel - Image - ", l->file_id);
    xvt_vobj_set_title(xdWindow, title.c_str());

    RCT client{};
    xvt_vobj_get_client_rect(xdWindow, &client);
    RCT ro;
    xvt_rect_set(&ro, client.left, short(client.bottom - kReadoutHeight), short(client.left + kReadoutWidth),
                 client.bottom);
    i->pixdisp = xvt_ctl_create(WC_TEXT, &ro, "", xdWindow, 0, 0, kReadoutId);
    if (i->pixdisp == NULL_WIN) {
        xvt_dm_post_error("Image - unable to create pixel display");
        return 0;
    }
    XVT_COLOR_COMPONENT colours[] = {{XVT_COLOR_FOREGROUND, COLOR_BLACK},
                                     {XVT_COLOR_BACKGROUND, COLOR_WHITE},
                                     {XVT_COLOR_NULL, 0}};
    xvt_ctl_set_colors(i->pixdisp, colours, XVT_COLOR_ACTION_SET);
    xvt_vobj_set_visible(i->pixdisp, FALSE);

    // The display window is worked out from the label's counts: counts no
    // image has are refused before that arithmetic.
    if (i->lines < 1 || i->line_samples < 1) {
        xvt_dm_post_error("Image Create - the image has %ld lines of %ld samples, which cannot be shown", i->lines,
                          i->line_samples);
        return 0;
    }
    const bool too_big = l->lines_too_big || l->line_samples_too_big;
    if (!l->user_selected_lines_ls && !l->auto_select_next_lines && !l->auto_select_next_ls &&
        !l->auto_select_prev_lines && !l->auto_select_prev_ls) {
        if (too_big) {
            initialize_display_image_ranges(g, short(l->lines_too_big), short(l->line_samples_too_big));
        } else {
            i->disp_start_line = 1;
            i->disp_stop_line = std::min(i->lines, 10000L);
            i->disp_start_samples = 1;
            i->disp_stop_samples = std::min(i->line_samples, 10000L);
        }
    }
    long height = too_big ? display_span(i->disp_start_line, i->disp_stop_line) : i->lines;
    long width = too_big ? display_span(i->disp_start_samples, i->disp_stop_samples) : i->line_samples;
    if (height < 1 || width < 1 || height > 32767 || width > 32767) {
        xvt_dm_post_error("Image Create - the image has %ld lines of %ld samples, which cannot be shown",
                          height, width);
        return 0;
    }

    if (!from_qube) {
        // A second window over the same bundle reads afresh; what the first
        // one read is given back rather than lost.
        release_image_object(l);
        KyDeleteObject(l->oop);
        l->oop = nullptr;
        if (!read_image(xdWindow, g))
            return 0;
        if (too_big) {
            // The read may have clipped a window that ran past the edge.
            height = display_span(i->disp_start_line, i->disp_stop_line);
            width = display_span(i->disp_start_samples, i->disp_stop_samples);
        }
    }
    if (i->curr_image)
        xvt_image_destroy(i->curr_image);

    i->curr_image = xvt_image_create(XVT_IMAGE_CL8, short(width), short(height), nullptr);
    if (!i->curr_image) {
        ql_error_no_memory("Image Create - create screen image");
        return 0;
    }
    RCT unused{};
    create_image(xdWindow, g, short(height), short(width), unused);

    const bool file_order = i->line_dir && i->sample_dir && std::strcmp(i->line_dir, "DOWN") == 0 &&
                            std::strcmp(i->sample_dir, "RIGHT") == 0;
    if ((i->line_dir || i->sample_dir) && !file_order) {
        XVT_IMAGE turned = rotate_image(i->curr_image, i->line_dir, i->sample_dir, 0);
        if (turned) {
            xvt_image_destroy(i->curr_image);
            i->curr_image = turned;
        }
    }
    i->origin = get_image_origin(i);
    xvt_dwin_invalidate_rect(xdWindow, nullptr);
    return 1;
}

long win_image_e_update(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!usable(g)) {
        xvt_dm_post_error("Image Update - invalid state");
        return 0;
    }
    qlerrwin = xdWindow;
    RCT dest{};
    xvt_vobj_get_client_rect(xdWindow, &dest);
    xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
    Istate* i = g->istate;
    if (!i->curr_image)
        return 1;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(i->curr_image, &iw, &ih);
    const PNT org = g->lstate->org;
    if (dest.left + iw < dest.right)
        dest.right = short(dest.left + iw);
    if (dest.top + ih < dest.bottom)
        dest.bottom = short(dest.top + ih);
    RCT src;
    xvt_rect_set(&src, org.h, org.v, short(std::min<int>(iw, org.h + dest.right)),
                 short(std::min<int>(ih, org.v + dest.bottom)));
    if (src.right <= src.left || src.bottom <= src.top)
        return 1;
    // One display pixel per screen pixel: the destination takes the size of
    // the source part that exists.
    dest.right = short(dest.left + (src.right - src.left));
    dest.bottom = short(dest.top + (src.bottom - src.top));

    Tstate* t = g->tstate;
    if (t) {
        t->magnification = 1;
        const int hd = dest.bottom - dest.top, wd = dest.right - dest.left;
        if (t->is_from_qube && hd >= 1 && hd <= 199 && wd >= 1 && wd <= 199) {
            t->magnification = short(200.0 / std::max(hd, wd));
            dest.bottom = short(dest.top + t->magnification * hd);
            dest.right = short(dest.left + t->magnification * wd);
        }
    }
    xvt_dwin_draw_image(xdWindow, i->curr_image, &dest, &src);
    return 1;
}

int ql_image_readout_room(const Genstate* genstate)
{
    return genstate && genstate->tstate && genstate->tstate->is_from_qube ? kReadoutHeight : 0;
}

int ql_image_rows_height(const Genstate* genstate, int client_height)
{
    const int room = ql_image_readout_room(genstate);
    return room > 0 ? std::max(1, client_height - room) : client_height;
}

void scroll_sync(WINDOW win, int winheight, int winwidth)
{
    Genstate* g = bundle_of(win);
    if (!usable(g) || !g->istate->curr_image) {
        xvt_dm_post_error("Image - scroll sync - invalid state");
        return;
    }
    winheight = ql_image_rows_height(g, winheight);
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(g->istate->curr_image, &iw, &ih);
    PNT& org = g->lstate->org;
    if (ih <= org.v + winheight) {
        if (ih < winheight) {
            org.v = 0;
        } else {
            org.v = short(ih - winheight);
            xvt_dwin_invalidate_rect(win, nullptr);
        }
    }
    if (iw <= org.h + winwidth) {
        if (iw < winwidth) {
            org.h = 0;
        } else {
            org.h = short(iw - winwidth);
            xvt_dwin_invalidate_rect(win, nullptr);
        }
    }
    xvt_sbar_set_range(win, VSCROLL, 0, ih);
    xvt_sbar_set_range(win, HSCROLL, 0, iw);
    const int vprop = std::min<int>(winheight, ih);
    const int hprop = std::min<int>(winwidth, iw);
    xvt_sbar_set_proportion(win, VSCROLL, vprop);
    xvt_sbar_set_proportion(win, HSCROLL, hprop);
    xvt_sbar_set_pos(win, VSCROLL, std::min<int>(org.v, ih - vprop));
    xvt_sbar_set_pos(win, HSCROLL, std::min<int>(org.h, iw - hprop));
}

long win_image_e_size(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!usable(g)) {
        xvt_dm_post_error("Image Size - invalid state");
        return 0;
    }
    RCT client{};
    xvt_vobj_get_client_rect(xdWindow, &client);
    if (g->lstate->sbflag && g->istate->curr_image)
        scroll_sync(xdWindow, client.bottom, client.right);
    WINDOW ro = g->istate->pixdisp;
    if (!xvt_vobj_is_valid(ro))
        return 1;
    RCT r{};
    if (!xvt_vobj_get_outer_rect(ro, &r)) {
        xvt_dm_post_error("Image - Size - pixel display rectangle not found");
        return 0;
    }
    // The read-out keeps its own height (the multi-band window's is taller)
    // and sits on the client area's bottom edge.
    PNT corner;
    corner.h = client.left;
    corner.v = short(client.bottom - (r.bottom - r.top));
    if (!xvt_rect_set_pos(&r, corner)) {
        xvt_dm_post_error("Image - Size - could not set new position of pixel display");
        return 0;
    }
    xvt_vobj_move(ro, &r);
    return 1;
}

void do_scroll(WINDOW win, SCROLL_TYPE type, SCROLL_CONTROL what, short pos)
{
    Genstate* g = bundle_of(win);
    if (!usable(g) || !g->istate->curr_image) {
        xvt_dm_post_error("Image - do_scroll - invalid state");
        return;
    }
    RCT client{};
    xvt_vobj_get_client_rect(win, &client);
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(g->istate->curr_image, &iw, &ih);
    PNT& org = g->lstate->org;
    const PNT old = org;
    const bool horizontal = type == HSCROLL;
    const int page = horizontal ? client.right - client.left : ql_image_rows_height(g, client.bottom - client.top);
    const int largest = std::max(0, (horizontal ? iw : ih) - page);
    const int value = horizontal ? org.h : org.v;
    int next = value;
    switch (what) {
    case SC_LINE_UP: next = std::max(0, value - kScrollStep); break;
    case SC_LINE_DOWN: next = value < largest ? std::min(largest, value + kScrollStep) : value; break;
    case SC_PAGE_UP: next = std::max(0, value - page); break;
    case SC_PAGE_DOWN: next = value + page <= largest ? value + page : largest; break;
    // The bar offers positions 0..largest only; a stray value is kept inside.
    case SC_THUMB: next = std::clamp<int>(pos, 0, largest); break;
    default: break;
    }
    (horizontal ? org.h : org.v) = short(next);
    const int dh = old.h - org.h, dv = old.v - org.v;
    if (dh == 0 && dv == 0)
        return;
    xvt_dwin_update(win);
    xvt_dwin_scroll_rect(win, &client, dh, dv);
    xvt_sbar_set_pos(win, VSCROLL, org.v);
    xvt_sbar_set_pos(win, HSCROLL, org.h);
}

void win_image_e_close(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (g && g->tstate && g->tstate->is_from_qube && qube_centre_open &&
        qube_centre_open(g->tstate->second_paging_dialog))
        g->tstate->qcc_flag = 1;
    xvt_vobj_destroy(xdWindow);
}

long win_image_e_destroy(WINDOW xdWindow)
{
    // The error trap must never name a window that is gone.
    if (qlerrwin == xdWindow)
        qlerrwin = NULL_WIN;
    // The windows opened from this one go first, while all they read is
    // whole; the bundle itself goes with its last holder.
    ql_window_close_dependants(xdWindow);
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate) {
        xvt_dm_post_error("Destroying image -- state not found");
        ql_window_let_go(xdWindow);
        return 0;
    }
    xvt_vobj_set_data(xdWindow, 0);
    Lstate* l = g->lstate;
    if (l->iwptr == xdWindow)
        l->iwptr = NULL_WIN;
    // A qube band image closed by the user takes the qube's control centre
    // with it when it is the bundle's last holder.
    const bool last = ql_window_holds(xdWindow, g) && ql_bundle_holders(g) == 1;
    const WINDOW qcc = last && g->tstate && g->tstate->qcc_flag ? g->tstate->second_paging_dialog : NULL_WIN;
    ql_window_let_go(xdWindow);
    if (qcc != NULL_WIN)
        xvt_vobj_destroy(qcc);
    return 1;
}

void win_image_e_timer(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (g && g->lstate && g->lstate->timed_start == 1)
        xvt_vobj_destroy(xdWindow);
}

long WIN_IMAGE_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
            xvt_menu_set_item_enabled(xdWindow, tag, TRUE);
        win_image_e_create(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        win_image_e_destroy(xdWindow);
        break;
    case E_SIZE: win_image_e_size(xdWindow); break;
    case E_UPDATE: win_image_e_update(xdWindow); break;
    case E_CLOSE: win_image_e_close(xdWindow); break;
    case E_MOUSE_DOWN: win_image_e_mouse_down(xdWindow, xdEvent); break;
    case E_MOUSE_UP: win_image_e_mouse_up(xdWindow); break;
    case E_MOUSE_MOVE: win_image_e_mouse_move(xdWindow, xdEvent); break;
    case E_VSCROLL: do_scroll(xdWindow, VSCROLL, xdEvent->v.scroll.what, short(xdEvent->v.scroll.pos)); break;
    case E_HSCROLL: do_scroll(xdWindow, HSCROLL, xdEvent->v.scroll.what, short(xdEvent->v.scroll.pos)); break;
    case E_COMMAND: do_WIN_MENUBAR(xdWindow, xdEvent); break;
    case E_TIMER: win_image_e_timer(xdWindow); break;
    default: break;
    }
    return 0;
}
