// plot_labels.cpp - labels of the plot windows, drawn whole in the room
// beside or under a plot.  A number of the histogram's count axis can run to
// ten digits and a table plot's range text to 29 characters: placed by a
// guessed width per character, the longer ones ran past the window's edge
// or into the plot.  Here each is measured in the font it is drawn in.
#include "ql_utils.h"

#include <algorithm>

namespace {

int text_width(WINDOW w, XVT_FNTID font, const char* text)
{
    xvt_dwin_set_font(w, font);
    return xvt_dwin_get_text_width(w, text, -1);
}

}  // namespace

int ql_draw_label(WINDOW w, XVT_FNTID font, int left, int right, int y, ql_label_align align, const char* text)
{
    if (!text)
        return left;
    const int room = right - left;
    XVT_FNTID drawn = xvt_font_copy(font);
    int width = text_width(w, drawn, text);
    for (long size = xvt_font_get_size(font) - 1; width > room && size >= QL_LABEL_SMALLEST_POINTS; --size) {
        xvt_font_set_size(drawn, size);
        width = text_width(w, drawn, text);
    }
    int x = left;
    if (width <= room)
        x = align == QL_LABEL_RIGHT ? right - width : align == QL_LABEL_CENTRE ? left + (room - width) / 2 : left;
    xvt_dwin_draw_text(w, x, y, text, -1);
    xvt_font_destroy(drawn);
    xvt_dwin_set_font(w, font);
    return x + width;
}

int ql_label_width(WINDOW w, XVT_FNTID font, long points, const char* text)
{
    XVT_FNTID sized = xvt_font_copy(font);
    xvt_font_set_size(sized, points);
    const int width = text ? text_width(w, sized, text) : 0;
    xvt_font_destroy(sized);
    xvt_dwin_set_font(w, font);
    return width;
}

int ql_label_height(XVT_FNTID font)
{
    int leading = 0, ascent = 0, descent = 0;
    xvt_font_get_metrics(font, &leading, &ascent, &descent);
    return ascent + descent;
}

int ql_label_centred_on(XVT_FNTID font, int row)
{
    int leading = 0, ascent = 0, descent = 0;
    xvt_font_get_metrics(font, &leading, &ascent, &descent);
    return row + (ascent - descent) / 2;
}

int ql_label_below(XVT_FNTID font, int top)
{
    int leading = 0, ascent = 0, descent = 0;
    xvt_font_get_metrics(font, &leading, &ascent, &descent);
    return top + ascent;
}
