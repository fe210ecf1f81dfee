// qube_control_dialog.cpp - the Qube Control Center, modeless dialog 117:
// the qube's cursor (sample, line, band) with step and Go To buttons along
// each axis and a band scroll bar.  Band moves show the band view (one band
// as an image), sample and line moves the spectrum view (the spectrum of one
// pixel as a table).  Every move opens the new view through the pager and
// then destroys the window it replaced; a move whose view cannot be opened
// changes nothing.
//
// The dialog's data is the qube state.  The dialog holds the product's
// bundle like every window of the qube, and the state goes with that bundle
// when the last of them lets go (see qube_state.h); every value it keeps
// (band scroll position, band count, remembered SAMPLE_BITS) is in that
// state, so qubes open at once never disturb each other.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "image_display.h"
#include "qube_state.h"
#include "resources.h"

namespace {

enum {
    kSampleBack = 1, kSampleFwd, kLineBack, kLineFwd, kBandBack, kBandFwd,
    kRedText = 7, kGreenText, kBlueText,
    kGoSampleField = 10, kGoLineField, kGoBandField,
    kSampleText = 13, kLineText, kBandText,
    kGoSample = 16, kGoLine, kGoBand,
    kBandBar = 19
};

// Why the control centre closes once the move under way is done
// (Qstate::close_when_done).
enum { kCloseNoView = 1, kCloseAsked = 2 };

// What a move of the pager came to: refused after a message, refused at
// the qube's edge with a warning, or made.
enum class Paged { failed, stayed, moved };

Paged page_view(Qstate* q, short axis, int direction, WINDOW parent_win, short spectrum_to_image);
void set_band_bar(WINDOW dlg, Qstate* q, int pos);
Qstate* state_of(WINDOW dlg);
// Closes one spectrogram of the qube and the spectrum table under it.
void close_spectrogram(Qstate* q, WINDOW spectrogram);

// A move of the control centre to the view `view_as_image` names.  The
// view, the cursor, the counts and the band bar change only with a move
// that is made: one refused (at the qube's edge, or because its view
// cannot be opened) leaves all of them as they were, the view shown still
// the control centre's, so the next move starts from it and is refused
// again for its own reason.  A failure is said in `words`, unless the move
// under it was refused already in a box that gives the reason, which a
// second, generic box would only bury.
int page(WINDOW dlg, short axis, int direction, short view_as_image, short spectrum_to_image, const char* words)
{
    Qstate* q = state_of(dlg);
    if (!q)
        return 0;
    const short view_before = q->view_as_image;
    q->view_as_image = view_as_image;
    const QlStepMark step;
    const Paged paged = page_view(q, axis, direction, dlg, spectrum_to_image);
    // The move may have closed the control centre.
    if ((q = state_of(dlg)) != nullptr) {
        if (paged != Paged::moved)
            q->view_as_image = view_before;
        // The bar stands at the band shown, wherever the move asked for.
        if (axis == 2)
            set_band_bar(dlg, q, q->band);
    }
    if (paged == Paged::failed)
        step.refuse("%s", words);
    return paged != Paged::failed;
}

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, kRedText, {12, 10, 30, 70}, "Sample", 0},
    {WC_PUSHBUTTON, kSampleBack, {8, 76, 32, 106}, "<", 0},
    {WC_TEXT, kSampleText, {12, 112, 30, 222}, "", 0},
    {WC_PUSHBUTTON, kSampleFwd, {8, 226, 32, 256}, ">", 0},
    {WC_EDIT, kGoSampleField, {8, 266, 32, 326}, "", 0},
    {WC_PUSHBUTTON, kGoSample, {8, 332, 32, 392}, "Go To", 0},
    {WC_TEXT, kGreenText, {44, 10, 62, 70}, "Line", 0},
    {WC_PUSHBUTTON, kLineBack, {40, 76, 64, 106}, "<", 0},
    {WC_TEXT, kLineText, {44, 112, 62, 222}, "", 0},
    {WC_PUSHBUTTON, kLineFwd, {40, 226, 64, 256}, ">", 0},
    {WC_EDIT, kGoLineField, {40, 266, 64, 326}, "", 0},
    {WC_PUSHBUTTON, kGoLine, {40, 332, 64, 392}, "Go To", 0},
    {WC_TEXT, kBlueText, {76, 10, 94, 70}, "Band", 0},
    {WC_PUSHBUTTON, kBandBack, {72, 76, 96, 106}, "<", 0},
    {WC_TEXT, kBandText, {76, 112, 94, 222}, "", 0},
    {WC_PUSHBUTTON, kBandFwd, {72, 226, 96, 256}, ">", 0},
    {WC_EDIT, kGoBandField, {72, 266, 96, 326}, "", 0},
    {WC_PUSHBUTTON, kGoBand, {72, 332, 96, 392}, "Go To", 0},
    {WC_HSCROLL, kBandBar, {106, 10, 124, 392}, nullptr, 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_QUBE, WD_MODELESS, {60, 60, 196, 462}, "QUBE Control Center", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

Qstate* state_of(WINDOW dlg) { return reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg)); }

