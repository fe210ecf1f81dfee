// jp2_decoder.h - JPEG 2000 products: the decode driver, which turns a JP2
// file or a raw JPEG 2000 code-stream into plain image files, and the glue,
// which turns a label's COMPRESSED_FILE object into a decode request.
//
// The decoded files go into the run's private temporary directory (see
// ky_temp_dir.h), named after the base of the label's
// UNCOMPRESSED_FILE_NAME; the caller reads each through a label of its own
// that names it by its path (JP2DecodedImageLabel), so that no file of the
// same name elsewhere is ever read in its place, and deletes them.
#ifndef JP2_DECODER_H
#define JP2_DECODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kyl.h"

// ---- decode driver ---------------------------------------------------------

// What the weighing found a decode will take, before it starts: the most
// memory it holds at once, the code-stream bytes it reads (again for each
// decoder that reads them again), the samples it decodes, the code-blocks
// (and precinct sub-bands) it sets up and walks (again for each strip),
// and the tiles whose coding parameters it reads or whose data it decodes.
// Each grows with the region shown and what the file holds, or with what
// the weighing's bounds let a header claim, never past them.
struct Jp2Weight {
    uint64_t memory_bytes = 0;
    uint64_t read_bytes = 0;
    uint64_t samples = 0;
    uint64_t blocks = 0;
    uint64_t tiles = 0;
};

// What a decode produced: the region actually decoded (clipped to the image)
// in samples of the reference grid, and the image's component count; and
// what it was weighed at.
struct Jp2DecodeInfo {
    long lines = 0;
    long line_samples = 0;
    int components = 0;
    Jp2Weight weight;
};

// The image size a label gives for the decoded image: LINES and
// LINE_SAMPLES, and its BANDS (1 where the label gives none).  BANDS is a
// claim like the header's: what a decode may cost grows with the bands it
// is asked to write, never with this.
// Whether this build runs under AddressSanitizer, whose shadow memory takes
// terabytes of address space: a decode there cannot be held to an
// address-space limit, and takes longer.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kJp2UnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kJp2UnderAsan = true;
#else
inline constexpr bool kJp2UnderAsan = false;
#endif
#else
inline constexpr bool kJp2UnderAsan = false;
#endif

struct Jp2LabelSize {
    long lines = 0;
    long line_samples = 0;
    long bands = 1;
    // The label's SAMPLE_BITS (0: it gives none): the bytes a sample of a
    // raw output must take, as the decoded file is read by it.
    long sample_bits = 0;
};

// Decodes jp2_file (a JP2 file, a JPX file holding one code-stream and one
// compositing layer, or a raw code-stream) into the files named by
// output_file (one path, or several joined by ","), the writer chosen by
// each name's suffix ("img"/"IMG" headerless big-endian samples,
// "rawl"/"RAWL" little-endian, "pgm", "ppm", "bmp", "tif"/"tiff" in either
// case).  ROIValues: "top,left,height,width" in samples from the image's
// origin, or null for the whole image; a region starting outside the image
// is refused, one running past its edge is clipped.  Statistics go to the
// standard output, problems to the standard error stream.  0 when the decode
// ran and every file was written, 1 otherwise (no output is then left).
//
// Before the decoder sees it, the code-stream's size (its SIZ segment, and
// a JP2 file's image header box) and the bytes a raw output writes a
// sample in are checked against the label's when `label` is given, a
// region whose tiles the file does not all hold is refused, and the
// memory the decode will take is weighed: one that would take more than
// the budget (jp2_memory_budget) is refused, except raw outputs of a
// region within one tile, which are then decoded in strips of lines that
// the budget holds, and refused only when a strip of one line would not
// fit.  Raw outputs of a large part of one tile are
// decoded in strips in any case, which is quicker than a window of that
// size decoded at once; the whole image of one tile is decoded whole where
// the budget holds it, which is quicker still.
// Whatever fails, with OpenJPEG or with memory running out, the call
// returns 1 with the reason in jp2_first_error(); nothing is thrown.
int jp2_decoder(const char* jp2_file, const char* output_file, const char* ROIValues);
// The same, telling the caller what was decoded through *info (may be null).
int jp2_decode(const char* jp2_file, const char* output_file, const char* ROIValues, Jp2DecodeInfo* info,
               const Jp2LabelSize* label = nullptr);
