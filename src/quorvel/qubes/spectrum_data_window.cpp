// spectrum_data_window.cpp - the spectrum data window 125: beside a qube's
// spectrogram, the pixel and band under the qube's cursor, the core value
// there (or the name of the special value it equals) and the band's
// wavelength.  Its five lines are the titles of five static texts.
#include <iterator>
#include <string>

#include "qube_spectrum.h"
#include "spectrum_windows.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 1, {8, 10, 28, 338}, "Sample:", 0},  {WC_TEXT, 2, {36, 10, 56, 338}, "Line:", 0},
    {WC_TEXT, 3, {64, 10, 84, 338}, "Band:", 0},   {WC_TEXT, 4, {92, 10, 112, 338}, "Data Value:", 0},
    {WC_TEXT, 5, {120, 10, 140, 338}, "Wavelength:", 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_SECONDARY_DATA, W_DOC, {100, 500, 256, 848}, "Spectrum Data", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

std::string printf_text(const char* fmt, long a, const char* b = "")
{
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

void ql_register_win_125(void) { xvt_res_register_window(&kWindow); }

int open_secondary_window(WINDOW Window, WIN_DEF* win_def_spec)
{
    // The spectrum table being made (a table whose destroy has run has no
    // data left) and its open control centre.
    Genstate* g = Window != NULL_WIN ? reinterpret_cast<Genstate*>(xvt_vobj_get_data(Window)) : nullptr;
    if (!g || !g->tstate || !g->tstate->is_from_qube)
        return 0;
    Qstate* q = spectrum_qstate_of(g);
    if (!q)
        return 0;
    // The pair beside the spectrogram shows one pixel: an earlier one goes.
    if (qube_window_open(q, q->sec_win))
        xvt_vobj_destroy(q->sec_win);
    q->sec_win = NULL_WIN;
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_SECONDARY_DATA);
    if (!def) {
        xvt_dm_post_error("Unable to find window definition for backplane window");
        return 0;
    }
    def->units = 0;
    def->rct.top = win_def_spec->rct.top;
    def->rct.bottom = short(def->rct.top + 156);
    def->rct.left = short(win_def_spec->rct.right + 5);
    def->rct.right = short(def->rct.left + 348);
    spectrum_view_keep_clear(q, def, true);
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    WINDOW w = xvt_win_create_def(def, task, -1L, WIN_SECONDARY_DATA_eh, 0);
    xvt_res_free_win_def(def);
    if (w == NULL_WIN) {
        xvt_dm_post_error("Can't open secondary data window");
        return 0;
    }
    // It shows the qube's state, and closes with the control centre.
    qube_window_holds(q, w, true);
    if (q->genstate && q->genstate->lstate)
        xvt_vobj_set_title(w, ql_title("Spectrum Data - ", q->genstate->lstate->file_id).c_str());
    const int b = q->band;
    const Tstate* t = g->tstate;
    const bool have = t->spectrum_array && b >= 1 && b <= t->bands_in_qube;
    // A band the file ends before has no value, not the zero its slot holds.
    const bool past_end = have && b > t->bands_held;
    const std::string texts[5] = {
        printf_text("Sample: %ld", q->sample),
        printf_text("Line: %ld", q->line),
        printf_text("Band: %ld", b),
        past_end ? std::string("Data Value: ") + qs_past_end_text
        : have   ? qs_data_value_text(t->spectrum_array[b - 1],
                                      qube_special_marks(q->special_vals, q->core_item_type, q->core_item_bytes),
                                      q->core_unit)
                 : "Data Value: ",
        have && t->center_array ? [&] {
            char buf[200];
            std::snprintf(buf, sizeof buf, "Wavelength: %g %s", t->center_array[b - 1],
                          t->unit_string ? t->unit_string : "");
            return std::string(buf);
        }()
                                : std::string("Wavelength: "),
    };
    for (int id = 1; id <= 5; ++id) {
        WINDOW ctl = xvt_win_get_ctl(w, id);
        if (ctl == NULL_WIN) {
            xvt_dm_post_error("Couldn't find control on window");
            xvt_vobj_destroy(w);
            return 0;
        }
        xvt_vobj_set_title(ctl, texts[id - 1].c_str());
    }
    q->sec_win = w;
    spectrum_table_note_beside(Window, w);
    return 1;
}

long WIN_SECONDARY_DATA_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        ql_window_let_go(xdWindow);
        break;
    case E_UPDATE: xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR))); break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    default: break;
    }
    return 0;
}
