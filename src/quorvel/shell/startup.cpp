// startup.cpp - what `main` prepares before the toolkit takes over, and
// the program's default font.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "image_display.h"
#include "jp2_decoder.h"
#include "ky_temp_dir.h"
#include "resources.h"
#include "ql_utils.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

const PNT xdSrcCharSize = {16, 8};  // v (height), h (width)
std::string ql_start_dir_problem;

namespace {

// The working directory followed by "/", or empty with the reason in
// ql_start_dir_problem.  Bundles copy it into a fixed field, so a directory
// that would not fit there counts as none rather than being cut.
void take_start_directory()
{
    directory.clear();
    ql_start_dir_problem.clear();
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        ql_start_dir_problem = std::strerror(errno);
        return;
    }
    std::string dir = cwd;
    std::free(cwd);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (dir.size() >= QL_PATH_MAX) {
        ql_start_dir_problem = "the working directory's path is too long";
        return;
    }
    directory = dir;
}

// The hook that notes and warnings of a repeated label load are not handed
// to; errors still go to it.
OdlMessageHook g_outer_hook = nullptr;

void repeated_load_message(int kind, const char* title, const char* text)
{
    if (kind != ODL_MESSAGE_ERROR)
        return;
    if (g_outer_hook) {
        g_outer_hook(kind, title, text);
        return;
    }
    // The library's default hook was in place.
    OdlSetMessageHook(nullptr);
    OdlPostMessage(kind, text);
    OdlSetMessageHook(repeated_load_message);
}

}  // namespace

QlRepeatedLabelLoad::QlRepeatedLabelLoad() : saved_(OdlSetMessageHook(repeated_load_message))
{
    if (saved_ != repeated_load_message)
        g_outer_hook = saved_;
}

QlRepeatedLabelLoad::~QlRepeatedLabelLoad() { OdlSetMessageHook(saved_); }

void ql_startup(int argc, char** argv, XVT_CONFIG* config)
{
    // A write past the file-size limit (ulimit -f) would otherwise end the
    // program with every window in it and leave the save's temporary file
    // behind; ignored, it is one more failed write ("File too large") that
    // the save reports, keeping the old file whole.
    std::signal(SIGXFSZ, SIG_IGN);
    xvtcm_set_src_char_size(xdSrcCharSize);
    old_ascii_format = static_cast<char>(Ky_profile.dst_format_for_ASCII_src);
    old_binary_format = static_cast<char>(Ky_profile.dst_format_for_binary_src);
    xvt_vobj_set_attr(NULL_WIN, ATTR_ERRMSG_HANDLER, reinterpret_cast<long>(&ql_err_handler));
    ql_install_report_hooks();
    jp2_set_progress_hook(ql_decode_progress);
    // The whole argument: a path cut short would name another file.
    cmdline_fname = (argc > 1 && argv[1]) ? argv[1] : "";
    browser_count = 0;
    browse_continue_win = NULL_WIN;
    ql_chosen_dir.clear();
    take_start_directory();
    // Decoded products left by earlier runs that ended without their
    // clean-up (a crash, a kill) go now.
    KyRemoveStaleTempDirs();
    ql_register_resources();

    static const char kTitle[] = "Quorvel " QUORVEL_VERSION;
    config->menu_bar_ID = QL_MENUBAR_MAIN;
    config->about_box_ID = QL_DLG_ABOUT;
    config->base_appl_name = ql_base_appl_name;
    config->appl_name = "Quorvel";
    config->taskwin_title = kTitle;
}

void set_default_font(XVT_FNTID* font_id)
{
    XVT_FNTID f = xvt_font_create();
    xvt_font_set_family(f, "courier");
    xvt_font_set_size(f, 12);
    *font_id = f;
}