// The same with the output names given one by one: nothing in a name is
// taken for a separator.
int jp2_decode_files(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                     Jp2DecodeInfo* info, const Jp2LabelSize* label = nullptr);

// The first line of the first error the last decode reported (what the
// user is to be told), or "" when it reported none.  Valid until the next
// decode.
const char* jp2_first_error(void);

// Whether the driver's statistics, warnings and errors are written to the
// standard streams (the default) or nowhere, as a fuzzer wants them; the
// first error is kept for jp2_first_error() either way.
void jp2_set_quiet(bool quiet);

// Whether decodes are only weighed (tests): each call checks its input and
// weighs and plans its decode as it would, then returns 0 when it would
// decode (the size it would decode through *info) or 1 with the reason it
// would refuse, decoding nothing and writing no file.  Off by default.
void jp2_set_weigh_only(bool weigh_only);

// Called with what a decode was weighed at, twice: once its header is
// weighed and about to be read (the memory reading it takes, nothing
// read beyond it), and once the whole decode is weighed and about to
// start.  The decode program sets its limits from it.  Null: none.
// Returns the hook before.
typedef void (*Jp2WeighedHook)(const Jp2Weight& weight);
Jp2WeighedHook jp2_set_weighed_hook(Jp2WeighedHook hook);

// The most memory one decode may take at once, in bytes: by default a
// quarter of the machine's memory, between 512 MB and 4 GB.  A program may
// set another (0: back to the default); however large, one tile's set-up in
// the decoder may take 384 MB at most, or a byte for each of the tile's
// samples of the bands decoded where that is more.
uint64_t jp2_memory_budget(void);
void jp2_set_memory_budget(uint64_t bytes);

// Worker threads the decoder starts beside the calling thread, which works
// too: by default one per processor this process may use (its affinity,
// its quota) beyond the first, and more where the machine has more
// processors, up to twice the usable ones, so that a decode confined to
// processors other work shares keeps its share of them.  Tests and
// benchmarks may set it (0: the calling thread alone; negative: back to
// that default).
int jp2_thread_count(void);
void jp2_set_thread_count(int threads);

// ---- the decode in a process of its own -------------------------------------

// The decode as jp2_decode_files does it, run by the decode program
// "quorvel-jp2-decode" beside the viewer (see jp2_set_decode_program_dir) in
// a child process whose memory and processor time are limited, so that a
// file the weighing misjudges costs the caller nothing but the wait: a
// decode stopped at a limit, one that takes no processor time for 10 s
// (stopped or blocked), one cancelled through the progress hook, or one
// ended any other way is refused with its reason in jp2_first_error(), and
// its outputs are removed.  The child takes the caller's budget and thread
// count, and ends with the caller, however the caller ends.
int jp2_decode_in_child(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                        Jp2DecodeInfo* info, const Jp2LabelSize* label = nullptr);

// The limits a child decode runs under: the weighing's figures and a
// margin, each with a floor, so that a file the weighing misjudges is
// stopped at a cost near what it was weighed at, and a valid product never
// is.  Memory (the child's address space): the memory weighed and a
// quarter more, 128 MB for the program itself and a stack for each of its
// threads (twice over).  Processor time: 20 s, and three times 150 ns for
// each code-stream byte read, 200 ns for each sample decoded, 4 us for
// each code-block walked and 20 us for each tile read or decoded, at or
// above what the dearest valid data took on an idle machine and a busy
// one (see jp2_limits.cpp).  Until
// the decode is weighed, the child runs under the limits of a decode
// weighed at the whole budget (jp2_memory_budget) and nothing read.
// Built with the address sanitizer, whose shadow takes terabytes of
// address space, the child's address space is left unlimited (its
// resident memory is watched), with twice the memory and 1 GB more for the
// sanitizer, and four times the time.
struct Jp2ChildLimits {
    uint64_t memory_bytes = 0;
    long cpu_ms = 0;
};
Jp2ChildLimits jp2_child_limits(const Jp2Weight& weight);
// Fixed limits for every later child decode (tests); zeros: the weighing's.
void jp2_set_child_limits(const Jp2ChildLimits& limits);

