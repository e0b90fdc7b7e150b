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
// Five lanes measured fastest for the 32-bit target (four: 10 % slower, six to eight:
// no gain), and they fit its registers.
const int kBraidLanes = 5;

// The tables live at fixed addresses: the 32-bit target then needs no register to find
// them, and the braided loop keeps its five lanes in registers.
TCRC32Tables gT;
// gBraid[j][b]: byte b at byte j of a 32-bit lane word, carried forward over one braid
// block (kBraidLanes words).
uint32_t gBraid[4][256];

struct TState {
    bool HasClmul = false;
    bool HasVClmul = false;
    bool HasVClmul512 = false;
};

struct TCpuFeatures {
    bool Clmul = false, VClmul = false, VClmul512 = false;
};

TCpuFeatures DetectFeatures() {
    TCpuFeatures f;
#ifdef ORVEL_CRC_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const unsigned kPclmul = 1u << 1, kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;
    const unsigned kSse2 = 1u << 26;
    f.Clmul = (c & kPclmul) && (c & kSse41) && (d & kSse2);
    if (!f.Clmul || !(c & kOsxsave) || !(c & kAvx)) return f;
    // The processor may have the instructions while the system does not save the upper
    // halves of the YMM registers on a thread switch: XCR0 must enable SSE and AVX state.
    unsigned xcr0Lo, xcr0Hi;
    __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
    if ((xcr0Lo & 6u) != 6u) return f;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
    const unsigned kAvx2 = 1u << 5;      // EBX
    const unsigned kVpclmul = 1u << 10;  // ECX
    f.VClmul = (b & kAvx2) && (c & kVpclmul);
    // The 512-bit registers too: XCR0 must enable the opmask and both ZMM state parts
    // (the system saves them on a thread switch), beside the instructions.
    const unsigned kAvx512f = 1u << 16, kAvx512bw = 1u << 30;  // EBX
    const unsigned kZmmState = (1u << 5) | (1u << 6) | (1u << 7);
    f.VClmul512 = f.VClmul && (b & kAvx512f) && (b & kAvx512bw) && (xcr0Lo & kZmmState) == kZmmState;
#endif
    return f;
}

TState BuildState() {
    TState s;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        gT[0][i] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) gT[k][i] = (gT[k - 1][i] >> 8) ^ gT[0][gT[k - 1][i] & 0xFF];
    for (int j = 0; j < 4; ++j)
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << (8 * j);
            for (int z = 0; z < 4 * kBraidLanes; ++z) r = (r >> 8) ^ gT[0][r & 0xFF];
            gBraid[j][b] = r;
        }
    TCpuFeatures f = DetectFeatures();
    s.HasClmul = f.Clmul;
    s.HasVClmul = f.VClmul;
    s.HasVClmul512 = f.VClmul512;
    return s;
}

// Built on first use (thread-safe static); the unit's start-up makes the first use.
const TState& State() {
    static const TState s = BuildState();
    return s;
}

std::atomic<int> gSelected{static_cast<int>(TCRC32Kernel::Clmul512)};

