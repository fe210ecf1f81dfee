// image_export.cpp - Save GIF (menu 1024), Save GIF As (1025), Save JPEG
// (1062) and Save JPEG As (1063) of image window 101: the display image's
// pixel indices written as grey levels, GIF through the object access
// library's writer, baseline greyscale JPEG through libjpeg.
//
// The working directory is never changed: Save GIF and Save JPEG write into
// it, the As commands into the directory chosen in the dialog.  The file is
// written beside its target and replaces it only once whole, so a write that
// fails (reported with the path and the system's reason) leaves an existing
// file as it was; libjpeg's errors come back here instead of ending the
// program.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image_display.h"
#include "ky_gif_write.h"
#include "menu_ops.h"
#include "replace_file.h"

FILE* jpeg_out = nullptr;

namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// Hands out row y (width bytes) of an image.
using RowSource = const unsigned char* (*)(void* context, int y, int width);
int write_jpeg_rows(int image_height, int image_width, RowSource row, void* context, int quality, FILE* outfile);

// The texts of one export kind.
struct Kind {
    const char* ext;           // default name's extension
    const char* type;          // save dialog's filter
    const char* invalid_state;
    const char* prefix;        // "Save gif" or "Save jpg"
    const char* bad_command;
};
const Kind kGif = {"GIF", "GIF", "Save gif - invalid state", "Save gif", "Save gif - Invalid command"};
const Kind kJpeg = {"JPG", "jpg", "Save jpeg - invalid state", "Save jpg", "Save jpeg - Invalid command"};

std::string leaf_of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The target of an export, or empty when the command ends here (reported
// or cancelled).
std::string choose_target(Genstate* g, const Kind& k, bool ask_name)
{
    char name[SZ_FNAME + 1] = "";
    // The default comes from the product's own name, never from the
    // directories above it.
    std::string leaf = leaf_of(g->lstate->file_id);
    if (!change_extension(leaf.data(), name, const_cast<char*>(k.ext))) {
        xvt_dm_post_error("%s - Invalid file name", k.prefix);
        return "";
    }
    std::string target = name;
    if (ask_name) {
        FILE_SPEC fs{};
        std::snprintf(fs.name, sizeof fs.name, "%s", name);
        std::snprintf(fs.type, sizeof fs.type, "%s", k.type);
        std::string start = directory;
        while (start.size() > 1 && start.back() == '/')
            start.pop_back();
        xvt_fsys_convert_str_to_dir(start.c_str(), &fs.dir);
        if (xvt_dm_post_file_save(&fs, "Save as:") != FL_OK || fs.name[0] == '\0')
            return "";
        target = fs.dir.path;
        if (!target.empty() && target.back() != '/')
            target += '/';
        target += fs.name;
    }
    if (!ql_may_write_to(target, k.prefix, k.bad_command))
        return "";
    return target;
}

// The display image's rows, top to bottom, w bytes each; false after a
// reported failure.
bool copy_pixels(XVT_IMAGE img, const Kind& k, std::vector<unsigned char>* out)
{
    short w = 0, h = 0;
    xvt_image_get_dimensions(img, &w, &h);
    try {
        out->resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
        xvt_dm_post_error("%s - not enough memory for temporary image", k.prefix);
        return false;
    }
    for (short y = 0; y < h; ++y) {
        const unsigned char* row = xvt_image_get_scanline(img, y);
        if (row)
            std::memcpy(out->data() + size_t(y) * size_t(w), row, size_t(w));
    }
    return true;
}

void export_image(WINDOW xdWindow, const Kind& k, bool ask_name, int quality)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate || !g->lstate->vflag) {
        xvt_dm_post_error("%s", k.invalid_state);
        return;
    }
    XVT_IMAGE img = g->istate ? g->istate->curr_image : nullptr;
    if (!img) {
        xvt_dm_post_error("%s - no current image", k.prefix);
        return;
    }
    if (!ql_exports_allowed(g)) {
        xvt_dm_post_error("%s - only one-band images can be saved", k.prefix);
        return;
    }
    // The GIF writer takes the image in one piece; JPEG takes the display
    // image's rows as they are.
    std::vector<unsigned char> pixels;
    short w = 0, h = 0;
    xvt_image_get_dimensions(img, &w, &h);
    if (&k == &kGif && !copy_pixels(img, k, &pixels))
        return;
    const std::string target = choose_target(g, k, ask_name);
    if (target.empty())
        return;
    // A window closed under the question or the file dialog (a slide
    // show's timer) keeps its display image until this command is over:
    // the file the user named and agreed to replace is written.  One whose
    // destroy has run already (the program ending under the dialog) has let
    // its image go: nothing is written.
    if (bundle_of(xdWindow) != g)
        return;
    QlReplacement out(target);
    if (!out.open()) {
        xvt_dm_post_error("%s - could not open file for write: %s: %s%s", k.prefix, out.full_path().c_str(),
                          out.reason().c_str(), ql_left_on_disk(out).c_str());
        return;
    }
    xvt_scr_set_busy_cursor();
    bool ok;
    int why_errno = 0;
    char why[JMSG_LENGTH_MAX] = "";
    if (&k == &kGif) {
        errno = 0;
        ok = writegif(out.stream(), h, w, pixels.data()) == 0;
        why_errno = errno;
    } else {
        auto scanline = [](void* image, int y, int) -> const unsigned char* {
            return xvt_image_get_scanline(static_cast<XVT_IMAGE>(image), short(y));
        };
        errno = 0;
        ok = write_jpeg_rows(h, w, scanline, img, quality, out.stream()) != 0;
        why_errno = errno;
        if (!ok)
            std::snprintf(why, sizeof why, "%s", ql_jpeg_last_error());
    }
    // What the library could not write shows only when the stream is
    // flushed and closed; until the new file is whole the old one stays.
    if (out.commit(ok, why_errno))
        return;
    const std::string left = ql_left_on_disk(out);
    if (&k == &kGif)
        xvt_dm_post_error("Save gif - Could not write gif to disk: %s: %s%s", out.full_path().c_str(),
                          out.reason().c_str(), left.c_str());
    else
        xvt_dm_post_error("Save jpg - Could not write jpg to disk: %s: %s%s%s%s", out.full_path().c_str(),
                          out.reason().c_str(), why[0] ? "; " : "", why, left.c_str());
}

