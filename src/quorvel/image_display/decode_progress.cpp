// decode_progress.cpp - the progress window of a long JPEG 2000 decode.
//
// A decode runs in a child process; the glue asks this hook between looks
// at the child whether to go on.  Past about a second the hook shows a
// window with the file's name, the time so far and Cancel, which stops
// the child (the glue then removes whatever it had written).  While the
// window is up it alone takes the user's input: the window whose image is
// being decoded waits in its handler and must not be closed under it.
#include <cstdio>
#include <iterator>
#include <string>

#include "image_display.h"
#include "jp2_decoder.h"
#include "resources.h"

namespace {

constexpr long kShowAfterMs = 1000;
constexpr int kCancelId = 1;
constexpr int kTextId = 2;

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, kTextId, {16, 16, 56, 404}, "", 0},
    {WC_PUSHBUTTON, kCancelId, {68, 170, 96, 250}, "Cancel", CTL_FLAG_DEFAULT},
};

const XVT_RES_WIN kProgress = {
    QL_DLG_DECODE_PROGRESS, WD_MODELESS, {200, 200, 310, 620}, "Decoding", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

WINDOW g_window = NULL_WIN;
bool g_cancelled = false;
long g_shown_seconds = -1;  // the time the window's text gives

// Cancel or the close button: the user stops the decode; the open it
// belongs to then ends without a word (ql_jp2_stopped).
void cancel() { g_cancelled = true; }

}  // namespace

bool ql_jp2_stopped(QlStepMark& step)
{
    if (jp2_decode_was_cancelled())
        ql_user_stopped();
    return step.stopped();
}

namespace {

long DLG_DECODE_PROGRESS_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CONTROL:
        if (xdEvent->v.ctl.id == kCancelId)
            cancel();
        break;
    case E_CLOSE:
        cancel();
        break;
    case E_DESTROY:
        if (g_window == xdWindow)
            g_window = NULL_WIN;
        break;
    default:
        break;
    }
    return 0;
}

std::string base_name(const char* path)
{
    const std::string p = path ? path : "";
    const size_t cut = p.find_last_of('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

}  // namespace

void ql_register_dlg_decode_progress(void) { xvt_res_register_window(&kProgress); }

bool ql_decode_progress(long elapsed_ms, const char* jp2_file)
{
    if (elapsed_ms < 0) {
        // The decode is over, however it ended.
        if (g_window != NULL_WIN)
            xvt_vobj_destroy(g_window);
        g_window = NULL_WIN;
        g_cancelled = false;
        return true;
    }
    if (elapsed_ms < kShowAfterMs) {
        // A short decode waits as any other step of an open does: nothing
        // else runs under the handler that waits for it.
        if (g_window == NULL_WIN)
            g_cancelled = false;
        return !g_cancelled;
    }
    if (g_window == NULL_WIN && !g_cancelled) {
        g_window = xvt_dlg_create_res(WD_MODELESS, QL_DLG_DECODE_PROGRESS, -1, DLG_DECODE_PROGRESS_eh, 0);
        g_shown_seconds = -1;
    }
    // The text changes once a second, not at every look at the decode.
    if (g_window != NULL_WIN && elapsed_ms / 1000 != g_shown_seconds) {
        g_shown_seconds = elapsed_ms / 1000;
        char text[600];
        std::snprintf(text, sizeof text, "Decoding %s (%ld s so far)", base_name(jp2_file).c_str(),
                      elapsed_ms / 1000);
        xvt_vobj_set_title(xvt_win_get_ctl(g_window, kTextId), text);
    }
    xvt_app_process_pending_events(g_window);
    return !g_cancelled;
}

WINDOW ql_decode_progress_window(void) { return g_window; }