inline uint32_t Bytewise(const uint32_t* t0, uint32_t crc, const uint8_t* p, size_t n) {
    while (n--) crc = (crc >> 8) ^ t0[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t Slicing8(const uint32_t (*t)[256], uint32_t crc, const uint8_t* p, size_t n) {
    while ((reinterpret_cast<uintptr_t>(p) & 3) != 0 && n > 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
        --n;
    }
    while (n >= 8) {
        uint32_t x = crc ^ GetLE32(p);
        uint32_t w2 = GetLE32(p + 4);
        crc = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][w2 & 0xFF] ^
              t[2][(w2 >> 8) & 0xFF] ^ t[1][(w2 >> 16) & 0xFF] ^ t[0][w2 >> 24];
        p += 8;
        n -= 8;
    }
    return Bytewise(t[0], crc, p, n);
}

inline uint32_t BraidWord(uint32_t w) {
    return gBraid[0][w & 0xFF] ^ gBraid[1][(w >> 8) & 0xFF] ^ gBraid[2][(w >> 16) & 0xFF] ^ gBraid[3][w >> 24];
}

inline uint32_t Word4(uint32_t x) {
    return gT[3][x & 0xFF] ^ gT[2][(x >> 8) & 0xFF] ^ gT[1][(x >> 16) & 0xFF] ^ gT[0][x >> 24];
}

// Five independent registers, each taking every fifth 32-bit word: the look-ups of one
// lane do not wait for the others, so they overlap in the processor (a table CRC is
// bound by the chain through its register). Each lane's register is carried over a whole
// block of five words at once (Braid); the last block takes the lanes' registers in with
// the plain tables.
uint32_t Braided(uint32_t crc, const uint8_t* p, size_t n) {
    static_assert(kBraidLanes == 5, "five lanes below");
    const size_t kBlock = 4 * kBraidLanes;
    if (n >= 2 * kBlock) {
        uint32_t c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        const uint8_t* last = p + (n / kBlock - 1) * kBlock;
        for (; p < last; p += kBlock) {
            uint32_t w0 = c0 ^ GetLE32(p), w1 = c1 ^ GetLE32(p + 4), w2 = c2 ^ GetLE32(p + 8),
                     w3 = c3 ^ GetLE32(p + 12), w4 = c4 ^ GetLE32(p + 16);
            c0 = BraidWord(w0);
            c1 = BraidWord(w1);
            c2 = BraidWord(w2);
            c3 = BraidWord(w3);
            c4 = BraidWord(w4);
        }
        crc = Word4(c0 ^ GetLE32(p));
        crc = Word4(crc ^ c1 ^ GetLE32(p + 4));
        crc = Word4(crc ^ c2 ^ GetLE32(p + 8));
        crc = Word4(crc ^ c3 ^ GetLE32(p + 12));
        crc = Word4(crc ^ c4 ^ GetLE32(p + 16));
        p += kBlock;
        n = n % kBlock;
    }
    return Slicing8(gT, crc, p, n);
}

#ifdef ORVEL_CRC_X86
// Folding of the message by carry-less multiplication followed by a Barrett reduction.
// Folding a 128-bit lane A forward by D bits is A.lo * (x^(D+32) mod P) xor
// A.hi * (x^(D-32) mod P), constants bit-reflected and shifted left by one. On the 32-bit
// target there are eight vector registers: each loop keeps four accumulators, one
// constant and two products in registers.
#define ORVEL_CLMUL_TARGET __attribute__((target("sse2,sse4.1,pclmul")))
#define ORVEL_VCLMUL_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))

alignas(16) const uint64_t kFold512[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) const uint64_t kFold128[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) const uint64_t kFold64[2] = {0x0163cd6124ull, 0};
alignas(16) const uint64_t kBarrett[2] = {0x01db710641ull, 0x01f7011641ull};  // P and x^64 div P

ORVEL_CLMUL_TARGET inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// acc folded forward by the distance of k, plus the next 16 bytes.
ORVEL_CLMUL_TARGET inline __m128i Fold16(__m128i acc, __m128i k, __m128i next) {
    __m128i a = _mm_clmulepi64_si128(acc, k, 0x00), b = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// x1 holds the message folded up to p; folds the remaining n bytes (a multiple of 16)
// 16 at a time and reduces the 128 bits to the 32-bit register.
ORVEL_CLMUL_TARGET inline uint32_t FinishFold(__m128i x1, const uint8_t* p, size_t n) {
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    while (n >= 16) {
        x1 = Fold16(x1, k, Load16(p));
        p += 16;
        n -= 16;
    }
    // 128 -> 64 bits.
    const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), t);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Four 128-bit lanes, 64 bytes per step. Takes n >= 64, a multiple of 16.
ORVEL_CLMUL_TARGET uint32_t Fold128(uint32_t crc, const uint8_t* p, size_t n) {
    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = Fold16(x1, k, Load16(p));
        x2 = Fold16(x2, k, Load16(p + 16));
        x3 = Fold16(x3, k, Load16(p + 32));
        x4 = Fold16(x4, k, Load16(p + 48));
        p += 64;
        n -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    x1 = Fold16(x1, k, x2);
    x1 = Fold16(x1, k, x3);
    x1 = Fold16(x1, k, x4);
    return FinishFold(x1, p, n);
}

ORVEL_VCLMUL_TARGET inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ORVEL_VCLMUL_TARGET inline __m256i Broadcast(const uint64_t* k) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(k)));
}

