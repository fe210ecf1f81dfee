// Writing PDS products: output files with detached labels, and attached-label
// files made from a detached label and its data file.
//
// Labels are rendered into memory (the printer writes to any stream), never
// into named temporary files; the only files this code creates are the
// outputs, each first under a temporary name beside its final name.
//
// The size of an attached label depends on the numbers written in it (the
// moved pointers, FILE_RECORDS, LABEL_RECORDS), which depend on the size of
// the label.  The label is rendered again with the size it needs until that
// size stops growing: the numbers only grow with the size, and by a few
// digits at most, so the least size that holds its own label is found in a
// few rounds.
#include "ky_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_io.h"
#include "odl_replace.h"

namespace {

// Bytes of the stream and undefined-record copy unit.
constexpr long kCopyUnit = 8192;

// More rounds than any label needs: each round adds at least one record or
// byte, and the numbers grow by a digit per tenfold growth.
constexpr int kMaxLabelRounds = 200;

const char* record_type_text(int record_type)
{
    switch (record_type) {
    case KY_FIXED_LENGTH: return "FIXED_LENGTH";
    case KY_STREAM: return "STREAM";
    case KY_VARIABLE_LENGTH: return "VARIABLE_LENGTH";
    default: return "UNDEFINED";
    }
}

bool counts_records(int record_type)
{
    return record_type == KY_FIXED_LENGTH || record_type == KY_VARIABLE_LENGTH;
}

std::string directory_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The new data file of every output file object from its open to its
// close; one deleted unclosed gives its file up.
std::map<KY_OBJECT, std::unique_ptr<OdlReplacement>>& pending_data_files()
{
    static std::map<KY_OBJECT, std::unique_ptr<OdlReplacement>> files;
    return files;
}

// A new file for `target` that a record stream writes by name: the
// replacement's own stream is closed and the stream layer opens the file
// it writes.  NULL after a report naming `me`.
std::unique_ptr<OdlReplacement> new_replacement(const char* target, const char* me)
{
    auto file = std::make_unique<OdlReplacement>(target);
    if (!file->open())
        return KylReportError(KY_ERR_FILE, "%s: couldn't write %s: %s.", me, target, file->reason().c_str()),
               nullptr;
    std::fclose(file->release_stream());
    return file;
}

// Flushes a stream written through a replacement and, where it goes in
// place by a rename, puts its bytes on the disk first, so that a crash
// leaves the old file or the new one, never an empty one.  Whether every
// write reached the file.
bool stream_synced(KyStreamStruct* s, const OdlReplacement& file)
{
    // A write that failed before (its error reported then) left its errno on
    // the stream; the flush's own failure names its reason in errno.
    if (s->write_errno != 0) return errno = s->write_errno, false;
    if (std::fflush(s->fp) != 0) return false;
    if (std::ferror(s->fp)) return errno = EIO, false;
    return !file.replaces() || fsync(fileno(s->fp)) == 0;
}

// What a failed close left under the names of a data file and its label,
// for the end of its message: each old file as it was, and no file where
// none stood.
std::string left_as_they_were(const OdlReplacement& data, const std::string& data_name,
                              const OdlReplacement& label, const std::string& label_name)
{
    if (data.had_file() && label.had_file()) return "neither " + data_name + " nor " + label_name + " was changed";
    if (!data.had_file() && !label.had_file()) return "no file was written";
    const bool data_kept = data.had_file();
    return (data_kept ? data_name : label_name) + " was not changed and no file " +
           (data_kept ? label_name : data_name) + " was written";
}

// Where `path` would be: its directory resolved, then its own name; "" when
// the directory does not exist.
std::string canonical_target(const std::string& path)
{
    char* dir = realpath(directory_of(path).c_str(), nullptr);
    if (dir == nullptr) return "";
    std::string result = std::string(dir) + "/" + base_of(path);
    std::free(dir);
    return result;
}

// True when both names lead to one file: the same device and inode when both
// exist, else the same resolved path.
bool same_file(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    struct stat sa, sb;
    const bool has_a = stat(a, &sa) == 0, has_b = stat(b, &sb) == 0;
    if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (has_a != has_b) return false;
    const std::string ca = canonical_target(a);
    return !ca.empty() && ca == canonical_target(b);
}

// The tree as label text (CR LF lines, END last); false when no text came.
bool render_label(ODLTREE root, std::string* text)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&buffer, &length);
    if (memory == nullptr) return false;
    OdlPrintLabel(root, nullptr, memory, 0, 0);
    std::fclose(memory);
    text->assign(buffer != nullptr ? buffer : "", length);
    std::free(buffer);
    return !text->empty();
}

