// odl_replace.h - a file that replaces another only once it is whole.
//
// Everything that writes a file the user named (the label printer here, the
// object library's product writer, and the application's exports and saves
// above them) writes it through this: the
// new bytes go into a temporary file in the target's own directory, which is
// renamed over the target only when every byte was written, flushed and
// synced.  A write that fails or is given up leaves the old file as it was
// and removes the temporary one.
#ifndef TAGROVE3_ODL_REPLACE_H
#define TAGROVE3_ODL_REPLACE_H

#include <cstdio>
#include <string>
#include <vector>

class OdlReplacement {
public:
    // Starts the new file for `target`.  The temporary file takes the mode
    // of the file it replaces, or the default mode of a new file.  A target
    // reached through a symbolic link replaces the file linked to; one that
    // exists but is no plain file (a device, a pipe) is written in place, as
    // there is nothing to keep.  A file that may not be written is refused
    // (EACCES), as opening it for writing would be.  open() tells whether it
    // worked.
    explicit OdlReplacement(const std::string& target);
    ~OdlReplacement();
    OdlReplacement(const OdlReplacement&) = delete;
    OdlReplacement& operator=(const OdlReplacement&) = delete;

    bool open() const { return out_ != nullptr; }
    FILE* stream() const { return out_; }
    // Hands the stream to a writer that closes it itself; commit() then
    // only puts the file in place.
    FILE* release_stream();
    // `written` is the writer's own verdict, `why` its errno when it failed
    // (0: errno as it stands).  Flushes, syncs and closes the stream, then
    // renames the file over the target.  False: the target is untouched,
    // the temporary file gone, error() says why.
    bool commit(bool written = true, int why = 0);
    // Files that belong together (a data file and the label that describes
    // it) go in place all or none: each is finished as by commit(written),
    // then each old file is kept aside while the new ones are renamed over
    // their targets, and put back should any rename fail.  False: every
    // target is as it was, every temporary file gone, and error() of the
    // file that failed says why (its index in *failed when given).
    static bool commit_all(const std::vector<OdlReplacement*>& files, bool written = true, int why = 0,
                           size_t* failed = nullptr);
    // Gives the new file up (also done by the destructor before a commit).
    void abandon();

    // Whether the target is replaced whole (false: written in place).
    bool replaces() const { return !temp_.empty(); }
    // The file the new bytes go into: the temporary file, or the target
    // itself when it is written in place.  For a writer that opens the file
    // by name after release_stream() (and closes the released stream).
    const std::string& written_path() const { return temp_.empty() ? target_ : temp_; }
    // errno of the step that failed (0 when none).
    int error() const { return error_; }
    // The system's words for it ("No space left on device").
    std::string reason() const;
    // The target as a full path, for messages.
    const std::string& full_path() const { return full_; }
    // What a failure left under the target's name, as the last sentence of
    // its message: "The file was not changed." where a file stood when the
    // replacement started, "No file was written." where none did; empty for
    // a device or pipe written in place, which took what it was sent.
    std::string left_on_disk() const;
    // Whether a plain file stood under the name when the replacement started.
    bool had_file() const { return had_file_; }

private:
    // Flushes, syncs and closes the stream: the file is ready to go in place.
    bool finish(bool written, int why);
    // Puts the finished file in place, keeping the old one aside in *kept
    // (empty when there was none to keep); false leaves the target as it was.
    bool put_in_place(std::string* kept);
    void fail(int error);

    std::string target_;  // where the file goes (links followed)
    std::string full_;    // the target as named, made absolute
    std::string temp_;    // empty when written in place
    FILE* out_ = nullptr;
    bool released_ = false;
    bool done_ = false;
    int error_ = 0;
    bool had_file_ = false;   // a plain file stood under the name at the start
    bool in_place_ = false;   // a device or pipe, written in place
};

#endif  // TAGROVE3_ODL_REPLACE_H