// Both 128-bit lanes of acc folded forward by the distance of k, plus next.
ORVEL_VCLMUL_TARGET inline __m256i Fold32(__m256i acc, __m256i k, __m256i next) {
    __m256i a = _mm256_clmulepi64_epi128(acc, k, 0x00), b = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(a, b), next);
}

// Folding distances of 256 * j bits, j = 1..4: the constants for the lane pair lo, hi.
alignas(16) const uint64_t kFoldBy256[5][2] = {{0, 0},
                                               {0x00f1da05aaull, 0x015a546366ull},
                                               {0x0154442bd4ull, 0x01c6e41596ull},
                                               {0x00df068dc2ull, 0x018cb44e58ull},
                                               {0x01e88ef372ull, 0x014a7fe880ull}};

// Four 256-bit accumulators (eight lanes), 128 bytes per step. Takes n >= 128, a
// multiple of 16. The multiplier's throughput, not the chains' latency, sets the speed
// from four accumulators on, and four leave room in the 32-bit target's eight registers
// (four accumulators, the constant, two products): named variables, not an array, so
// that they stay in registers.
ORVEL_VCLMUL_TARGET uint32_t Fold256(uint32_t crc, const uint8_t* p, size_t n) {
    __m256i y1 = _mm256_xor_si256(Load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i y2 = Load32(p + 32), y3 = Load32(p + 64), y4 = Load32(p + 96);
    const __m256i k = Broadcast(kFoldBy256[4]);
    p += 128;
    n -= 128;
    while (n >= 128) {
        y1 = Fold32(y1, k, Load32(p));
        y2 = Fold32(y2, k, Load32(p + 32));
        y3 = Fold32(y3, k, Load32(p + 64));
        y4 = Fold32(y4, k, Load32(p + 96));
        p += 128;
        n -= 128;
    }
    // Every accumulator onto the last one, then its first lane onto its second.
    y4 = Fold32(y1, Broadcast(kFoldBy256[3]), y4);
    y4 = Fold32(y2, Broadcast(kFoldBy256[2]), y4);
    y4 = Fold32(y3, Broadcast(kFoldBy256[1]), y4);
    __m128i x1 = Fold16(_mm256_castsi256_si128(y4), _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128)),
                        _mm256_extracti128_si256(y4, 1));
    return FinishFold(x1, p, n);
}

// GCC 12's AVX-512 headers build some results from an undefined register value, which
// its own -Wuninitialized then reports at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define ORVEL_VCLMUL512_TARGET __attribute__((target("avx512f,avx512bw,avx2,pclmul,vpclmulqdq")))

// Folding distances of 512 * j bits, j = 1..4: the constants for the lane pair lo, hi.
alignas(16) const uint64_t kFoldBy512[5][2] = {{0, 0},
                                               {0x0154442bd4ull, 0x01c6e41596ull},
                                               {0x01e88ef372ull, 0x014a7fe880ull},
                                               {0x01821d8bc0ull, 0x012e958ac4ull},
                                               {0x011542778aull, 0x01322d1430ull}};

ORVEL_VCLMUL512_TARGET inline __m512i Load64(const uint8_t* p) { return _mm512_loadu_si512(p); }