// The qube state of each product bundle that has one, until the bundle goes.
std::map<const Genstate*, Qstate*>& qubes()
{
    static std::map<const Genstate*, Qstate*> q;
    return q;
}

// Run when the last window of the qube lets the product's bundle go; the
// bundle itself is freed after this.
void finish_qube(Genstate* product)
{
    auto it = qubes().find(product);
    if (it == qubes().end())
        return;
    Qstate* q = it->second;
    qubes().erase(it);
    q->genstate = nullptr;
    qube_state_free(q);
}

// A window of the qube closed when it is still open (see qube_window_open).
void destroy_open(const Qstate* q, WINDOW w)
{
    if (qube_window_open(q, w))
        xvt_vobj_destroy(w);
}

// A window that closes with another (a table's paging dialog): a handle the
// toolkit no longer knows, or one whose close is under way, is passed over
// by the toolkit itself.
void destroy_handle(WINDOW w)
{
    if (w != NULL_WIN)
        xvt_vobj_destroy(w);
}

void set_band_bar(WINDOW dlg, Qstate* q, int pos)
{
    q->band_bar_pos = pos;
    if (WINDOW bar = xvt_win_get_ctl(dlg, kBandBar))
        xvt_sbar_set_pos(bar, HVSCROLL, pos);
}

// The window the last move replaced goes once the move is complete.  The
// move may have closed the control centre (see qube_state_of_dialog): its
// state is taken afresh, and nothing is left to do when it is gone.
void drop_old_window(WINDOW dlg)
{
    Qstate* q = state_of(dlg);
    if (!q)
        return;
    const WINDOW old = q->old_win;
    q->old_win = NULL_WIN;
    destroy_open(q, old);
}

void set_colour(WINDOW dlg, int id, COLOR colour)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN)
        return;
    XVT_COLOR_COMPONENT list[] = {{XVT_COLOR_FOREGROUND, colour}, {XVT_COLOR_NULL, 0}};
    xvt_ctl_set_colors(c, list, XVT_COLOR_ACTION_SET);
}

void dlg_qube_create(WINDOW xdWindow)
{
    set_colour(xdWindow, kRedText, COLOR(0x01000000 | 0xFF0000));
    set_colour(xdWindow, kGreenText, COLOR(0x00C800));
    set_colour(xdWindow, kBlueText, COLOR(0x0000C8));
    Qstate* q = state_of(xdWindow);
    WINDOW bar = xvt_win_get_ctl(xdWindow, kBandBar);
    if (!q || bar == NULL_WIN)
        return;
    q->band_bar_last = int(q->last_band);
    q->band_bar_pos = 1;
    xvt_sbar_set_range(bar, HVSCROLL, 1, int(q->last_band) + 1);
    xvt_sbar_set_proportion(bar, HVSCROLL, 1);
    xvt_sbar_set_pos(bar, HVSCROLL, 1);
    // Its views close on their own timers; the centre, and with it the
    // spectrum and back-plane windows, goes with them.
    ql_close_with_timed_show(xdWindow);
}

