// Label readers, pointer values, PDS volume file lookup and opening a file
// at a pointer's start location.
//
// Pointer values as OdlGetFileName reads them (brackets, braces and commas
// count as blanks; units are the text from the first '<'):
//
//   ^IMAGE = "X.IMG"               file X.IMG, record 1
//   ^IMAGE = ("X.IMG", 12)         file X.IMG, record 12
//   ^IMAGE = ('X.IMG', 4389 <BYTES>)  file X.IMG, byte 4389
//   ^IMAGE = 12                    the label's own file, record 12
//   ^IMAGE = 3671 <bytes>          the label's own file, byte 3671
//   ^IMAGE = X.IMG                 file X.IMG, record 1 (unquoted names are
//   ^IMAGE = (X.IMG, 5 <BYTES>)    common in real archive labels)
//
// File lookup follows the PDS volume layout: the name as given, the label's
// directory, then LABEL/ (structure files) or CATALOG/ (catalog files)
// directories of up to five parent directories; in each place the name as
// written, in lower case, and with a ";1" version suffix.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "odl_internal.h"
#include "odl_lexer.h"
#include "tagrove3.h"

namespace {

char* new_text(const std::string& text)
{
    return OdlDupText(text.c_str());
}

// Present and not a directory, asked of the file system: a FIFO is found
// here and refused, with its reason, by the reader that opens it.
bool can_open(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A start location word: digits, or a sign and digits.  A negative start
// becomes 0, which no reader accepts (the start counts from 1), rather than
// a wrapped huge number.  `fallback` when the word is no number.
unsigned long read_start(const char* word, unsigned long fallback)
{
    const char* p = word;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (odl::char_class(*p) != odl::CC_DIGIT) return fallback;
    if (negative) return 0;
    errno = 0;
    unsigned long n = std::strtoul(p, nullptr, 10);
    if (errno == ERANGE) n = ULONG_MAX;
    return n;
}

// True when `word` begins like a start location (digits, or a sign and digits).
bool starts_number(const char* word)
{
    if (*word == '+' || *word == '-') ++word;
    return odl::char_class(*word) == odl::CC_DIGIT;
}

} // namespace

// Pointer values ---------------------------------------------------------------

char* OdlGetFileName(KEYWORD* keyword, unsigned long* start_location,
                     unsigned short* start_location_type)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    if (keyword->value == nullptr) return nullptr;

    std::string copy(keyword->value);
    for (char& c : copy)
        if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',') c = ' ';
    std::string units;
    std::size_t lt = copy.find('<');
    if (lt != std::string::npos) {
        units = copy.substr(lt);
        copy.resize(lt);
    }

    unsigned long start = 0;
    const char* text = copy.c_str();
    const char* word = OdlFirstWord(const_cast<char*>(text));
    std::string name;
    bool named = false;
    if (*word == '"' || *word == '\'') {
        char quote = *word;
        const char* begin = word + 1;
        const char* close = std::strchr(begin, quote);
        const char* end = close != nullptr ? close : text + copy.size();
        name.assign(begin, static_cast<std::size_t>(end - begin));
        for (char& c : name)
            if (c == '"' || c == '\'') c = ' ';
        odl::trim_trailing_blanks(name);
        named = true;
        start = 1;
        if (close != nullptr) {
            const char* next = OdlFirstWord(const_cast<char*>(close + 1));
            if (*next != '\0') start = read_start(next, 1);
        }
    } else if (*word != '\0' && !starts_number(word)) {
        // An unquoted file name: the word up to the next blank.  Reading it
        // as "the label's own file" would show the label bytes as data.
        const char* end = word;
        while (*end != '\0' && *end != ' ') ++end;
        name.assign(word, static_cast<std::size_t>(end - word));
        named = true;
        start = 1;
        const char* next = OdlFirstWord(const_cast<char*>(end));
        if (*next != '\0') start = read_start(next, 1);
    } else {
        start = read_start(word, 0);
    }

    if (start_location != nullptr) *start_location = start;
    if (start_location_type != nullptr)
        *start_location_type = odl::to_upper(units).rfind("<BYTE", 0) == 0 ? 1 : 0;

    if (named) return new_text(name);
    return keyword->file_name != nullptr ? OdlDupText(keyword->file_name) : nullptr;
}

// File lookup ----------------------------------------------------------------

char* OdlExtractFilename(char* path)
{
    if (path == nullptr) return nullptr;
    char* back = std::strrchr(path, '\\');
    if (back != nullptr) return back + 1;
    char* slash = std::strrchr(path, '/');
    if (slash != nullptr) return slash + 1;
    return path;
}

char* OdlGetParentDir(const char* dir)
{
    if (dir == nullptr) return nullptr;
    std::string parent(dir);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    std::size_t slash = parent.rfind('/');
    if (slash == std::string::npos) return nullptr;
    parent.resize(slash + 1);
    return new_text(parent);
}

FILE* OdlOpenRegularFile(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for good
    // when none comes.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return file;
}

const char* OdlNonRegularKind(const char* path)
{
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a special file";
}

