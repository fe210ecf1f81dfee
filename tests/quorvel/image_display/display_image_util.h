// display_image_util.h - what the image display tests read back from an
// image window: its state bundle and the display values of its image.
#ifndef QUORVEL_TESTS_DISPLAY_IMAGE_UTIL_H
#define QUORVEL_TESTS_DISPLAY_IMAGE_UTIL_H

#include <vector>

#include "ql_utils.h"

inline Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The display image's values, rows top first.
inline std::vector<int> display_pixels(WINDOW w)
{
    std::vector<int> out;
    XVT_IMAGE img = bundle_of(w)->istate->curr_image;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(img, &iw, &ih);
    for (short y = 0; y < ih; ++y)
        for (short x = 0; x < iw; ++x)
            out.push_back(xvt_image_get_scanline(img, y)[x]);
    return out;
}

#endif