// A sample or line button: the first press in the band view shows the
// spectrum of the current pixel; later presses move.
void sample_or_line_step(WINDOW dlg, short axis, int step)
{
    Qstate* q = state_of(dlg);
    if (!q)
        return;
    if (q->view_as_image)
        page(dlg, axis, 0, 0, -1, "Qube paging failure");
    else
        page(dlg, axis, step, 0, 0, "Qube paging failure");
    drop_old_window(dlg);
}

// A band button: the first press in the spectrum view shows the band image
// of the current band; later presses move.
void band_step(WINDOW dlg, int step)
{
    Qstate* q = state_of(dlg);
    if (!q)
        return;
    ql_restore_profile();
    if (!q->view_as_image)
        page(dlg, 2, 0, 1, 1, "Qube paging failure");
    else
        page(dlg, 2, step, 1, 0, "Qube paging failure");
    drop_old_window(dlg);
}

// The number typed into a Go To field; text that is not a number reads 0.
bool go_to_value(WINDOW dlg, int field, int* n)
{
    WINDOW c = xvt_win_get_ctl(dlg, field);
    if (c == NULL_WIN) {
        xvt_dm_post_error("Couldn't find Go To control");
        return false;
    }
    char text[7] = {};
    if (!xvt_vobj_get_title(c, text, int(sizeof text))) {
        xvt_dm_post_error("Couldn't find page number in Go To control");
        return false;
    }
    *n = int(std::strtol(text, nullptr, 10));
    return true;
}

int go_to(WINDOW dlg, short axis, int field)
{
    Qstate* q = state_of(dlg);
    int n = 0;
    if (!q || !go_to_value(dlg, field, &n))
        return 0;
    const int position = axis == 0 ? q->sample : axis == 1 ? q->line : q->band;
    if (axis == 2)
        ql_restore_profile();
    page(dlg, axis, n - position, axis == 2 ? 1 : 0, 0, "Error:  Couldn't turn page in QUBE");
    drop_old_window(dlg);
    return 1;
}

void band_scroll(WINDOW dlg, SCROLL_CONTROL what, int thumb)
{
    Qstate* q = state_of(dlg);
    if (!q)
        return;
    const int bands = q->band_bar_last;
    const int quantum = bands + 5 <= 9 ? 1 : (bands + 5) / 10;
    int pos = q->band_bar_pos;
    bool moved = true;
    switch (what) {
    case SC_LINE_UP: pos = pos > 1 ? pos - 1 : pos; break;
    case SC_LINE_DOWN: pos = pos < bands ? pos + 1 : pos; break;
    case SC_PAGE_UP: pos = pos - quantum >= 1 ? pos - quantum : 1; break;
    case SC_PAGE_DOWN: pos = pos + quantum <= bands ? pos + quantum : bands; break;
    case SC_THUMBTRACK: pos = thumb; break;
    default: moved = false; break;
    }
    if (pos < 1)
        pos = 1;
    if (pos > bands)
        pos = bands;
    if (moved)
        set_band_bar(dlg, q, pos);
    RedoImageFromQube(dlg, q, pos);
    drop_old_window(dlg);
}

void set_enabled(WINDOW dlg, int id, bool on)
{
    if (WINDOW c = xvt_win_get_ctl(dlg, id))
        xvt_vobj_set_enabled(c, on ? TRUE : FALSE);
}

}  // namespace

// ---------------------------------------------------------------------------

void ql_register_dlg_117(void) { xvt_res_register_window(&kDialog); }

