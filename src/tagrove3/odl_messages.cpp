// Syntax messages and listings of the parser: the message stream, numbered
// and wrapped messages, plain lines and the object hierarchy listing.
//
// A message reads " Line 12 -- text" and is wrapped at 75 columns, its
// further lines indented to just past the " -- ":
//
//    Line 12 -- Unable to determine the data type of VALUE: "a first long
//               value"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "odl_lexer.h"
#include "odl_internal.h"
#include "tagrove3.h"

namespace odl {

std::string vformat(const char* fmt, va_list args)
{
    // The first vsnprintf pass consumes `args`, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    // The size pass uses a null buffer and returns the length without the NUL; zero or a negative
    // result (an encoding error) leaves the result empty.
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        // The buffer size of size()+1 lets the NUL fall on the string's own terminator slot, so
        // the text fills exactly `n` characters.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

std::string wrap_message(const std::string& message)
{
    const std::size_t width = 75;
    std::size_t indent = 0;
    std::size_t dash = message.find(" -- ");
    if (dash != std::string::npos && dash + 4 <= 72) indent = dash + 4;

    std::string out;
    std::string_view rest(message);
    bool first = true;
    for (;;) {
        // The first line takes the full width; each later line gets the indent, and its text gets
        // only the width left after it.
        std::size_t room = first ? width : width - indent;
        if (!first) out.append(indent, ' ');
        if (rest.size() <= room) {
            out.append(rest);
            out += '\n';
            break;
        }
        // Cut at the last blank at or before the room's end, looking back
        // from the character just past the room; the line's first
        // character is never a cut.
        std::size_t cut = 0;
        // rest[room] exists because the rest is longer than `room`; a blank exactly there cuts a
        // full line of `room` characters, and i stops at 1, so an empty first segment is never
        // cut.
        for (std::size_t i = room; i >= 1; --i) {
            if (rest[i] == ' ') {
                cut = i;
                break;
            }
        }
        if (cut > 0) {
            out.append(rest.substr(0, cut));
            // The blank at the cut is dropped rather than carried to the next line's start.
            rest.remove_prefix(cut + 1);
        } else {
            // With no blank to cut at, a word is split hard at the room's end.
            out.append(rest.substr(0, room));
            rest.remove_prefix(room);
        }
        out += '\n';
        first = false;
        if (rest.empty()) break;
    }
    return out;
}

void write_message(FILE* stream, long line_number, const char* text)
{
    // Messages are counted even when suppressed, so the metrics still report them.
    ++odl_message_count;
    if (odl_suppress_messages) return;
    // Line number 0 means no prefix, as for messages not tied to a label line.
    std::string prefix = line_number != 0 ? format(" Line %ld -- ", line_number) : std::string();
    std::string message;
    if (text == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        message = format("%s Unknown error", prefix.c_str());
    } else {
        message = prefix + text;
    }
    std::string wrapped = wrap_message(message);
    std::fwrite(wrapped.data(), 1, wrapped.size(), stream);
}

} // namespace odl

namespace {

// The stream that OdlPrintLine and OdlPrintMessage write to, and whether
// they opened it (and so must close it).
FILE* choose_stream(const char* message_fname, FILE* message_fptr, bool* opened)
{
    // The stream is the caller's, stdout, or a file opened here for appending; only the last must
    // be closed by the caller.
    FILE* stream = OdlOpenMessageFile(message_fname, message_fptr);
    *opened = stream != message_fptr && stream != stdout;
    return stream;
}

} // namespace

FILE* OdlOpenMessageFile(const char* message_fname, FILE* message_fptr)
{
    if (message_fptr != nullptr) return message_fptr;
    // Suppression sends output to stdout without creating the file.
    if (message_fname == nullptr || odl_suppress_messages) return stdout;
    FILE* stream = std::fopen(message_fname, "a");
    if (stream == nullptr) {
        odl_errno = ODL_ERR_FILE;
        // The fallback notice goes through write_message and so adds to the message count.
        odl::write_message(stdout, 0,
                           "Unable to open the output file.  Messages will be written to the terminal");
        return stdout;
    }
    return stream;
}

int OdlPrintMessage(const char* message_fname, FILE* message_fptr, long line_number,
                    const char* text)
{
    // This path counts and flags null text as write_message would, without opening the message
    // file.
    if (odl_suppress_messages) {
        ++odl_message_count;
        if (text == nullptr) odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 0;
    }
    bool opened = false;
    FILE* stream = choose_stream(message_fname, message_fptr, &opened);
    odl::write_message(stream, line_number, text);
    if (opened) std::fclose(stream);
    return 0;
}

int OdlPrintLine(const char* message_fname, FILE* message_fptr, const char* text)
{
    if (text == nullptr) odl_errno = ODL_ERR_NULL_ARGUMENT;
    if (odl_suppress_messages) return 0;
    bool opened = false;
    FILE* stream = choose_stream(message_fname, message_fptr, &opened);
    // Text is written as given: no wrapping, prefix or added newline.
    std::fputs(text != nullptr ? text : "Unknown error\n", stream);
    if (opened) std::fclose(stream);
    return 0;
}

void OdlPrintHierarchy(OBJDESC* object, const char* message_fname, FILE* message_fptr)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return;
    }
    if (odl_suppress_messages) return;
    bool opened = false;
    FILE* stream = choose_stream(message_fname, message_fptr, &opened);
    // Walking with the start object's level as bound keeps the listing to its subtree.
    unsigned long bound = object->level;
    for (OBJDESC* node = object; node != nullptr; node = OdlTraverseTree(node, bound)) {
        const char* name = "<no name>";
        for (KEYWORD* k = node->first_keyword; k != nullptr; k = k->right_sibling) {
            // Only the first NAME keyword decides; an empty value keeps "<no name>".
            if (k->name != nullptr && std::strcmp(k->name, "NAME") == 0) {
                if (k->value != nullptr && k->value[0] != '\0') name = k->value;
                break;
            }
        }
        int level = static_cast<int>(node->level);
        // The level is right-aligned in level+1 columns and the name is right-aligned in
        // 2·level+length columns, so each level indents the name by two blanks; at level 2, "X"
        // prints as "    X".
        std::string line = odl::format(" Line %-5lu %*lu %*s", node->line_number, level + 1,
                                       node->level,
                                       static_cast<int>(2 * level + std::strlen(name)), name);
        line += odl::format("  --  %s\n", node->class_name != nullptr ? node->class_name
                                                                      : "<no class>");
        std::fputs(line.c_str(), stream);
    }
    if (opened) std::fclose(stream);
}