// Writes `bytes` at `data` in pieces of `piece` bytes (the whole when piece
// is 0).  0, or -1 after a report naming `me`.
int write_pieces(KyStreamStruct* s, const char* data, long bytes, long piece, const char* me)
{
    for (long done = 0; done < bytes;) {
        const long n = piece > 0 && bytes - done > piece ? piece : bytes - done;
        long written = 0;
        if (KylWriteStream(s, n, data + done, &written) != 0)
            return KylReportError(KY_ERR_FILE, "%s: KylWriteStream wrote %ld bytes when told to write %ld bytes.",
                                  me, written, n),
                   -1;
        done += n;
    }
    return 0;
}

// The keyword of `node` named exactly `name`, or NULL.
KEYWORD* named_kwd(ODLTREE node, const char* name)
{
    for (KEYWORD* k = node->first_keyword; k != nullptr; k = k->right_sibling)
        if (k->name != nullptr && std::strcmp(k->name, name) == 0) return k;
    return nullptr;
}

// Where the next pointer keyword of a FILE node goes: after its last pointer,
// else after FILE_RECORDS (fixed, variable) or RECORD_TYPE.
KEYWORD* pointer_anchor(ODLTREE file, int record_type)
{
    KEYWORD* last_pointer = nullptr;
    for (KEYWORD* k = file->first_keyword; k != nullptr; k = k->right_sibling)
        if (k->name != nullptr && k->name[0] == '^') last_pointer = k;
    if (last_pointer != nullptr) return last_pointer;
    return named_kwd(file, counts_records(record_type) ? "FILE_RECORDS" : "RECORD_TYPE");
}

// Record-format keywords inside an object (some products give an object its
// own RECORD_TYPE and RECORD_BYTES) would win over the FILE node's when the
// written label is read, which then takes the pointer's record number in
// the wrong record size. The copy is written into the FILE node's format, so
// they go.
void drop_record_format(ODLTREE node)
{
    static const char* const kNames[] = {"RECORD_TYPE", "RECORD_BYTES", "FILE_RECORDS", "LABEL_RECORDS"};
    for (const char* name : kNames)
        while (KEYWORD* k = named_kwd(node, name)) OdlFreeKwd(OdlCutKwd(k));
    for (ODLTREE child = node->first_child; child != nullptr; child = child->right_sibling) drop_record_format(child);
}

// Structure pointers (^STRUCTURE, ^TABLE_STRUCTURE, ^LINE_PREFIX_STRUCTURE
// ...) name files that described the source's bytes.  An object in memory
// is described whole by its own tree, what those files brought in
// included and converted with the data, so a pointer kept beside it would
// bring the source's description in a second time when the product is read
// (or fail to find the file away from the source).  They go, at every level.
void drop_structure_pointers(ODLTREE node)
{
    for (KEYWORD* k = node->first_keyword; k != nullptr;) {
        KEYWORD* next = k->right_sibling;
        if (k->name != nullptr && OdlWildCardCompare("^*STRUCTURE", k->name)) OdlFreeKwd(OdlCutKwd(k));
        k = next;
    }
    for (ODLTREE child = node->first_child; child != nullptr; child = child->right_sibling)
        drop_structure_pointers(child);
}

// A HISTORY object's data: its label as ODL text with an END line.
bool history_text(ODLTREE history, std::string* text)
{
    ODLTREE root = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteObjDesc(KyCopyTree(history, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT), root);
    const bool ok = render_label(root, text);
    OdlFreeTree(root);
    return ok;
}