long DLG_QUBE_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE: dlg_qube_create(xdWindow); break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        dlg_qube_destroy(xdWindow);
        break;
    case E_CLOSE:
    case E_TIMER:  // a timed show's close
        if (Qstate* q = state_of(xdWindow); q && q->moving)
            q->close_when_done = kCloseAsked;
        else
            dlg_qube_close(xdWindow);
        break;
    case E_CONTROL: {
        // A move shows its failures in message boxes, whose loops go on
        // delivering this dialog's events: the focus leaving a Go To field,
        // a held scroll arrow repeating.  Such an event starts no move of
        // its own while one is under way, and the control centre closes
        // only once that move is done: neither its state nor the control
        // whose press started the move may go from under them.
        Qstate* q = state_of(xdWindow);
        if (q && q->moving) {
            if (q->existing_win == NULL_WIN && !q->close_when_done)
                q->close_when_done = kCloseNoView;
            break;
        }
        if (dlg_qube_control(xdWindow) != 1)
            break;
        q = state_of(xdWindow);
        q->moving = 1;
        switch (xdEvent->v.ctl.id) {
        case kSampleBack: dlg_qube_sample_back(xdWindow); break;
        case kSampleFwd: dlg_qube_sample_fwd(xdWindow); break;
        case kLineBack: dlg_qube_line_back(xdWindow); break;
        case kLineFwd: dlg_qube_line_fwd(xdWindow); break;
        case kBandBack: dlg_qube_band_back(xdWindow); break;
        case kBandFwd: dlg_qube_band_fwd(xdWindow); break;
        case kGoSample: dlg_qube_goto_sample(xdWindow); break;
        case kGoLine: dlg_qube_goto_line(xdWindow); break;
        case kGoBand: dlg_qube_goto_band(xdWindow); break;
        case kBandBar:
            band_scroll(xdWindow, xdEvent->v.ctl.ci.v.scroll.what, xdEvent->v.ctl.ci.v.scroll.pos);
            break;
        default: break;
        }
        if ((q = state_of(xdWindow)) != nullptr) {
            const short close = q->close_when_done;
            q->close_when_done = 0;
            if (close == kCloseAsked)
                dlg_qube_close(xdWindow);
            else if (close == kCloseNoView && q->existing_win == NULL_WIN)
                dlg_qube_control(xdWindow);  // closes it, telling why
            else
                q->moving = 0;
        }
        break;
    }
    default: break;
    }
    return 0;
}

int dlg_qube_destroy(WINDOW xdWindow)
{
    Qstate* q = state_of(xdWindow);
    if (!q) {
        xvt_dm_post_error("Destroying QUBE Control Center -- no valid state found");
        ql_window_let_go(xdWindow);
        return 0;
    }
    xvt_vobj_set_data(xdWindow, 0);
    if (q->centre == xdWindow)
        q->centre = NULL_WIN;
    if (qube_window_open(q, q->existing_win))
        xvt_menu_set_item_enabled(q->existing_win, 1054, FALSE);
    // The spectrogram with the spectrum table under it, hidden when it
    // floats over a band image: nothing of the qube outlives its centre.
    // A table still being made is left to its opener, which closes it when
    // it finds the centre gone.  The spectrum data and back-plane windows
    // close with the centre.
    if (q->opening_view)
        destroy_open(q, q->spectrogram_win);
    else
        close_spec_window(q);
    // Last: the state stays whole for every window still holding the
    // product's bundle, and goes with the last of them.
    ql_window_let_go(xdWindow);
    return 1;
}

void dlg_qube_close(WINDOW xdWindow)
{
    Qstate* q = state_of(xdWindow);
    if (q && qube_window_open(q, q->existing_win))
        xvt_menu_set_item_enabled(q->existing_win, 1054, FALSE);
    xvt_vobj_destroy(xdWindow);
}

