// Previous-pixel decoding.
//
// Format: a byte stream read record after record from the image start (any
// record format but variable-length; record boundaries carry no meaning).
// Each sample is either one byte d != 255, meaning previous + d - 127 in
// 16-bit wrap-around arithmetic, or the escape 255 followed by the sample's
// high and low byte. An escape may be split between records. The data open
// with an escape, since the first sample has no previous one.
//
// Limits: one record decodes into at most as many samples as it has bytes,
// so a sample buffer of twice the stream buffer's bytes always holds one
// record; a larger record is refused rather than written past the buffer.
//
// Moving backwards: decoding can only run forwards, so the fill keeps
// checkpoints (the file position of a record start, the index of the first
// sample it completes and the escape state before it), at most one per image
// line. A request behind the buffer resumes from the nearest checkpoint at
// or before it rather than from the image start.
#include <cstring>
#include <vector>

#include "ky_decomp.h"

namespace {

constexpr const char* kFillName = "KyReadImagePixels";

// One restart point: the stream position of a record start and the decoder
// state just before that record.
struct Checkpoint {
    long position;       // stream position of the record start
    long sample_index;   // 0-based image index of the first sample the record completes
    short previous_pixel;
    char found_255;
    char previous_byte_exists;
    unsigned char previous_byte;
};

// What `checkpoints` of ky_PP_struct points to.
struct Checkpoints {
    std::vector<Checkpoint> list;  // ascending sample_index
    // A fill failed after it had moved the stream or the state: the next
    // request must restart from a checkpoint, not read on.
    bool stale = false;
};

Checkpoints* checkpoints_of(ky_PP_struct* pp)
{
    if (pp->checkpoints == nullptr) pp->checkpoints = new Checkpoints();
    return static_cast<Checkpoints*>(pp->checkpoints);
}

// Records a restart point for a record that starts at `position` and whose
// first completed sample is `index`, unless one at most a line earlier is
// already kept. Only the frontier grows the list, so it stays sorted.
void remember(ky_PP_struct* pp, long position, long index, long line_samples)
{
    std::vector<Checkpoint>& list = checkpoints_of(pp)->list;
    if (!list.empty()) {
        const Checkpoint& last = list.back();
        if (index <= last.sample_index || index - last.sample_index < line_samples) return;
    }
    list.push_back({position, index, pp->previous_pixel, pp->found_255, pp->previous_byte_exists,
                     pp->previous_byte});
}

// The latest restart point at or before sample `index`; the image start
// (with the state cleared) when there is none.
Checkpoint restart_point(ky_PP_struct* pp, long image_start_offset, long index)
{
    Checkpoint start{image_start_offset, 0, 0, 0, 0, 0};
    if (pp->checkpoints == nullptr) return start;
    const std::vector<Checkpoint>& list = static_cast<Checkpoints*>(pp->checkpoints)->list;
    const Checkpoint* best = nullptr;
    for (const Checkpoint& c : list) {
        if (c.sample_index > index) break;
        best = &c;
    }
    return best ? *best : start;
}

int read_failure(const char* what)
{
    // End of data leaves ky_errno as it was (possibly a silent warning);
    // the failure must be printed.
    int code = ky_errno > 0 && ky_errno < KY_WARNING ? ky_errno : KY_ERR_FILE;
    return KylReportError(code, "%s: %s returned error, aborting.", kFillName, what);
}

}  // namespace

int KylPPProbe(const unsigned char* data, long size, const char* caller)
{
    if (data != nullptr && size > 0 && data[0] == 255) return 0;
    KylReportError(KY_ERR_DECOMPRESSED, "%s: first byte in Previous Pixel compressed data was not a 255.",
                   caller ? caller : kFillName);
    return 1;
}