ORVEL_VCLMUL512_TARGET inline __m512i Broadcast512(const uint64_t* k) {
    const long long lo = static_cast<long long>(k[0]), hi = static_cast<long long>(k[1]);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

// The four 128-bit lanes of acc folded forward by the distance of k, plus next (the
// three-way exclusive or is one instruction).
ORVEL_VCLMUL512_TARGET inline __m512i Fold64(__m512i acc, __m512i k, __m512i next) {
    const __m512i a = _mm512_clmulepi64_epi128(acc, k, 0x00), b = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, next, 0x96);
}

// Four 512-bit accumulators (sixteen lanes), 256 bytes per step. Takes n >= 256, a
// multiple of 16. Four accumulators, the constant and two products fill seven of the
// 32-bit target's eight registers, and four keep the multiplier busy.
ORVEL_VCLMUL512_TARGET uint32_t Fold512(uint32_t crc, const uint8_t* p, size_t n) {
    __m512i z1 = _mm512_xor_si512(Load64(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i z2 = Load64(p + 64), z3 = Load64(p + 128), z4 = Load64(p + 192);
    const __m512i k = Broadcast512(kFoldBy512[4]);
    p += 256;
    n -= 256;
    while (n >= 256) {
        z1 = Fold64(z1, k, Load64(p));
        z2 = Fold64(z2, k, Load64(p + 64));
        z3 = Fold64(z3, k, Load64(p + 128));
        z4 = Fold64(z4, k, Load64(p + 192));
        p += 256;
        n -= 256;
    }
    // Every accumulator onto the last one, its lower half onto its upper, then the same
    // for the 256 bits left.
    z4 = Fold64(z1, Broadcast512(kFoldBy512[3]), z4);
    z4 = Fold64(z2, Broadcast512(kFoldBy512[2]), z4);
    z4 = Fold64(z3, Broadcast512(kFoldBy512[1]), z4);
    const __m256i upper = _mm512_castsi512_si256(_mm512_shuffle_i64x2(z4, z4, 0xEE));
    const __m256i y = Fold32(_mm512_castsi512_si256(z4), Broadcast(kFoldBy256[1]), upper);
    const __m128i x1 = Fold16(_mm256_castsi256_si128(y), _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128)),
                              _mm256_extracti128_si256(y, 1));
    return FinishFold(x1, p, n);
}
#pragma GCC diagnostic pop
#endif

uint32_t RunTable(uint32_t crc, const uint8_t* p, size_t n) { return Braided(crc, p, n); }

#ifdef ORVEL_CRC_X86
// A folding kernel takes the whole 16-byte blocks of a piece of at least `least` bytes;
// the caller's next path takes the rest.
uint32_t FoldBlocks(uint32_t (*fold)(uint32_t, const uint8_t*, size_t), size_t least, uint32_t crc, const uint8_t*& p,
                    size_t& n) {
    if (n < least) return crc;
    const size_t bulk = n & ~static_cast<size_t>(15);
    crc = fold(crc, p, bulk);
    p += bulk;
    n -= bulk;
    return crc;
}
#endif

uint32_t RunClmul128(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef ORVEL_CRC_X86
    crc = FoldBlocks(Fold128, 64, crc, p, n);
#endif
    return RunTable(crc, p, n);
}

uint32_t RunClmul256(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef ORVEL_CRC_X86
    // Below a few steps of 128 bytes the wider set-up does not pay.
    crc = FoldBlocks(Fold256, 512, crc, p, n);
#endif
    return RunClmul128(crc, p, n);
}

uint32_t RunClmul512(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef ORVEL_CRC_X86
    crc = FoldBlocks(Fold512, 1024, crc, p, n);
#endif
    return RunClmul256(crc, p, n);
}

