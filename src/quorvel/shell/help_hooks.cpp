// help_hooks.cpp - the help hooks.
//
// The help file is opened on the first help request (E_HELP, or a command of
// the Help menu, tags 32450-32462), not at start-up: it is looked for in the
// toolkit's default directory under the application's base name, and when
// it is not there the user is asked to find it.  Help associations made
// while the file is closed wait in a queue and are replayed once it opens.
#include <cstdio>
#include <cstring>
#include <vector>

#include "ql_utils.h"

XVT_HELP_INFO xd_help_info = nullptr;
long xd_list_size = 0;
long xd_next_slot = -1;

namespace {

std::vector<xd_HELP_ASSOC> xd_temp_assoc_list;  // xd_list_size slots

constexpr long kQueueGrowth = 50;
constexpr const char* kHelpPrompt = "Please Find and Open help file...";
constexpr const char* kInvalidHelp = "Invalid help file, please choose another.";

bool is_help_request(const EVENT* ev)
{
    return ev->type == E_HELP ||
           (ev->type == E_COMMAND && ev->v.cmd.tag >= M_HELP_FIRST && ev->v.cmd.tag <= M_HELP_LAST);
}

void forget_queue()
{
    xd_temp_assoc_list.clear();
    xd_list_size = 0;
}

// The help file is HTML, named after the base name with the format's
// extension.  The bare base name would also match the program itself when
// it runs from its own directory.
FILE_SPEC default_help_spec()
{
    FILE_SPEC fs{};
    xvt_fsys_get_default_dir(&fs.dir);
    std::snprintf(fs.name, sizeof fs.name, "%s.html", ql_base_appl_name);
    return fs;
}

}  // namespace

void xdInitHelp(void)
{
    xvt_vobj_set_attr(NULL_WIN, ATTR_HELP_HOOK, reinterpret_cast<long>(&xdHelpHook));
}

void xdOpenHelp(void)
{
    if (xd_help_info)
        return;
    FILE_SPEC fs = default_help_spec();
    xd_help_info = xvt_help_open_helpfile(&fs, 0);
    while (!xd_help_info) {
        FILE_SPEC pick{};
        xvt_fsys_get_default_dir(&pick.dir);
        const FL_STATUS answer = xvt_dm_post_file_open(&pick, kHelpPrompt);
        if (answer == FL_CANCEL)
            return;
        if (!xvt_fsys_get_file_attr(&pick, XVT_FILE_ATTR_READ)) {
            xvt_dm_post_error("Help file is unreadable, please choose another.");
        } else if (xvt_fsys_get_file_attr(&pick, XVT_FILE_ATTR_DIRECTORY)) {
            xvt_dm_post_error("%s", kInvalidHelp);
        } else if (answer == FL_OK) {
            xd_help_info = xvt_help_open_helpfile(&pick, 0);
            if (!xd_help_info)
                xvt_dm_post_note("%s", kInvalidHelp);
        }
    }
}

short xdHelpHook(void* ctx, WINDOW win, EVENT* ev)
{
    if (!ev)
        return 1;
    if (!xd_help_info) {
        if (!is_help_request(ev))
            return 1;
        xdOpenHelp();
        if (!xd_help_info)
            return 1;  // cancelled: the window's own handler gets the event
        const std::vector<xd_HELP_ASSOC> queued = xd_temp_assoc_list;
        forget_queue();
        xd_next_slot = 0;
        for (const xd_HELP_ASSOC& a : queued)
            if (a.container != NULL_WIN)
                xdSetHelpAssoc(a.container, a.obj_id, a.topic_id, a.obj_type);
    }
    XVT_HELP_INFO hi = ctx ? static_cast<XVT_HELP_INFO>(ctx) : xd_help_info;
    return xvt_help_process_event(hi, win, ev) ? 0 : 1;
}

void xdCleanupHelp(void)
{
    forget_queue();
    xd_next_slot = -1;
    if (xd_help_info) {
        xvt_help_close_helpfile(xd_help_info);
        xd_help_info = nullptr;
    }
}

void xdSetHelpAssoc(WINDOW container, long obj_id, long topic_id, xd_OBJ_TYPE obj_type)
{
    if (xd_help_info) {
        switch (obj_type) {
        case xd_CNTR:
            xvt_help_set_win_assoc(xd_help_info, container, topic_id, 0);
            break;
        case xd_CTRL: {
            WINDOW ctl = xvt_win_get_ctl(container, static_cast<int>(obj_id));
            if (ctl != NULL_WIN)
                xvt_help_set_win_assoc(xd_help_info, ctl, topic_id, 0);
            break;
        }
        case xd_MENU:
            xvt_help_set_menu_assoc(xd_help_info, container, obj_id, topic_id, 0);
            break;
        default:
            break;
        }
        return;
    }

    if (xd_next_slot < 0 || xd_next_slot >= xd_list_size) {
        xd_next_slot = xd_list_size;
        xd_list_size += kQueueGrowth;
        xd_temp_assoc_list.resize(static_cast<size_t>(xd_list_size), xd_HELP_ASSOC{});
    }
    const long used = xd_next_slot;
    xd_temp_assoc_list[static_cast<size_t>(used)] = {container, obj_id, topic_id, obj_type};
    xd_next_slot = -1;
    for (long k = 1; k < xd_list_size; ++k) {  // after the used slot, wrapping
        const long slot = (used + k) % xd_list_size;
        if (xd_temp_assoc_list[static_cast<size_t>(slot)].container == NULL_WIN) {
            xd_next_slot = slot;
            break;
        }
    }
}

void xdRemoveHelpAssoc(WINDOW win)
{
    if (xd_help_info)
        return;
    for (long slot = 0; slot < xd_list_size; ++slot) {
        xd_HELP_ASSOC& a = xd_temp_assoc_list[static_cast<size_t>(slot)];
        if (a.container == win && win != NULL_WIN) {
            a = xd_HELP_ASSOC{};
            xd_next_slot = slot;
        }
    }
}

XVT_HELP_INFO xdGetHelpInfo(void)
{
    xdOpenHelp();
    return xd_help_info;
}

void xdCheckRadioButton(WINDOW xdWindow, int check, int start, int end)
{
    for (int id = start; id <= end; ++id) {
        WINDOW ctl = xvt_win_get_ctl(xdWindow, id);
        if (ctl != NULL_WIN)
            xvt_ctl_set_checked(ctl, id == check);
    }
}