long KylPPDecodeRecord(ky_PP_struct* pp, const unsigned char* in, long nin, short* out, long out_capacity)
{
    if (nin > out_capacity) return -1;
    long c = 0;
    for (long i = 0; i < nin; ++i) {
        unsigned char byte = in[i];
        if (pp->found_255) {
            if (pp->previous_byte_exists) {
                pp->previous_pixel = static_cast<short>((pp->previous_byte << 8) | byte);
                out[c++] = pp->previous_pixel;
                pp->found_255 = 0;
                pp->previous_byte_exists = 0;
            } else {
                pp->previous_byte = byte;
                pp->previous_byte_exists = 1;
            }
        } else if (byte == 255) {
            pp->found_255 = 1;
        } else {
            pp->previous_pixel = static_cast<short>(static_cast<unsigned short>(pp->previous_pixel + byte - 127));
            out[c++] = pp->previous_pixel;
        }
    }
    return c;
}

long KylPPFill(KyStreamStruct* stream, long image_start_offset, long line_samples, ky_PP_struct* pp,
               char* buf, long buf_bytes, long* buf_samples, long* next_line, long* next_sample,
               long start_line, long start_sample, char** data_ptr)
{
    if (stream == nullptr || pp == nullptr || buf == nullptr || buf_samples == nullptr || next_line == nullptr ||
        next_sample == nullptr || data_ptr == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: previous-pixel fill without its handle state.", kFillName);
        return 0;
    }
    if (line_samples <= 0 || start_line < 1 || start_sample < 1 || start_sample > line_samples) {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_line or start_sample.", kFillName);
        return 0;
    }
    short* samples = reinterpret_cast<short*>(buf);
    const long capacity = buf_bytes / static_cast<long>(sizeof(short));
    const long wanted = (start_line - 1) * line_samples + (start_sample - 1);
    long first = (*next_line - 1) * line_samples + (*next_sample - 1) - *buf_samples;
    // Positions of a fixed-length file that lost its last record bytes are
    // mapped by KylSeek, so only the image start is a safe restart there.
    const bool can_checkpoint = !(stream->flags & KY_MISSING_LAST_RECORD_BYTE);

    Checkpoints* state = checkpoints_of(pp);
    if (wanted < first || state->stale) {
        state->stale = true;
        Checkpoint at = can_checkpoint ? restart_point(pp, image_start_offset, wanted)
                                       : Checkpoint{image_start_offset, 0, 0, 0, 0, 0};
        if (KylSeek(stream, at.position) != 0) return read_failure("KylSeek");
        pp->previous_pixel = at.previous_pixel;
        pp->found_255 = at.found_255;
        pp->previous_byte_exists = at.previous_byte_exists;
        pp->previous_byte = at.previous_byte;
        first = at.sample_index;
        state->stale = false;
        *buf_samples = 0;
        *next_line = first / line_samples + 1;
        *next_sample = first % line_samples + 1;
    }

    for (;;) {
        if (*buf_samples > 0 && wanted < first + *buf_samples) {
            *data_ptr = buf + (wanted - first) * static_cast<long>(sizeof(short));
            return first + *buf_samples - wanted;
        }
        const long record_start = first + *buf_samples;  // first sample the next record completes
        const long position = stream->current_position;
        char* record = nullptr;
        long nread = 0;
        if (KylReadStream(stream, 0, &record, -1, &nread) != 0 || nread <= 0) {
            state->stale = true;
            return read_failure("KylReadStream");
        }
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record);
        if (record_start == 0 && !pp->found_255 && KylPPProbe(bytes, nread, kFillName) != 0) {
            state->stale = true;
            return 0;
        }
        if (nread > capacity) {
            state->stale = true;
            KylReportError(KY_ERR_DECOMPRESSED,
                           "%s: a Previous Pixel record of %ld bytes does not fit the sample buffer of %ld samples.",
                           kFillName, nread, capacity);
            return 0;
        }
        // The state before the record is what a restart at its start needs.
        if (can_checkpoint) remember(pp, position, record_start, line_samples);
        long c = KylPPDecodeRecord(pp, bytes, nread, samples, capacity);
        first = record_start;
        *buf_samples = c;
        *next_line = (first + c) / line_samples + 1;
        *next_sample = (first + c) % line_samples + 1;
    }
}

void KylPPRelease(ky_PP_struct* pp)
{
    if (pp == nullptr) return;
    delete static_cast<Checkpoints*>(pp->checkpoints);
    *pp = ky_PP_struct{};
}
