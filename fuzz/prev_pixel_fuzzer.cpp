// Fuzz target for the previous-pixel fill: arbitrary data read through a
// fixed-length record stream, by windows that move forwards and backwards
// (so restarts from checkpoints happen), must give exactly the samples of a
// one-piece decode of the same bytes, or fail with a report.
//
// Input layout: byte 0 record bytes (1..64), byte 1 samples per line
// (1..32), bytes 2-9 the lines asked for, in order; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

constexpr size_t kHeader = 10;
constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader + 1 || size > kMaxInput) return 0;
    fuzz::quiet();
    const long record_bytes = 1 + data[0] % 64;
    const long samples = 1 + data[1] % 32;
    const uint8_t* body = data + kHeader;
    const long body_size = long(size - kHeader);

    // The reference: every byte decoded in one piece. Only whole records
    // reach the fill, so only the samples of those are comparable.
    const long whole = body_size - body_size % record_bytes;
    ky_PP_struct ref_state{};
    std::vector<short> reference(size_t(whole) + 1);
    long total = KylPPDecodeRecord(&ref_state, body, whole, reference.data(), long(reference.size()));
    fuzz::check(total >= 0);
    KylPPRelease(&ref_state);

    static const std::string path = fuzz::scratch_path("pp", ".dat");
    if (!fuzz::write_file(path, body, size_t(body_size))) return 0;
    KyStreamStruct* stream = KylOpenStream(path.c_str(), KY_FIXED_LENGTH, record_bytes, 0, "r");
    if (stream == nullptr) return 0;
    std::vector<char> buf(size_t(2 * stream->buf_siz));
    ky_PP_struct pp{};
    long buf_samples = 0, next_line = 1, next_sample = 1;
    for (size_t i = 2; i < kHeader; ++i) {
        const long line = 1 + data[i] % 64;
        const long sample = 1 + long(data[i] / 64) % samples;
        char* ptr = nullptr;
        long n = KylPPFill(stream, 0, samples, &pp, buf.data(), long(buf.size()), &buf_samples, &next_line,
                           &next_sample, line, sample, &ptr);
        if (n == 0) continue;
        fuzz::check(n > 0 && n <= buf_samples);
        fuzz::check(ptr >= buf.data() && ptr + 2 * n <= buf.data() + buf.size());
        const long index = (line - 1) * samples + (sample - 1);
        fuzz::check(index + n <= total);
        for (long k = 0; k < n; ++k) {
            short v;
            std::memcpy(&v, ptr + 2 * k, 2);
            fuzz::check(v == reference[size_t(index + k)]);
        }
    }
    KylPPRelease(&pp);
    KylCloseStream(stream);
    std::remove(path.c_str());
    return 0;
}
