// The plain read the CRC benchmarks compare with: every byte of a block loaded with the
// widest vector loads this processor and system offer (AVX2, else SSE2), four
// independent accumulators, so that only the memory sets its speed. Portable: the Wine
// benchmarks and the native one share it.
#pragma once

#include "UCRC32Calc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

__attribute__((target("avx2"))) inline uint32_t BenchVectorReadAvx2(const uint8_t* p, size_t n) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    a = _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    uint32_t r = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1))));
    for (; i < n; ++i) r ^= p[i];
    return r;
}

__attribute__((target("sse2"))) inline uint32_t BenchVectorReadSse2(const uint8_t* p, size_t n) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a = _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_xor_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        c = _mm_xor_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        d = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    uint32_t r = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d))));
    for (; i < n; ++i) r ^= p[i];
    return r;
}
#endif

// The name of the read BenchVectorRead makes here.
inline const char* BenchVectorReadName() {
#if defined(__i386__) || defined(__x86_64__)
    // The 256-bit CRC kernel needs what the AVX2 read does: the instructions and the
    // system saving the YMM registers.
    return CRC32HasKernel(TCRC32Kernel::Clmul256) ? "vector read (AVX2)" : "vector read (SSE2)";
#else
    return "plain read";
#endif
}

inline uint32_t BenchVectorRead(const uint8_t* p, size_t n) {
#if defined(__i386__) || defined(__x86_64__)
    return CRC32HasKernel(TCRC32Kernel::Clmul256) ? BenchVectorReadAvx2(p, n) : BenchVectorReadSse2(p, n);
#else
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) r ^= p[i];
    return r;
#endif
}