char* OdlCheckFileSpec(const char* vol_dir, const char* filename)
{
    if (filename == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // Paths are built in std::string: a long directory or name is tried as
    // it is and simply fails to open when the system refuses it.
    std::string dir;
    if (vol_dir != nullptr) {
        dir = vol_dir;
        if (dir.empty() || dir.back() != '/') dir += '/';
    }
    std::string name(filename);
    std::string tries[4];
    int count = 0;
    tries[count++] = dir + name;
    tries[count++] = dir + odl::to_lower(name);
    if (name.find(";1") == std::string::npos) {
        tries[count++] = dir + name + ";1";
        tries[count++] = dir + odl::to_lower(name) + ";1";
    }
    for (int i = 0; i < count; ++i)
        if (can_open(tries[i])) return new_text(tries[i]);
    return nullptr;
}

char* OdlGetFileSpec(const char* filename, const char* label_spec, const char* expand_type)
{
    if (filename == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // A pointer names a file beside its label (or, for a structure or
    // catalog file, in the volume's LABEL or CATALOG directory above it):
    // those places come first, so that a file of the same name in the
    // working directory never stands in for the product's own.  The name as
    // written (an absolute path, or one relative to the working directory)
    // is the last resort.
    if (label_spec != nullptr && filename[0] != '/') {
        std::string spec(label_spec);
        std::size_t dir_len =
            static_cast<std::size_t>(OdlExtractFilename(spec.data()) - spec.data());
        if (dir_len > 0) {
            std::string label_dir = spec.substr(0, dir_len);
            if (char* found = OdlCheckFileSpec(label_dir.c_str(), filename)) return found;

            if (expand_type != nullptr) {
                const char* sub = std::strstr(expand_type, "STRUCTURE") != nullptr ? "LABEL"
                                                                                   : "CATALOG";
                std::string lower_sub = odl::to_lower(sub);
                std::string current = label_dir;
                for (int up = 0; up < 5; ++up) {
                    char* parent = OdlGetParentDir(current.c_str());
                    if (parent == nullptr) break;
                    current = parent;
                    KyFree(parent);
                    // Only the directory name added here is lower-cased: the
                    // parent path is used as the system spells it.
                    std::string upper_dir = current + sub + "/";
                    if (char* found = OdlCheckFileSpec(upper_dir.c_str(), filename)) return found;
                    std::string lower_dir = current + lower_sub + "/";
                    if (char* found = OdlCheckFileSpec(lower_dir.c_str(), filename)) return found;
                }
            }
        }
    }
    if (char* found = OdlCheckFileSpec(nullptr, filename)) return found;
    odl_errno = ODL_ERR_FILE;
    return nullptr;
}

// Opening at a start location -------------------------------------------------

FILE* OdlLocateStart(const char* filespec, unsigned long start_location,
                     unsigned short start_location_type)
{
    if (filespec == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // Locations count from 1; 0 (a bare word, a negative number) names no
    // place in the file.
    if (start_location == 0) {
        odl_errno = ODL_ERR_FILE;
        return nullptr;
    }
    FILE* file = OdlOpenRegularFile(filespec, start_location_type == 1 ? "rb" : "r");
    if (file == nullptr) {
        odl_errno = ODL_ERR_FILE;
        return nullptr;
    }
    if (start_location_type == 1) {
        if (start_location > 1) {
            struct stat st;
            unsigned long offset = start_location - 1;
            // A start past the end of the file is refused; one just at its
            // end gives an empty read.
            if (fstat(fileno(file), &st) != 0 || st.st_size < 0 ||
                offset > static_cast<unsigned long>(st.st_size) ||
                fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
                std::fclose(file);
                odl_errno = ODL_ERR_FILE;
                return nullptr;
            }
        }
        return file;
    }
    for (unsigned long skip = start_location - 1; skip > 0; --skip) {
        int c;
        while ((c = getc(file)) != EOF && c != '\n') {}
        if (c == EOF) {
            std::fclose(file);
            odl_errno = ODL_ERR_FILE;
            return nullptr;
        }
    }
    return file;
}

// Label readers ---------------------------------------------------------------

OBJDESC* OdlParseLabelFile(const char* filespec, const char* message_fname, MASK expand,
                           unsigned short suppress_messages)
{
    odl_suppress_messages = static_cast<short>(suppress_messages);
    OBJDESC* root =
        OdlParseFile(filespec, nullptr, nullptr, message_fname, nullptr, suppress_messages, 1, 1, 0);
    return OdlExpandLabelFile(root, message_fname, expand, suppress_messages);
}

OBJDESC* OdlParseLabelString(char* odl_string, const char* message_fname, MASK expand,
                             unsigned short suppress_messages)
{
    odl_suppress_messages = static_cast<short>(suppress_messages);
    OBJDESC* root = OdlParseFile(nullptr, nullptr, odl_string, message_fname, nullptr,
                                 suppress_messages, 1, 1, 0);
    return OdlExpandLabelFile(root, message_fname, expand, suppress_messages);
}

// Temporary file ----------------------------------------------------------------

char* OdlTempFname(void)
{
    // A unique name from mkstemps in the temporary directory: a name built
    // from the clock would be the same for every call within a day.
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/odlXXXXXX.tmp";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) return nullptr;
    close(fd);
    return new_text(path);
}