long dlg_qube_control(WINDOW xdWindow)
{
    // A view the user closed still names where the cursor is: the next move
    // opens a new view from there.  No view at all (a failed opening) ends
    // the control centre.
    Qstate* q = state_of(xdWindow);
    if (q && q->existing_win != NULL_WIN)
        return 1;
    // The warning's box delivers this dialog's events too (the focus
    // leaving a Go To field): they find the close under way.
    if (q)
        q->moving = 1;
    xvt_dm_post_warning("No QUBE window present.  Closing Qube Control Center.");
    xvt_vobj_destroy(xdWindow);
    return 0;
}

void dlg_qube_sample_back(WINDOW xdWindow) { sample_or_line_step(xdWindow, 0, -1); }
void dlg_qube_sample_fwd(WINDOW xdWindow) { sample_or_line_step(xdWindow, 0, 1); }
void dlg_qube_line_back(WINDOW xdWindow) { sample_or_line_step(xdWindow, 1, -1); }
void dlg_qube_line_fwd(WINDOW xdWindow) { sample_or_line_step(xdWindow, 1, 1); }
void dlg_qube_band_back(WINDOW xdWindow) { band_step(xdWindow, -1); }
void dlg_qube_band_fwd(WINDOW xdWindow) { band_step(xdWindow, 1); }
int dlg_qube_goto_sample(WINDOW xdWindow) { return go_to(xdWindow, 0, kGoSampleField); }
int dlg_qube_goto_line(WINDOW xdWindow) { return go_to(xdWindow, 1, kGoLineField); }
int dlg_qube_goto_band(WINDOW xdWindow) { return go_to(xdWindow, 2, kGoBandField); }

int RedoImageFromQube(WINDOW Window, Qstate* qube_state, int bbpos)
{
    if (!qube_state || qube_state_of_dialog(Window) != qube_state)
        return 1;
    ql_restore_profile();
    if (!page(Window, 2, bbpos - qube_state->band, 1, 0, "Error:  Couldn't turn page in QUBE"))
        return 1;
    return 0;
}

void close_spec_window(Qstate* q)
{
    if (q)
        close_spectrogram(q, q->spectrogram_win);
}

namespace {

void close_spectrogram(Qstate* q, WINDOW spectrogram)
{
    if (!q || !qube_window_open(q, spectrogram))
        return;
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(spectrogram));
    if (!g) {
        xvt_dm_post_error("Problem getting data from the spectrogram window");
        return;
    }
    const WINDOW table = g->tstate ? g->tstate->underlying_win : NULL_WIN;
    if (qube_window_open(q, table)) {
        Genstate* tg = reinterpret_cast<Genstate*>(xvt_vobj_get_data(table));
        if (tg && tg->tstate)
            destroy_handle(tg->tstate->paging_dialog);
        if (q->floating_table) {
            q->floating_table = 0;
            q->existing_win = q->curr_image_win;
        }
        xvt_vobj_destroy(table);
    }
    destroy_open(q, spectrogram);
    if (q->spectrogram_win == spectrogram)
        q->spectrogram_win = NULL_WIN;
}

}  // namespace

int qube_pager(Qstate* q, short axis, int direction, WINDOW parent_win, short spectrum_to_image)
{
    return page_view(q, axis, direction, parent_win, spectrum_to_image) != Paged::failed ? 1 : 0;
}