// The limits the last child decode ran under at its end, and what it used:
// its peak resident memory and its processor time.
struct Jp2ChildUse {
    Jp2ChildLimits limits;
    uint64_t peak_bytes = 0;
    long cpu_ms = 0;
};
Jp2ChildUse jp2_last_child_use(void);

// Called while a child decode runs, about every 50 ms, with the
// milliseconds since it began and the compressed file's name; false stops
// the decode as the user's cancel (and it goes on being called, its answer
// unheard, until the stopped child has ended); once more with -1 when the
// decode is over, however it ended.  Null: none.  Returns the hook before.
typedef bool (*Jp2ProgressHook)(long elapsed_ms, const char* jp2_file);
Jp2ProgressHook jp2_set_progress_hook(Jp2ProgressHook hook);

// Whether the last jp2_decode_in_child ended at the user's cancel (through
// the progress hook), which the caller need not report.
bool jp2_decode_was_cancelled(void);

// Off: jp2_decode_in_child decodes in this process, unlimited, as
// jp2_decode_files does (benchmarks weighing what the child costs).  On by
// default.
void jp2_set_decode_in_child(bool in_child);

// The folder the decode program is looked for in: by default the running
// executable's.  Programs built away from the viewer (tests, benchmarks)
// name the one it was built in; null or "" goes back to the default.
void jp2_set_decode_program_dir(const char* dir);

// How long a child may go with none of its threads running or waiting to
// run (stopped, or blocked) before it is stopped, in milliseconds (tests);
// 0: the default of 10 s.  A child kept waiting on the run queue by a busy
// machine is never stopped by this.
void jp2_set_child_stall_ms(long ms);

// ---- glue --------------------------------------------------------------------

// Whole image: the output path (KyMalloc; the caller frees it) or null after
// an error box.
char* JP2Decompress(OBJDESC* compressed_file);
// A 1-based inclusive window of the image.  The real size decoded (smaller
// than asked where the window runs past the image's edge) through
// *lines_out and *samples_out when they are not null.
char* JP2PartialDecompress(OBJDESC* compressed_file, long start_line, long stop_line,
                           long start_line_sample, long stop_line_sample,
                           long* lines_out = nullptr, long* samples_out = nullptr);
// One output file per band (bands 1..`bands` of the file), in band order;
// *decompressed_file_name becomes the path of the plain uncompressed name
// (KyMalloc).  The receiver frees every text and node with KyFree.
CV_STRING_LIST* JP2MultiBandedBSQDecompress(OBJDESC* compressed_file, char** decompressed_file_name,
                                            int bands, long start_line, long stop_line,
                                            long start_line_sample, long stop_line_sample,
                                            long* lines_out = nullptr, long* samples_out = nullptr);
// A label tree of its own for one decoded file: a copy of `image` (the
// label's IMAGE object, its keywords only) describing the file at path
// decoded_file as headerless rows of `lines` x `line_samples` samples, one
// band, in undefined records.  Returns the copy, whose parent is the new
// tree's root (free it with OdlFreeTree); null when image or the path is.
OBJDESC* JP2DecodedImageLabel(OBJDESC* image, const char* decoded_file, long lines, long line_samples);

// 0 when FILE_NAME, UNCOMPRESSED_FILE_NAME and ENCODING_TYPE = "JP2" are all
// there (new unquoted copies through the out values), else 1 after an error
// box.
int getJP2Keywords(OBJDESC* compressed_file, char** jp2_file_name, char** uncompressed_file_name,
                   char** encoding_type);

// The directory part of fname up to and including its last "]", ":", "/"
// or "\" (new text), or null.
char* get_path(const char* fname);
// directory "/" file_name, or the one that is not blank, or null (new text).
char* create_file_spec(const char* directory, const char* file_name);
// 1 for null or blanks only, else 0.
int string_is_empty(const char* string);
// Removes every `remove_char` from string in place; returns string.
char* remove_char(char* string, char remove_char);

#endif
