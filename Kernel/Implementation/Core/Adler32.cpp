#include "Adler32.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ADLER32_VECTOR 1
#endif

namespace {

constexpr quint64 kBase = 65521;

quint32 ZlibAdler(quint32 running, const unsigned char* bytes, size_t length)
{
    while (length > 0) {
        const uInt piece = uInt(qMin<size_t>(length, size_t(1) << 30));
        running = quint32(adler32(running, bytes, piece));
        bytes += piece;
        length -= piece;
    }
    return running;
}

#ifdef ADLER32_VECTOR

// With 32-byte chunks, 1024 of them keep every 32-bit lane below overflow
// (the prefix sums peak near 2^30) before the sums are folded modulo 65521.
constexpr size_t kChunksPerRound = 1024;

__attribute__((target("avx2"))) quint64 LaneSum(__m256i lanes)
{
    alignas(32) quint32 values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    quint64 sum = 0;
    for (quint32 value : values)
        sum += value;
    return sum;
}

// Per 32-byte chunk: s2 gains 32 x s1 before the chunk plus each byte weighted
// by 32 - its index; s1 gains the byte sum.
__attribute__((target("avx2"))) quint32 VectorAdler(quint32 running, const unsigned char* bytes, size_t length)
{
    quint64 s1 = running & 0xFFFF;
    quint64 s2 = running >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (length >= 32) {
        const size_t chunks = qMin(length / 32, kChunksPerRound);
        length -= chunks * 32;
        __m256i sums = zero;       // byte sums so far, per lane
        __m256i prefixes = zero;   // the byte sums before each chunk, added up
        __m256i weighted = zero;
        for (size_t i = 0; i < chunks; ++i) {
            const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            prefixes = _mm256_add_epi32(prefixes, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(chunk, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(chunk, weights), ones));
            bytes += 32;
        }
        s2 = (s2 + 32 * chunks * s1 + 32 * LaneSum(prefixes) + LaneSum(weighted)) % kBase;
        s1 = (s1 + LaneSum(sums)) % kBase;
    }
    return ZlibAdler(quint32(s1 | (s2 << 16)), bytes, length);
}

bool HasVectorUnit()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

} // namespace

quint32 UpdateAdler32(quint32 running, const void* bytes, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
#ifdef ADLER32_VECTOR
    static const bool vector = HasVectorUnit();
    if (vector && length >= 64)
        return VectorAdler(running, p, length);
#endif
    return ZlibAdler(running, p, length);
}