namespace {

// The move itself.  Nothing of the qube changes until its new view is
// open: the view shown, the spectrum over it and the cursor stay as they
// were when the view cannot be opened, and only then do they give way.
Paged page_view(Qstate* q, short axis, int direction, WINDOW parent_win, short spectrum_to_image)
{
    if (!q || axis < 0 || axis > 2)
        return Paged::failed;
    // A move past the qube's edge is refused before anything closes, so the
    // view shown stays and the next move starts from it.
    const long size = axis == 0 ? q->last_sample : axis == 1 ? q->last_line : q->last_band;
    int* position = axis == 0 ? &q->sample : axis == 1 ? &q->line : &q->band;
    const long target = long(*position) + direction;
    if (target < 1) {
        xvt_dm_post_warning("Found beginning of qube; can't go back");
        return Paged::stayed;
    }
    if (target > size) {
        xvt_dm_post_warning("Found end of qube; can't go forward");
        return Paged::stayed;
    }
    if (q->existing_win == NULL_WIN) {
        xvt_dm_post_warning("Unable to find existing window");
        return Paged::failed;
    }
    // The view the move replaces: the band image under a floating spectrum,
    // else the view shown.  A view the user closed leaves nothing to
    // replace: the move opens the new view from where the cursor is.
    const WINDOW replaced = q->floating_table ? q->curr_image_win : q->existing_win;
    const bool view_gone = !qube_window_open(q, replaced);
    short sample_bits = q->sample_bits;
    if (spectrum_to_image == -1) {
        Genstate* rg = view_gone ? nullptr : reinterpret_cast<Genstate*>(xvt_vobj_get_data(replaced));
        long bits = 0;
        if (!rg || !rg->lstate || KyKwdValuetoLong("SAMPLE_BITS", rg->lstate->op, &bits) != 0) {
            xvt_dm_post_error("Couldn't get SAMPLE_BITS keyword");
            return Paged::failed;
        }
        sample_bits = short(bits);
    } else if (spectrum_to_image == 1) {
        ql_restore_profile();
    }
    if (qube_state_of_dialog(parent_win) != q) {
        xvt_dm_post_error("Unable to find window");
        return Paged::failed;
    }
    const short band_view = axis == 2 ? 1 : 0;
    const int was = *position;
    const WINDOW spectrogram = q->spectrogram_win;
    *position = int(target);
    q->replacing = view_gone ? NULL_WIN : replaced;
    const QlStepMark step;
    const WINDOW opened =
        open_qube(q->genstate, q->sample, q->line, q->band, 1, band_view, sample_bits, nullptr, parent_win, 0);
    if (state_of(parent_win) != q)
        return Paged::failed;  // the control centre went while the view opened
    q->replacing = NULL_WIN;
    if (!qube_window_open(q, opened)) {
        *position = was;
        step.refuse("Couldn't open qube for paging");
        return Paged::failed;
    }
    q->sample_bits = sample_bits;
    if (band_view)
        q->first_image_open = 1;
    // The spectrum shown goes with the view it floated over or stood for
    // (a new spectrum's spectrogram has taken the old one with it already).
    close_spectrogram(q, spectrogram);
    q->existing_win = opened;
    if (!qube_show_cursor(parent_win, q) && state_of(parent_win) != q)
        return Paged::moved;
    // The counts of the axes the new view moves along are live.
    for (int id : {kSampleText, kLineText, kBandText})
        set_enabled(parent_win, id, (id == kBandText) == (band_view != 0));
    // The view replaced goes once the move is complete, unless it went with
    // the spectrum.
    q->old_win = NULL_WIN;
    if (view_gone || !qube_window_open(q, replaced))
        return Paged::moved;
    if (Genstate* rg = reinterpret_cast<Genstate*>(xvt_vobj_get_data(replaced)); rg && rg->tstate) {
        rg->tstate->keep_side_data = 0;
        destroy_handle(rg->tstate->paging_dialog);
    }
    q->old_win = replaced;
    return Paged::moved;
}

}  // namespace

