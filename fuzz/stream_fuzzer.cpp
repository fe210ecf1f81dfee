// Fuzz target for the record-stream reader: arbitrary file contents read in
// every record format, record by record and by byte counts at offsets, must
// give records within the stream's buffer, end or fail cleanly, and never
// crash, hang or read past what the file holds.
//
// Input layout: byte 0 record type (mod 5; 0 sniffs), bytes 1-2 record bytes,
// byte 3 FILE_RECORDS, bytes 4-7 steer the seeks; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader || size > kMaxInput) return 0;
    fuzz::quiet();
    int record_type = data[0] % 5;
    long record_bytes = 1 + long(data[1] | (data[2] << 8)) % 40000;
    long file_records = data[3] % 16;
    const size_t file_size = size - kHeader;

    static const std::string path = fuzz::scratch_path("stream", ".dat");
    if (!fuzz::write_file(path, data + kHeader, file_size)) return 0;

    KyStreamStruct* s = KylOpenStream(path.c_str(), record_type, record_bytes, file_records, "r");
    if (s) {
        // Record by record from the start into the stream's own buffer.
        size_t delivered = 0;
        for (int i = 0; i < 200000; ++i) {
            char* buf = nullptr;
            long n = -7;
            int result = KylReadStream(s, 0, &buf, -1, &n);
            fuzz::check(result >= -1 && result <= 1);
            if (result != 0) break;
            fuzz::check(n >= 0 && n <= s->buf_siz + 2);
            delivered += size_t(n);
            // A fixed-length file missing its LFs gains one per record.
            fuzz::check(delivered <= 2 * file_size + 2);
            if (n == 0 && s->record_type != KY_VARIABLE_LENGTH) break;
        }
        // Seeks and counted reads steered by the header, into a caller buffer
        // as large as any read can deliver.
        std::vector<char> mine(size_t(s->buf_siz) + 300);
        for (int k = 0; k < 4; ++k) {
            long offset = long(data[4 + k]) * long(1 + file_size / 256);
            if (s->record_type == KY_VARIABLE_LENGTH) offset = data[4 + k] % 8;
            long count = (k % 2) ? long(data[4 + k]) + 1 : 0;
            char* buf = mine.data();
            long n = -7;
            int result = KylReadStream(s, count, &buf, offset, &n);
            fuzz::check(result >= -1 && result <= 1);
            if (result == 0) fuzz::check(n >= 0 && n <= long(mine.size()));
        }
        KylCloseStream(s);
    }
    std::remove(path.c_str());
    return 0;
}
