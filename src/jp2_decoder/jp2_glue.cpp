// jp2_glue.cpp - from a label's COMPRESSED_FILE object to a JPEG 2000 decode:
// the three keywords checked, the compressed file found beside the label,
// the output placed in the run's private temporary directory under the base
// of UNCOMPRESSED_FILE_NAME, and an optional window of lines and samples.
//
// Failures reach the user through the label library's message hook, which
// the application shows as an error box.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "ky_keywords.h"
#include "ky_temp_dir.h"

namespace {

void post_error(const std::string& text) { OdlPostMessage(ODL_MESSAGE_ERROR, text.c_str()); }

char* new_text(const std::string& s) { return OdlDupText(s.c_str()); }

// A new unquoted copy of the keyword's value, or null when it is missing.
char* keyword_copy(OBJDESC* node, const char* name)
{
    char* value = nullptr;
    if (KyKwdValuetoStr(name, node, &value) != 0 || value == nullptr) return nullptr;
    return remove_char(OdlDupText(value), '"');
}

// The name the decoded file gets from the label's UNCOMPRESSED_FILE_NAME:
// its last component, with any "," (which separates the decode driver's
// output names) made "_".  A label's name never leads out of the private
// directory nor names a second file.
std::string output_base(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    if (base == "." || base == "..") base.clear();
    std::replace(base.begin(), base.end(), ',', '_');
    return base;
}

// What every decode needs: the keywords, the compressed file's path (tested
// to exist), the output directory, the base of the output name and the
// image size the label gives, which the code-stream must match.
struct Request {
    std::string jp2_name, input, out_dir, out_base;
    Jp2LabelSize size;
    bool have_size = false;
};

bool prepare(OBJDESC* compressed_file, Request* r)
{
    char* jp2 = nullptr;
    char* uncompressed = nullptr;
    char* encoding = nullptr;
    if (getJP2Keywords(compressed_file, &jp2, &uncompressed, &encoding) != 0) return false;
    r->jp2_name = jp2;
    const std::string u = uncompressed;
    KyFree(jp2);
    KyFree(uncompressed);
    KyFree(encoding);

    OBJDESC* root = compressed_file;
    while (root->parent) root = root->parent;
    char* dir = get_path(root->file_name);
    char* path = create_file_spec(dir, r->jp2_name.c_str());
    r->input = path ? path : "";
    KyFree(path);
    FILE* f = r->input.empty() ? nullptr : OdlOpenRegularFile(r->input.c_str(), "r");
    if (!f) {
        char text[2048];
        std::snprintf(text, sizeof text, "The .JP2 File, %s, could not be found at the expected location: %s",
                      r->jp2_name.c_str(), dir ? dir : "");
        KyFree(dir);
        post_error(text);
        return false;
    }
    std::fclose(f);
    KyFree(dir);

    r->out_base = output_base(u);
    if (r->out_base.empty()) {
        post_error("The UNCOMPRESSED_FILE_NAME value \"" + u + "\" names no file");
        return false;
    }
    const char* tmp = KyPrivateTempDir();
    if (!tmp) {
        post_error(std::string("Unable to make a temporary directory for the decoded JP2 file.\n") + error_string);
        return false;
    }
    r->out_dir = tmp;
    if (OBJDESC* image = OdlFindObjDesc(root, "*IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE)) {
        r->have_size = KyKwdValuetoLong("LINES", image, &r->size.lines) == 0 &&
                       KyKwdValuetoLong("LINE_SAMPLES", image, &r->size.line_samples) == 0;
        if (KyKwdValuetoLong("BANDS", image, &r->size.bands) != 0) r->size.bands = 1;
        if (KyKwdValuetoLong("SAMPLE_BITS", image, &r->size.sample_bits) != 0) r->size.sample_bits = 0;
    }
    return true;
}

bool window_ok(long start_line, long stop_line, long start_sample, long stop_sample)
{
    if (start_line < 0 || stop_line < 0 || start_sample < 0 || stop_sample < 0) {
        post_error("The start_line, stop_line, start_line_sample, and/or stop_line_sample values cannot not be "
                   "less than 0");
        return false;
    }
    return true;
}

std::string region_of(long start_line, long stop_line, long start_sample, long stop_sample)
{
    return std::to_string(start_line - 1) + "," + std::to_string(start_sample - 1) + "," +
           std::to_string(stop_line - start_line + 1) + "," + std::to_string(stop_sample - start_sample + 1);
}

// Runs the decode, in a process of its own that a file dearer than its
// weighing, or the user, can stop; false after the error box, or with none
// when the user cancelled it.
bool decode(const Request& r, const std::vector<std::string>& outputs, const char* region, long* lines_out,
            long* samples_out)
{
    Jp2DecodeInfo info;
    if (jp2_decode_in_child(r.input.c_str(), outputs, region, &info, r.have_size ? &r.size : nullptr) != 0) {
        // The user asked for it: nothing to report.
        if (jp2_decode_was_cancelled()) return false;
        // The driver's reason, which its messages on the standard streams
        // alone would keep from the user.
        const std::string reason = jp2_first_error();
        post_error("Problems encountered while decompressing the JP2 file: " + r.jp2_name +
                   (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    if (lines_out) *lines_out = info.lines;
    if (samples_out) *samples_out = info.line_samples;
    return true;
}

char* decompress(OBJDESC* compressed_file, const char* region, long* lines_out, long* samples_out)
{
    Request r;
    if (!prepare(compressed_file, &r)) return nullptr;
    const std::string out = r.out_dir + "/" + r.out_base;
    if (!decode(r, {out}, region, lines_out, samples_out)) return nullptr;
    return new_text(out);
}

}  // namespace

int getJP2Keywords(OBJDESC* compressed_file, char** jp2_file_name, char** uncompressed_file_name,
                   char** encoding_type)
{
    *jp2_file_name = *uncompressed_file_name = *encoding_type = nullptr;
    if (!compressed_file) {
        post_error("COMPRESSED_FILE object is missing");
        return 1;
    }
    char* u = keyword_copy(compressed_file, "UNCOMPRESSED_FILE_NAME");
    if (!u) {
        post_error("Cannot find UNCOMPRESSED_FILE_NAME keyword in COMPRESSED_FILE object");
        return 1;
    }
    char* f = keyword_copy(compressed_file, "FILE_NAME");
    if (!f) {
        KyFree(u);
        post_error("Cannot find FILE_NAME keyword in COMPRESSED_FILE object");
        return 1;
    }
    char* e = keyword_copy(compressed_file, "ENCODING_TYPE");
    if (!e || std::strcmp(e, "JP2") != 0) {
        post_error(e ? "ENCODING_TYPE value is not set to 'JP2'"
                     : "Cannot find ENCODING_TYPE keyword in COMPRESSED_FILE object");
        KyFree(u);
        KyFree(f);
        KyFree(e);
        return 1;
    }
    *jp2_file_name = f;
    *uncompressed_file_name = u;
    *encoding_type = e;
    return 0;
}

char* JP2Decompress(OBJDESC* compressed_file)
{
    return decompress(compressed_file, nullptr, nullptr, nullptr);
}

char* JP2PartialDecompress(OBJDESC* compressed_file, long start_line, long stop_line, long start_line_sample,
                           long stop_line_sample, long* lines_out, long* samples_out)
{
    if (!window_ok(start_line, stop_line, start_line_sample, stop_line_sample)) return nullptr;
    const std::string region = region_of(start_line, stop_line, start_line_sample, stop_line_sample);
    return decompress(compressed_file, region.c_str(), lines_out, samples_out);
}

CV_STRING_LIST* JP2MultiBandedBSQDecompress(OBJDESC* compressed_file, char** decompressed_file_name, int bands,
                                            long start_line, long stop_line, long start_line_sample,
                                            long stop_line_sample, long* lines_out, long* samples_out)
{
    *decompressed_file_name = nullptr;
    if (!window_ok(start_line, stop_line, start_line_sample, stop_line_sample)) return nullptr;
    Request r;
    if (!prepare(compressed_file, &r)) return nullptr;
    if (bands < 1) {
        post_error("Problems encountered while decompressing the JP2 file: " + r.jp2_name);
        return nullptr;
    }
    std::vector<std::string> outputs;
    for (int k = 1; k <= bands; ++k) outputs.push_back(r.out_dir + "/" + std::to_string(k) + "_" + r.out_base);
    const std::string region = region_of(start_line, stop_line, start_line_sample, stop_line_sample);
    if (!decode(r, outputs, region.c_str(), lines_out, samples_out)) return nullptr;

    CV_STRING_LIST* head = nullptr;
    CV_STRING_LIST** tail = &head;
    for (int k = 1; k <= bands; ++k) {
        auto* node = reinterpret_cast<CV_STRING_LIST*>(KyMalloc(sizeof(CV_STRING_LIST)));
        if (!node) OdlOutOfMemory();
        node->text = new_text(outputs[size_t(k - 1)]);
        *tail = node;
        tail = &node->next;
    }
    *decompressed_file_name = new_text(r.out_dir + "/" + r.out_base);
    return head;
}

OBJDESC* JP2DecodedImageLabel(OBJDESC* image, const char* decoded_file, long lines, long line_samples)
{
    if (!image || !image->class_name || !decoded_file) return nullptr;
    // The pointer names no file, so it is the "label's" own: the decoded
    // file, from its first byte.
    OBJDESC* root = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, decoded_file, 0, 0);
    OdlPasteKwd(OdlNewKwd("PDS_VERSION_ID", "PDS3", nullptr, nullptr, decoded_file, 0), root);
    OdlPasteKwd(OdlNewKwd("RECORD_TYPE", "UNDEFINED", nullptr, nullptr, decoded_file, 0), root);
    const std::string pointer = std::string("^") + image->class_name;
    OdlPasteKwd(OdlNewKwd(pointer.c_str(), "1 <BYTES>", nullptr, nullptr, decoded_file, 0), root);
    OBJDESC* copy = OdlCopyObjDesc(image);
    for (KEYWORD* k = image->first_keyword; k; k = k->right_sibling) OdlPasteKwd(OdlCopyKwd(k), copy);
    OdlPasteObjDesc(copy, root);
    // One band of the window's rows, nothing before or after a line.
    KyLongtoKwdValue("LINES", copy, lines);
    KyLongtoKwdValue("LINE_SAMPLES", copy, line_samples);
    KyLongtoKwdValue("BANDS", copy, 1);
    for (const char* gone : {"LINE_PREFIX_BYTES", "LINE_SUFFIX_BYTES", "BAND_STORAGE_TYPE"})
        while (KyDeleteKwd(gone, copy) == 0) {
        }
    return copy;
}

char* get_path(const char* fname)
{
    if (!fname) return nullptr;
    const char* last = nullptr;
    for (const char* p = fname; *p; ++p)
        if (*p == ']' || *p == ':' || *p == '/' || *p == '\\') last = p;
    if (!last) return nullptr;
    return new_text(std::string(fname, size_t(last - fname) + 1));
}

char* create_file_spec(const char* directory, const char* file_name)
{
    const bool has_dir = !string_is_empty(directory), has_file = !string_is_empty(file_name);
    if (has_dir && has_file) {
        std::string d = directory;
        if (d.back() != '/') d += '/';
        return new_text(d + file_name);
    }
    if (has_dir) return new_text(directory);
    if (has_file) return new_text(file_name);
    return nullptr;
}

int string_is_empty(const char* string)
{
    if (!string) return 1;
    for (const char* p = string; *p; ++p)
        if (*p != ' ') return 0;
    return 1;
}

char* remove_char(char* string, char remove_char)
{
    if (!string) return string;
    char* out = string;
    for (const char* p = string; *p; ++p)
        if (*p != remove_char) *out++ = *p;
    *out = '\0';
    return string;
}