void qube_view_place(const Genstate* view, WIN_DEF* def, bool band_image)
{
    if (!view || !view->tstate || !view->tstate->is_from_qube || !def)
        return;
    const Qstate* q = qube_state_of_dialog(view->tstate->second_paging_dialog);
    if (!q || !qube_window_open(q, q->replacing))
        return;
    std::vector<WINDOW> leaving{q->replacing};
    if (qube_window_open(q, q->spectrogram_win)) {
        leaving.push_back(q->spectrogram_win);
        const Genstate* sg = reinterpret_cast<Genstate*>(xvt_vobj_get_data(q->spectrogram_win));
        if (sg && sg->tstate && qube_window_open(q, sg->tstate->underlying_win))
            leaving.push_back(sg->tstate->underlying_win);
    }
    xvt_win_def_replaces(def, leaving.data(), int(leaving.size()));
    // A move replaces the picture, not the window's place.
    RCT at{};
    if ((q->replacing == q->curr_image_win) == band_image && xvt_vobj_get_outer_rect(q->replacing, &at))
        xvt_win_def_place_outer(def, at.left, at.top);
}

int qube_show_cursor(WINDOW dlg, const Qstate* q)
{
    if (!q)
        return 0;
    char text[64];
    const struct {
        int id;
        long at, of;
    } counts[] = {{kSampleText, q->sample, q->last_sample},
                  {kLineText, q->line, q->last_line},
                  {kBandText, q->band, q->last_band}};
    for (const auto& c : counts) {
        WINDOW t = xvt_win_get_ctl(dlg, c.id);
        if (t == NULL_WIN) {
            xvt_dm_post_error("Couldn't get static text window");
            return 0;
        }
        std::snprintf(text, sizeof text, "%ld of %ld", c.at, c.of);
        xvt_vobj_set_title(t, text);
    }
    // A step button is live while there is room to step that way.
    const bool buttons[6] = {q->sample > 1, q->sample < q->last_sample, q->line > 1,
                             q->line < q->last_line, q->band > 1,   q->band < q->last_band};
    for (int id = kSampleBack; id <= kBandFwd; ++id) {
        // A button turned off can move the focus to a Go To field, whose
        // event may close the control centre: then there is nothing to set.
        if (qube_state_of_dialog(dlg) != q)
            return 0;
        if (xvt_win_get_ctl(dlg, id) == NULL_WIN) {
            xvt_dm_post_error("Couldn't get control window");
            return 0;
        }
        set_enabled(dlg, id, buttons[id - kSampleBack]);
    }
    return 1;
}

void menu2_qube_control(WINDOW xdWindow)
{
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow));
    if (!g || !g->tstate)
        return;
    const WINDOW dlg = g->tstate->second_paging_dialog;
    Qstate* q = qube_state_of_dialog(dlg);
    if (!q)
        return;
    q->is_visible = q->is_visible ? 0 : 1;
    xvt_vobj_set_visible(dlg, q->is_visible ? TRUE : FALSE);
}

Qstate* qube_state_of_window(WINDOW w)
{
    if (w == NULL_WIN)
        return nullptr;
    for (const auto& [product, q] : qubes())
        if (ql_window_holds(w, product))
            return q;
    return nullptr;
}

bool qube_window_open(const Qstate* q, WINDOW w)
{
    return q && q->genstate && w != NULL_WIN && ql_window_holds(w, q->genstate);
}

void qube_window_holds(const Qstate* q, WINDOW w, bool with_centre)
{
    if (!q || !q->genstate || q->centre == NULL_WIN || w == NULL_WIN)
        return;
    ql_bundle_hold(q->genstate, w);
    if (with_centre)
        ql_window_closes_with(w, q->centre);
}

void qube_state_adopt(Qstate* q, WINDOW dlg)
{
    qubes()[q->genstate] = q;
    q->centre = dlg;
    ql_bundle_hold(q->genstate, dlg);
    ql_bundle_on_last_release(q->genstate, finish_qube);
}

bool qube_centre_open(WINDOW dlg) { return qube_state_of_dialog(dlg) != nullptr; }

Qstate* qube_state_of_dialog(WINDOW dlg)
{
    Qstate* q = qube_state_of_window(dlg);
    return q && q->centre == dlg ? q : nullptr;
}

Qstate* qube_state_of_view(WINDOW view)
{
    Qstate* q = qube_state_of_window(view);
    return q && q->centre != NULL_WIN ? q : nullptr;
}