TCRC32Kernel Available(TCRC32Kernel wanted) {
    const TState& s = State();
    if (wanted == TCRC32Kernel::Clmul512 && !s.HasVClmul512) wanted = TCRC32Kernel::Clmul256;
    if (wanted == TCRC32Kernel::Clmul256 && !s.HasVClmul) wanted = TCRC32Kernel::Clmul128;
    if (wanted == TCRC32Kernel::Clmul128 && !s.HasClmul) wanted = TCRC32Kernel::Table;
    return wanted;
}

uint32_t Run(TCRC32Kernel kernel, uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const size_t n = static_cast<size_t>(len);
    switch (Available(kernel)) {
        case TCRC32Kernel::Clmul512:
            return RunClmul512(crc, p, n);
        case TCRC32Kernel::Clmul256:
            return RunClmul256(crc, p, n);
        case TCRC32Kernel::Clmul128:
            return RunClmul128(crc, p, n);
        default:
            return RunTable(crc, p, n);
    }
}

}  // namespace

void InitCRC32Tables() { (void)State(); }

const TCRC32Tables& CRC32Tables() {
    InitCRC32Tables();
    return gT;
}

void UCRC32Calc_Initialize() { InitCRC32Tables(); }

const char* CRC32KernelName(TCRC32Kernel kernel) {
    switch (kernel) {
        case TCRC32Kernel::Clmul512:
            return "VPCLMULQDQ 512-bit";
        case TCRC32Kernel::Clmul256:
            return "VPCLMULQDQ 256-bit";
        case TCRC32Kernel::Clmul128:
            return "PCLMULQDQ 128-bit";
        default:
            return "table (braided, five lanes)";
    }
}

bool CRC32HasKernel(TCRC32Kernel kernel) { return Available(kernel) == kernel; }

TCRC32Kernel CRC32BestKernel() { return Available(TCRC32Kernel::Clmul512); }

TCRC32Kernel CRC32SelectKernel(TCRC32Kernel kernel) {
    gSelected.store(static_cast<int>(kernel), std::memory_order_relaxed);
    return CRC32SelectedKernel();
}

TCRC32Kernel CRC32SelectedKernel() {
    return Available(static_cast<TCRC32Kernel>(gSelected.load(std::memory_order_relaxed)));
}

uint32_t CRC32UpdateWith(TCRC32Kernel kernel, uint32_t crc, const void* data, int32_t len) {
    return Run(kernel, crc, data, len);
}

bool CRC32HasClmul() { return State().HasClmul; }

void CRC32UseClmul(bool use) { CRC32SelectKernel(use ? TCRC32Kernel::Clmul512 : TCRC32Kernel::Table); }

uint32_t CRC32Update(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    InitCRC32Tables();
    return Bytewise(gT[0], crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
}

namespace {

// a * b modulo the polynomial, both bit-reflected (x^0 is the top bit).
uint32_t MultModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

}  // namespace

uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lenB) {
    if (lenB <= 0) return crcA;
    // crcA moves over the 8 * lenB bits of B: times x^(8 * lenB), by squaring.
    uint32_t power = 1u << 31;         // x^0
    uint32_t square = 1u << (31 - 8);  // x^8
    for (uint64_t n = static_cast<uint64_t>(lenB); n != 0; n >>= 1) {
        if (n & 1) power = MultModP(power, square);
        square = MultModP(square, square);
    }
    return MultModP(power, crcA) ^ crcB;
}

uint32_t CRC32UpdateSlicing8(uint32_t crc, const void* data, int32_t len) {
    if (!data || len <= 0) return crc;
    InitCRC32Tables();
    return Slicing8(gT, crc, static_cast<const uint8_t*>(data), static_cast<size_t>(len));
}

uint32_t CRC32UpdateClmul(uint32_t crc, const void* data, int32_t len) {
    return Run(TCRC32Kernel::Clmul512, crc, data, len);
}

uint32_t CRC32UpdateFast(uint32_t crc, const void* data, int32_t len) {
    return Run(static_cast<TCRC32Kernel>(gSelected.load(std::memory_order_relaxed)), crc, data, len);
}