// libjpeg's fatal errors come back here instead of ending the program.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

char last_jpeg_error[JMSG_LENGTH_MAX];

void jpeg_error_exit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, last_jpeg_error);
    std::longjmp(e->back, 1);
}

void jpeg_quiet(j_common_ptr) {}

// The JPEG export file from rows handed out one at a time by row(context,
// y, width).  1, or 0 after a library error.
int write_jpeg_rows(int image_height, int image_width, RowSource row, void* context, int quality, FILE* outfile)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    last_jpeg_error[0] = '\0';
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.output_message = jpeg_quiet;
    jpeg_out = outfile;
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        jpeg_out = nullptr;
        return 0;
    }
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg_stdio_dest(&cinfo, outfile);
    cinfo.image_width = JDIMENSION(image_width);
    cinfo.image_height = JDIMENSION(image_height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = const_cast<JSAMPROW>(row(context, int(cinfo.next_scanline), image_width));
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    jpeg_out = nullptr;
    return 1;
}

}  // namespace

const char* ql_jpeg_last_error(void) { return last_jpeg_error; }

bool ql_exports_allowed(Genstate* g)
{
    if (!g || !g->lstate || g->lstate->bnd_sel_flag)
        return false;
    XVT_IMAGE img = g->istate ? g->istate->curr_image : nullptr;
    return !img || xvt_image_get_format(img) == XVT_IMAGE_CL8;
}

char* change_extension(char* file_id, char* new_file_id, char* new_ext)
{
    if (!file_id || !new_file_id || !new_ext)
        return nullptr;
    size_t n = std::strcspn(file_id, ".");
    if (n == 0)
        return nullptr;
    if (n > 30)
        n = 30;
    std::memcpy(new_file_id, file_id, n);
    new_file_id[n] = '.';
    std::strcpy(new_file_id + n + 1, new_ext);
    return new_file_id;
}

int write_JPEG_file(int image_height, int image_width, PTR image_buffer, int quality, FILE* outfile)
{
    auto row = [](void* base, int y, int width) -> const unsigned char* {
        return static_cast<const unsigned char*>(base) + size_t(y) * size_t(width);
    };
    return write_jpeg_rows(image_height, image_width, row, image_buffer, quality, outfile);
}

void menu2_save_gif(WINDOW xdWindow) { export_image(xdWindow, kGif, false, 0); }
void menu2_save_gif_as(WINDOW xdWindow) { export_image(xdWindow, kGif, true, 0); }
void pds2jpeg(WINDOW xdWindow) { export_image(xdWindow, kJpeg, false, 100); }
void pds2jpeg_2(WINDOW xdWindow) { export_image(xdWindow, kJpeg, true, 75); }
