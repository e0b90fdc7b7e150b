#include "UCRC32Calc.h"

#include "UByteOrder.h"

#include <atomic>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#define ORVEL_CRC_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t kPoly = 0xEDB88320u;

struct TState {
    TCRC32Tables T;
    bool HasClmul = false;
};

bool DetectClmul() {
#ifdef ORVEL_CRC_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const unsigned kPclmul = 1u << 1, kSse41 = 1u << 19;
    const unsigned kSse2 = 1u << 26;
    return (c & kPclmul) && (c & kSse41) && (d & kSse2);
#else
    return false;
#endif
}

TState BuildState() {
    TState s;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        s.T[0][i] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) s.T[k][i] = (s.T[k - 1][i] >> 8) ^ s.T[0][s.T[k - 1][i] & 0xFF];
    s.HasClmul = DetectClmul();
    return s;
}

// Built on first use (thread-safe static); the unit's start-up makes the first use.
const TState& State() {
    static const TState s = BuildState();
    return s;
}

std::atomic<bool> gUseClmul{true};

inline uint32_t Bytewise(const uint32_t* t0, uint32_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = (crc >> 8) ^ t0[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t Slicing8(const TCRC32Tables& t, uint32_t crc, const uint8_t* p, size_t n) {
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && n > 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
        --n;
    }
    while (n >= 8) {
        uint32_t x = crc ^ GetLE32(p);
        uint32_t w2 = GetLE32(p + 4);
        crc = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^
              t[3][w2 & 0xFF] ^ t[2][(w2 >> 8) & 0xFF] ^ t[1][(w2 >> 16) & 0xFF] ^ t[0][w2 >> 24];
        p += 8;
        n -= 8;
    }
    return Bytewise(t[0], crc, p, n);
}

#ifdef ORVEL_CRC_X86
// Folding of the message by carry-less multiplication (four 128-bit lanes, then one),
// followed by a Barrett reduction; constants are x^k mod P in the bit-reflected domain.
// Takes n >= 64, a multiple of 16.
#define ORVEL_CLMUL_TARGET __attribute__((target("sse2,sse4.1,pclmul")))

// acc * x^128 mod P (as two 64-bit products with k), plus the next 16 bytes.
ORVEL_CLMUL_TARGET static inline __m128i Fold16(__m128i acc, __m128i k, __m128i next) {
    __m128i a = _mm_clmulepi64_si128(acc, k, 0x00), b = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

ORVEL_CLMUL_TARGET uint32_t FoldClmul(uint32_t crc, const uint8_t* p, size_t n) {
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0};
    alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    n -= 64;
    while (n >= 64) {
        __m128i a1 = _mm_clmulepi64_si128(x1, k, 0x00), b1 = _mm_clmulepi64_si128(x1, k, 0x11);
        __m128i a2 = _mm_clmulepi64_si128(x2, k, 0x00), b2 = _mm_clmulepi64_si128(x2, k, 0x11);
        __m128i a3 = _mm_clmulepi64_si128(x3, k, 0x00), b3 = _mm_clmulepi64_si128(x3, k, 0x11);
        __m128i a4 = _mm_clmulepi64_si128(x4, k, 0x00), b4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(a1, b1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(a2, b2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(a3, b3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(a4, b4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold16(x1, k, x2);
    x1 = Fold16(x1, k, x3);
    x1 = Fold16(x1, k, x4);
    while (n >= 16) {
        x1 = Fold16(x1, k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    // 128 -> 64 bits.
    const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), t);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

uint32_t Clmul(const TCRC32Tables& t, uint32_t crc, const uint8_t* p, size_t n) {
#ifdef ORVEL_CRC_X86
    if (n >= 64) {
        size_t bulk = n & ~static_cast<size_t>(15);
        crc = FoldClmul(crc, p, bulk);
        p += bulk;
        n -= bulk;
    }
#endif
    return Slicing8(t, crc, p, n);
}

}  // namespace

void InitCRC32Tables() { (void)State(); }

const TCRC32Tables& CRC32Tables() { return State().T; }

void UCRC32Calc_Initialize() { InitCRC32Tables(); }

bool CRC32HasClmul() { return State().HasClmul; }

void CRC32UseClmul(bool use) { gUseClmul.store(use, std::memory_order_relaxed); }

uint32_t CRC32Update(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    return Bytewise(State().T[0], crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
}

uint32_t CRC32UpdateSlicing8(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    return Slicing8(State().T, crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
}

uint32_t CRC32UpdateClmul(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    const TState& s = State();
    if (!s.HasClmul) return Slicing8(s.T, crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
    return Clmul(s.T, crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
}

uint32_t CRC32UpdateFast(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    const TState& s = State();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (s.HasClmul && gUseClmul.load(std::memory_order_relaxed)) return Clmul(s.T, crc, p, static_cast<size_t>(len));
    return Slicing8(s.T, crc, p, static_cast<size_t>(len));
}