// Gives a keyword a new value text; a pointer that was a list becomes a
// plain start.
void set_value(KEYWORD* k, const char* text)
{
    KyFree(k->value);
    k->value = OdlDupText(text);
    k->size = static_cast<unsigned long>(std::strlen(text));
    k->is_a_list = 0;
}

struct TreeOwner {
    ODLTREE tree = nullptr;
    ~TreeOwner()
    {
        if (tree != nullptr) OdlFreeTree(tree);
    }
};

struct StreamOwner {
    KyStreamStruct* stream = nullptr;
    ~StreamOwner()
    {
        if (stream != nullptr) KylCloseStream(stream);
    }
};

// One object pointer of a label being attached: where its data start.
struct ObjectPointer {
    KEYWORD* keyword;
    long offset;        // 0-based, in `in_bytes` units of the data file
    bool in_bytes;      // fixed length only: a start that is no record start
};

}  // namespace

KY_OBJECT KyOpenOutputFile(const char* data_filename, int record_type, long record_bytes)
{
    const char* const me = "KyOpenOutputFile";
    if (data_filename == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: data_filename is NULL.", me), nullptr;
    if (counts_records(record_type) && record_bytes <= 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT,
                              "%s: record bytes must be greater than 0 for a FIXED_LENGTH or VARIABLE_LENGTH "
                              "record file.",
                              me),
               nullptr;
    if (record_type < KY_FIXED_LENGTH || record_type > KY_UNDEFINED_RECORD_TYPE)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid record type: %d.", me, record_type), nullptr;
    // The length field of a variable-length record is a signed 16-bit number.
    if (record_type == KY_VARIABLE_LENGTH && record_bytes > KY_MAX_VARIABLE_RECORD_BYTES)
        return KylReportError(KY_ERR_INVALID_ARGUMENT,
                              "%s: record bytes is %ld; a VARIABLE_LENGTH record holds at most %ld bytes.", me,
                              record_bytes, KY_MAX_VARIABLE_RECORD_BYTES),
               nullptr;

    std::unique_ptr<OdlReplacement> data = new_replacement(data_filename, me);
    if (!data) return nullptr;
    KyStreamStruct* stream = KylOpenStream(data->written_path().c_str(), record_type, record_bytes, 0, "w");
    if (stream == nullptr) return nullptr;

    KY_OBJECT file_object = KyNewKyObject();
    // The FILE node carries the data file's own name until the close puts
    // the data under it; the stream knows only the temporary name.
    ODLTREE file = OdlNewObjDesc("FILE", nullptr, nullptr, nullptr, nullptr, data_filename, 0, 0);
    KyStrtoKwdValue("PDS_VERSION_ID", file, "PDS3");
    KyStrtoKwdValue("RECORD_TYPE", file, record_type_text(record_type));
    if (counts_records(record_type)) {
        KyLongtoKwdValue("RECORD_BYTES", file, record_bytes);
        KyLongtoKwdValue("FILE_RECORDS", file, 0);
    }
    file_object->odltree = file;
    file_object->stream_id = stream;
    file_object->is_in_memory = 0;
    file_object->size = 0;
    pending_data_files()[file_object] = std::move(data);
    return file_object;
}

int KyWriteObject(KY_OBJECT file_object, KY_OBJECT object)
{
    const char* const me = "KyWriteObject";
    if (file_object == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter file_object is NULL.", me), -1;
    if (file_object->stream_id == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter file_object's stream_id is NULL.", me),
               -1;
    if (file_object->odltree == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter file_object's ODL tree is NULL.", me),
               -1;
    if (object == nullptr || object->odltree == nullptr || object->odltree->class_name == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter object is NULL.", me), -1;
    ODLTREE file = file_object->odltree;
    KyStreamStruct* s = file_object->stream_id;
    const bool history = KyGetObjectClass(object->odltree) == KY_HISTORY;
    if (!history && (object->data_ptr == nullptr || object->size < 1))
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: bad input: object's data_ptr is NULL or size < 1.", me),
               -1;

    const char* class_name = object->odltree->class_name;
    const std::string pointer = std::string("^") + class_name;
    if (named_kwd(file, pointer.c_str()) != nullptr)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: an object named %s already exists in this file.", me,
                              class_name),
               1;

    const int format = KyGetObjectInterchangeFormat(object->odltree);
    if (format == KY_UNKNOWN_INTERCHANGE_FORMAT) return -1;
    if (format == KY_BINARY_INTERCHANGE_FORMAT && s->record_type == KY_STREAM)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: binary objects not allowed in STREAM files.", me), -1;
    if (format == KY_ASCII_INTERCHANGE_FORMAT && Ky_profile.check_ASCII_writes == 1 && !history) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(object->data_ptr);
        for (long i = 0; i < object->size; ++i) {
            const unsigned char c = data[i];
            if ((c >= ' ' && c <= '~') || c == '\r' || c == '\n') continue;
            return KylReportError(KY_ERR_UNSUPPORTED,
                                  "%s: Ky_profile.check_ASCII_writes is TRUE and detected byte which\nis not an "
                                  "ASCII alpha-numeric or allowed control character.\nThe byte is (in hex): %x, "
                                  "at byte offset: %ld.",
                                  me, static_cast<unsigned>(c), i),
                   -1;
        }
    }
    // The place of the pointer is found before anything is written, so that
    // a FILE node without it costs no data.
    KEYWORD* anchor = pointer_anchor(file, s->record_type);
    if (anchor == nullptr)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: file node is missing keywords.", me), -1;

    std::string text;
    const char* data = object->data_ptr;
    long size = object->size;
    if (history) {
        if (!history_text(object->odltree, &text))
            return KylReportError(KY_ERR_LABEL_LIBRARY, "%s: OdlPrintLabel failed to write label!", me), -1;
        data = text.data();
        size = static_cast<long>(text.size());
    }

    const long before = s->current_position;
    const long piece = counts_records(s->record_type) ? s->record_bytes : 0;
    if (write_pieces(s, data, size, piece, me) != 0) return -1;

    if (!history) {
        ODLTREE copy = KyCopyTree(object->odltree, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
        drop_record_format(copy);
        drop_structure_pointers(copy);
        OdlPasteObjDesc(copy, file);
    }
    const char* data_name = file->file_name != nullptr ? file->file_name : s->filename;
    char number[64];
    switch (s->record_type) {
    case KY_FIXED_LENGTH: std::snprintf(number, sizeof number, "%ld", before / s->record_bytes + 1); break;
    case KY_VARIABLE_LENGTH: std::snprintf(number, sizeof number, "%ld", before + 1); break;
    default: std::snprintf(number, sizeof number, "%ld<BYTES>", before + 1); break;
    }
    const std::string value = std::string("(\"") + data_name + "\"," + number + ")";
    OdlPasteKwdAfter(OdlNewKwd(pointer.c_str(), value.c_str(), nullptr, nullptr, nullptr, 0), anchor);
    return 0;
}

int KyCloseOutputFile(KY_OBJECT file_object, const char* label_filename)
{
    const char* const me = "KyCloseOutputFile";
    if (label_filename == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: label_filename is NULL.", me), -1;
    if (file_object == nullptr) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ky_object is NULL.", me), -1;
    if (file_object->odltree == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: ky_object's ODL tree is NULL.", me), -1;
    // Closed already, or never opened: there is no data file to finish.
    if (file_object->stream_id == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: ky_object's stream_id is NULL.", me), -1;
    ODLTREE file = file_object->odltree;
    KyStreamStruct* s = file_object->stream_id;
    const std::string data_name = file->file_name != nullptr ? file->file_name : "";
    if (data_name.empty())
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: the FILE node does not name its data file.", me), -1;
    // Renaming the label onto the data file's name would destroy the data.
    if (same_file(label_filename, data_name.c_str()))
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: label_filename %s names the data file.", me, label_filename),
               -1;

    auto pending = pending_data_files().find(file_object);
    if (pending == pending_data_files().end())
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: ky_object is no output file of KyOpenOutputFile.", me),
               -1;
    // From here on the new data file is given up unless it goes in place.
    const std::unique_ptr<OdlReplacement> data = std::move(pending->second);
    pending_data_files().erase(pending);

    if (s->record_type == KY_FIXED_LENGTH) KyLongtoKwdValue("FILE_RECORDS", file, s->current_position / s->record_bytes);
    if (s->record_type == KY_VARIABLE_LENGTH) KyLongtoKwdValue("FILE_RECORDS", file, s->current_position);

    const bool data_ok = stream_synced(s, *data);
    const int data_errno = errno;
    KylCloseStream(s);
    file_object->stream_id = nullptr;
    if (!data_ok)
        return KylReportError(KY_ERR_FILE, "%s: couldn't write %s: %s.", me, data_name.c_str(),
                              std::strerror(data_errno ? data_errno : EIO)),
               -1;

    for (ODLTREE node = file; node != nullptr; node = OdlTraverseTree(node, file->level))
        OdlSetObjFilename(node, label_filename);
    std::string text;
    if (!render_label(file, &text))
        return KylReportError(KY_ERR_LABEL_LIBRARY, "%s: OdlPrintLabel failed to write label!", me), -1;

    OdlReplacement label(label_filename);
    if (!label.open())
        return KylReportError(KY_ERR_FILE, "%s: couldn't open %s: %s; %s.", me, label_filename,
                              label.reason().c_str(),
                              left_as_they_were(*data, data_name, label, label_filename).c_str()),
               -1;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), label.stream()) != text.size())
        return KylReportError(KY_ERR_FILE, "%s: couldn't write %s: %s; %s.", me, label_filename,
                              std::strerror(errno ? errno : EIO),
                              left_as_they_were(*data, data_name, label, label_filename).c_str()),
               -1;
    // The label and its data go in place together or not at all: a label
    // that cannot be put in place leaves the old data as well.
    size_t failed = 0;
    if (!OdlReplacement::commit_all({data.get(), &label}, true, 0, &failed)) {
        const OdlReplacement& bad = failed == 0 ? *data : label;
        return KylReportError(KY_ERR_FILE, "%s: couldn't write %s: %s; %s.", me,
                              failed == 0 ? data_name.c_str() : label_filename, bad.reason().c_str(),
                              left_as_they_were(*data, data_name, label, label_filename).c_str()),
               -1;
    }
    return 0;
}

int KyCreateAttachedLabel(ODLTREE odltree, const char* label_filespec, const char* attached_label_filespec)
{
    const char* const me = "KyCreateAttachedLabel";
    if (odltree == nullptr && label_filespec == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: both label_filespec and odltree inputs are NULL.", me),
               1;
    if (attached_label_filespec == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: attached_label_filespec is NULL.", me), 1;

    // The structure files that describe the data are written into the new
    // label in place of their pointers: the file may go anywhere, away from
    // them, and still read.  A tree given already expanded is not expanded
    // again (it would hold the description twice).
    TreeOwner label;
    if (odltree != nullptr) {
        label.tree = KyCopyTree(odltree, KY_COPY_NO_SDT);
    } else {
        std::string spec(label_filespec);
        std::vector<char> name(spec.begin(), spec.end());
        name.push_back('\0');
        label.tree = KyParseLabelFile(name.data(), nullptr, ODL_EXPAND_STRUCTURE, 1);
    }
    if (label.tree == nullptr) return 1;
    ODLTREE root = label.tree;
    OdlDropExpandedPointers(root, "^*STRUCTURE");

    // Object pointers: those naming a child object of the root.
    std::vector<KEYWORD*> object_pointers;
    std::vector<ODLTREE> objects;
    bool any_pointer = false;
    for (KEYWORD* k = root->first_keyword; k != nullptr; k = k->right_sibling) {
        if (k->name == nullptr || k->name[0] != '^') continue;
        any_pointer = true;
        for (ODLTREE child = root->first_child; child != nullptr; child = child->right_sibling)
            if (child->class_name != nullptr && std::strcmp(child->class_name, k->name + 1) == 0) {
                object_pointers.push_back(k);
                objects.push_back(child);
                break;
            }
    }
    if (!any_pointer) return KylReportError(KY_ERR_KEYWORD, "%s: no ^POINTER keywords found.", me), 1;
    if (object_pointers.empty())
        return KylReportError(KY_ERR_KEYWORD, "%s: no object ^POINTER keywords found.", me), 1;

    char* label_file = nullptr;
    char* data_file = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, last_offset = 0;
    const int located = KyGetFileKeywords(objects.back(), &label_file, &data_file, &record_type, &record_bytes,
                                          &file_records, &last_offset, &format);
    const std::string data_name = data_file != nullptr ? data_file : "";
    KyFree(label_file);
    KyFree(data_file);
    if (located != 0) return 1;

    // The starts, and the one data file all of them must name: the copy
    // below takes one file, so objects elsewhere would be lost.
    std::vector<ObjectPointer> starts;
    std::string first_name;
    for (KEYWORD* k : object_pointers) {
        unsigned long start = 0;
        unsigned short unit = 0;
        char* named = OdlGetFileName(k, &start, &unit);
        const std::string name = named != nullptr ? named : "";
        KyFree(named);
        if (first_name.empty()) first_name = name;
        if (name != first_name)
            return KylReportError(KY_ERR_UNSUPPORTED, "%s: object pointers name more than one data file: %s and %s.",
                                  me, first_name.c_str(), name.c_str()),
                   1;
        if (start < 1 || start > static_cast<unsigned long>(LONG_MAX / 2))
            return KylReportError(KY_ERR_KEYWORD, "%s: %s gives no start in its data file.", me, k->name), 1;
        ObjectPointer p{k, static_cast<long>(start) - 1, false};
        // A byte start in a fixed-length file becomes a record number only
        // when a record begins there; elsewhere it stays a byte count.
        if (record_type == KY_FIXED_LENGTH && unit == 1) {
            if (p.offset % record_bytes == 0) p.offset /= record_bytes;
            else p.in_bytes = true;
        }
        starts.push_back(p);
    }

    if (same_file(attached_label_filespec, data_name.c_str()) ||
        (label_filespec != nullptr && same_file(attached_label_filespec, label_filespec)) ||
        (root->file_name != nullptr && same_file(attached_label_filespec, root->file_name)))
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: %s is an input of the label; write it to another file.", me,
                              attached_label_filespec),
               1;

    const bool has_label_records = named_kwd(root, "LABEL_RECORDS") != nullptr;
    // The label with its numbers for a label of `size` units (records for
    // fixed and variable length, bytes otherwise).
    auto render = [&](long size, std::string* text) {
        char number[64];
        for (const ObjectPointer& p : starts) {
            if (p.in_bytes)
                std::snprintf(number, sizeof number, "%ld <BYTES>", p.offset + 1 + size * record_bytes);
            else if (counts_records(record_type))
                std::snprintf(number, sizeof number, "%ld", p.offset + 1 + size);
            else
                std::snprintf(number, sizeof number, "%ld <BYTES>", p.offset + 1 + size);
            set_value(p.keyword, number);
        }
        if (counts_records(record_type)) {
            if (has_label_records) KyLongtoKwdValue("LABEL_RECORDS", root, size);
            if (file_records > 0) KyLongtoKwdValue("FILE_RECORDS", root, file_records + size);
        } else if (file_records > 0) {
            KyLongtoKwdValue("FILE_RECORDS", root, file_records);
        }
        return render_label(root, text);
    };
    auto units_of = [&](const std::string& text) -> long {
        const long bytes = static_cast<long>(text.size());
        switch (record_type) {
        case KY_FIXED_LENGTH: return (bytes + record_bytes - 1) / record_bytes;
        case KY_VARIABLE_LENGTH: {
            long lines = 0;
            for (char c : text) lines += c == '\n';
            return lines + (text.empty() || text.back() != '\n' ? 1 : 0);
        }
        default: return bytes;
        }
    };

    std::string text;
    long size = 0;
    int round = 0;
    for (;; ++round) {
        if (!render(size, &text))
            return KylReportError(KY_ERR_LABEL_LIBRARY, "%s: OdlPrintLabel failed to write label!", me), 1;
        const long needed = units_of(text);
        if (needed <= size) break;
        if (round == kMaxLabelRounds)
            return KylReportError(KY_ERR_LABEL_LIBRARY, "%s: the label's size does not settle.", me), 1;
        size = needed;
    }
    // A fixed-length label may end before its last record does (the writer
    // pads it with zeros); every other label is exactly `size` units long.
    std::vector<std::string> lines;
    if (record_type == KY_VARIABLE_LENGTH) {
        size_t from = 0;
        while (from < text.size()) {
            size_t end = text.find('\n', from);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(from, end - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (static_cast<long>(line.size()) > record_bytes)
                return KylReportError(KY_ERR_UNSUPPORTED,
                                      "%s: label line is longer than maximum variable-length record size!", me),
                       1;
            lines.push_back(line);
            from = end + 1;
        }
    }

    // Declared before its stream, so that the stream is closed before a
    // file given up is removed.
    const std::unique_ptr<OdlReplacement> replacement = new_replacement(attached_label_filespec, me);
    if (!replacement) return 1;
    StreamOwner out;
    out.stream = KylOpenStream(replacement->written_path().c_str(), record_type, record_bytes, 0, "w");
    if (out.stream == nullptr) return 1;

    auto write_record = [&](const char* bytes, long n) -> bool {
        long written = 0;
        if (n > 0) return KylWriteStream(out.stream, n, bytes, &written) == 0;
        // An empty variable-length record is its length field alone.
        static const char empty_record[2] = {0, 0};
        if (KylPutBytes(out.stream, empty_record, 2) != 2) return false;
        ++out.stream->current_position;
        return true;
    };
    bool ok = true;
    if (record_type == KY_VARIABLE_LENGTH) {
        for (const std::string& line : lines) ok = ok && write_record(line.data(), static_cast<long>(line.size()));
    } else {
        const long unit = record_type == KY_FIXED_LENGTH ? record_bytes : kCopyUnit;
        for (long done = 0; ok && done < static_cast<long>(text.size()); done += unit)
            ok = write_record(text.data() + done, std::min(unit, static_cast<long>(text.size()) - done));
    }
    // The reason the first failed write met (a full disk, a file-size limit).
    const auto write_reason = [&] { return std::strerror(out.stream->write_errno ? out.stream->write_errno : EIO); };
    if (!ok)
        return KylReportError(KY_ERR_FILE, "%s: couldn't write the label into %s: %s.", me, attached_label_filespec,
                              write_reason()),
               1;

    // Stream data are copied as plain bytes, so that nothing in them (NULs,
    // long lines) can change on the way.
    StreamOwner in;
    in.stream = KylOpenStream(data_name.c_str(), record_type == KY_STREAM ? KY_UNDEFINED_RECORD_TYPE : record_type,
                              record_bytes, file_records, "r");
    if (in.stream == nullptr) return 1;
    for (;;) {
        char* chunk = nullptr;
        long got = 0;
        const int rc = KylReadStream(in.stream, 0, &chunk, -1, &got);
        if (rc < 0)
            return KylReportError(KY_ERR_FILE, "%s: couldn't read %s to its end.", me, data_name.c_str()), 1;
        if (got > 0 || (rc == 0 && record_type == KY_VARIABLE_LENGTH))
            if (!write_record(chunk, got))
                return KylReportError(KY_ERR_FILE, "%s: couldn't write the data into %s: %s.", me,
                                      attached_label_filespec, write_reason()),
                       1;
        if (rc == 1) break;
    }
    const bool written = stream_synced(out.stream, *replacement);
    const int write_errno = errno;
    KylCloseStream(out.stream);
    out.stream = nullptr;
    if (!replacement->commit(written, write_errno))
        return KylReportError(KY_ERR_FILE, "%s: couldn't write %s: %s.", me, attached_label_filespec,
                              replacement->reason().c_str()),
               1;
    return 0;
}

PTR KyExportObject(KY_OBJECT object)
{
    if (object == nullptr) return nullptr;
    PTR data = object->data_ptr;
    KylDropOutputFile(object);
    if (object->odltree != nullptr) OdlFreeTree(object->odltree);
    // The stream is closed too: a descriptor freed with its file open would
    // leak the file.
    if (object->stream_id != nullptr) KylCloseStream(object->stream_id);
    KyFree(reinterpret_cast<char*>(object));
    return data;
}

void KylDropOutputFile(KY_OBJECT object) { pending_data_files().erase(object); }
