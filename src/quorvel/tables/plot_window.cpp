// plot_window.cpp - the plot window 144: one column of a table against
// another as a polyline in a framed plot, with the two column names and the
// minimum and maximum of each axis.  Drawn from its plot state on every
// update; nothing is read again once the window is open.
//
// The window's data is the plot state, which the window frees when it goes.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "table_plot.h"
#include "tables.h"

namespace {

constexpr int kClose = 1;

const XVT_RES_CTL kControls[] = {
    {WC_PUSHBUTTON, kClose, {296, 460, 322, 550}, "Close", 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_PLOT, W_DOC, {80, 80, 420, 660}, "Quorvel - Plot", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

Pstate* pstate_of(WINDOW w) { return reinterpret_cast<Pstate*>(xvt_vobj_get_data(w)); }

}  // namespace

void ql_register_win_144(void) { xvt_res_register_window(&kWindow); }

void build_plot(WINDOW xdWindow)
{
    xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
    const Pstate* p = pstate_of(xdWindow);
    if (!p)
        return;
    RCT client{};
    xvt_vobj_get_client_rect(xdWindow, &client);
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_font_set_size(font, 9);
    xvt_dwin_set_font(xdWindow, font);

    // The Y axis's range texts stand in the margin left of the frame.  A
    // range text can be 29 characters long: one too wide for the margin
    // even in the smallest size moves the plot right, as far as it needs.
    int margin = kPlotFrameLeft - 4;
    for (const char* text : {p->y_min, p->y_max})
        margin = std::max(margin, ql_label_width(xdWindow, font, QL_LABEL_SMALLEST_POINTS, text));
    const int shift = margin - (kPlotFrameLeft - 4);
    const int h = client.left + shift + kPlotFrameLeft, v = client.top + kPlotFrameTop;

    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cbrush(xdWindow, &hollow);
    CPEN pen{1, PAT_SOLID, P_SOLID, COLOR_BLACK};
    xvt_dwin_set_cpen(xdWindow, &pen);
    RCT frame;
    xvt_rect_set(&frame, short(h), short(v), short(h + kPlotFrameWidth + 1), short(v + kPlotFrameHeight + 1));
    xvt_dwin_draw_rect(xdWindow, &frame);

    // The X axis's minimum under the frame's left half; its maximum at
    // h + 300 when it fits there, else ending at the window's edge, past the
    // minimum.
    const int right = client.right - 2;
    const int x_min_end = ql_draw_label(xdWindow, font, h, h + kPlotFrameWidth / 2 - 4, v + 215, QL_LABEL_LEFT, p->x_min);
    if (h + 300 + ql_label_width(xdWindow, font, xvt_font_get_size(font), p->x_max) <= right)
        ql_draw_label(xdWindow, font, h + 300, right, v + 215, QL_LABEL_LEFT, p->x_max);
    else
        ql_draw_label(xdWindow, font, std::max(x_min_end + 8, h + kPlotFrameWidth / 2 + 4), right, v + 215,
                      QL_LABEL_RIGHT, p->x_max);
    ql_draw_label(xdWindow, font, h, right, v + 230, QL_LABEL_LEFT, p->x_axis);
    ql_draw_label(xdWindow, font, client.left, h - 4, v + 200, QL_LABEL_LEFT, p->y_min);
    ql_draw_label(xdWindow, font, client.left, h - 4, v + 10, QL_LABEL_LEFT, p->y_max);
    ql_draw_label(xdWindow, font, client.left, right, v - 15, QL_LABEL_LEFT, p->y_axis);
    // Below the X axis's name, a line each, left of the Close button: how
    // many values each axis left out.
    const int line = ql_label_height(font);
    int below = v + 230 + line;
    int notes_right = right;
    for (const XVT_RES_CTL& c : kControls)
        notes_right = std::min(notes_right, client.left + c.rct.left - 6);
    for (const std::string& text : {plot_left_out_text(p, true), plot_left_out_text(p, false), plot_shift_text(p)})
        if (!text.empty()) {
            ql_draw_label(xdWindow, font, client.left + 10, notes_right, below, QL_LABEL_LEFT, text.c_str());
            below += line;
        }
    xvt_font_destroy(font);

    // The line runs from point to point; it begins at the first row's point
    // and breaks where rows were left out.  A point with no neighbour on
    // its line (between left-out rows, or the only row) is drawn as a small
    // cross, so that no plotted value goes unseen.
    const std::vector<plot_point> points = plot_points(p, client.left + shift, client.top);
    for (size_t i = 0; i < points.size(); ++i) {
        const PNT at{short(points[i].v), short(points[i].h)};
        if (!points[i].starts_line) {
            xvt_dwin_draw_line(xdWindow, at);
            continue;
        }
        if (i + 1 == points.size() || points[i + 1].starts_line) {
            constexpr short kArm = 2;
            xvt_dwin_move_to(xdWindow, PNT{at.v, short(at.h - kArm)});
            xvt_dwin_draw_line(xdWindow, PNT{at.v, short(at.h + kArm)});
            xvt_dwin_move_to(xdWindow, PNT{short(at.v - kArm), at.h});
            xvt_dwin_draw_line(xdWindow, PNT{short(at.v + kArm), at.h});
        }
        xvt_dwin_move_to(xdWindow, at);
    }
}

long WIN_144_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_UPDATE: build_plot(xdWindow); break;
    case E_CONTROL:
        if (xdEvent->v.ctl.id == kClose)
            xvt_vobj_destroy(xdWindow);
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        plot_state_free(pstate_of(xdWindow));
        xvt_vobj_set_data(xdWindow, 0);
        break;
    default: break;
    }
    return 0;
}

WINDOW open_plot_window(Pstate* p)
{
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_PLOT);
    if (!def) {
        xvt_dm_post_error("Open plot win - unable to find window definition");
        return NULL_WIN;
    }
    // Rows that do not lie where the label puts them are plotted as the label
    // says, after telling the user, as the table display does.
    const std::string shifted = plot_size_warning(p);
    KY_OBJECT x = nullptr, y = nullptr;
    bool ready = read_the_data(p, &x, &y) != 0;
    if (ready) {
        // One value per row of the range; the rows are known to lie in the
        // table now, so a mistyped last row cannot ask for a huge array.
        const size_t count = size_t(p->end_row_num - p->start_row_num + 1);
        std::free(p->x_data);
        std::free(p->y_data);
        p->x_data = static_cast<double*>(std::calloc(count, sizeof(double)));
        p->y_data = static_cast<double*>(std::calloc(count, sizeof(double)));
        if (!p->x_data) {
            xvt_dm_post_error("Plot table couldn't allocate memory for x data array");
            ready = false;
        } else if (!p->y_data) {
            xvt_dm_post_error("Plot table couldn't allocate memory for y data array");
            ready = false;
        }
    }
    ready = ready && scale_data(p, x, y, p->x_data, p->y_data) == 0;
    KyDeleteObject(x);
    KyDeleteObject(y);
    WINDOW w = NULL_WIN;
    if (ready && !shifted.empty())
        xvt_dm_post_warning("%s", shifted.c_str());
    if (ready) {
        w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1L, WIN_144_eh,
                               reinterpret_cast<long>(p));
        if (w == NULL_WIN)
            xvt_dm_post_error("Open Image - unable to create window");
        else
            xvt_vobj_set_title(w, ql_title("Quorvel - Plot - ", p->file_id).c_str());
    }
    xvt_res_free_win_def(def);
    return w;
}
