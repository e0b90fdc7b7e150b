// CRC-32 register updates (the zlib / IEEE 802.3 CRC, reflected polynomial 0xEDB88320).
// The updates take and return the raw register: no preset, no final inversion.
// Plain C++: no platform calls.
#pragma once

#include <cstdint>

// Tables T0..T7 of 256 entries each: T0 is the standard reflected table,
// Tk[i] = (T(k-1)[i] >> 8) ^ T0[T(k-1)[i] & 0xFF].
using TCRC32Tables = uint32_t[8][256];

// Builds the tables (once per process; later calls do nothing) and detects the
// carry-less multiply instructions. Run at unit start-up; every update below also
// makes sure of it, so a module without a unit table still gets correct values.
void InitCRC32Tables();
const TCRC32Tables& CRC32Tables();

// Byte at a time. A null data pointer or a length <= 0 leaves the register unchanged.
uint32_t CRC32Update(uint32_t crc, const void* data, int32_t len);
// Same value as CRC32Update, by the fastest kernel the processor and the system offer
// (see TCRC32Kernel), or the one chosen with CRC32SelectKernel.
uint32_t CRC32UpdateFast(uint32_t crc, const void* data, int32_t len);

// The ways CRC32UpdateFast can take, slowest first.
enum class TCRC32Kernel {
    Table,     // five interleaved table CRCs (braided), one look-up per byte: any processor
    Clmul128,  // PCLMULQDQ folding of 128-bit lanes (SSE4.1)
    Clmul256,  // VPCLMULQDQ folding of 256-bit lanes (AVX2, and the system saves YMM state)
    Clmul512,  // VPCLMULQDQ folding of 512-bit lanes (AVX-512F/BW, and the system saves ZMM state)
};
const char* CRC32KernelName(TCRC32Kernel kernel);
// True when this processor (and, for the 256- and 512-bit kernels, the system) can run it.
bool CRC32HasKernel(TCRC32Kernel kernel);
// The best kernel available here.
TCRC32Kernel CRC32BestKernel();
// Makes CRC32UpdateFast use this kernel, or the best available one below it; returns
// the kernel that is used from now on.
TCRC32Kernel CRC32SelectKernel(TCRC32Kernel kernel);
TCRC32Kernel CRC32SelectedKernel();
// One kernel by name, for tests and benchmarks; a kernel this processor lacks is never
// run: the table kernel gives the value instead.
uint32_t CRC32UpdateWith(TCRC32Kernel kernel, uint32_t crc, const void* data, int32_t len);

// The finished CRC of A followed by B from the finished CRCs of A and of B and the
// length of B (the rule of zlib's crc32_combine): ranges of one file CRC-ed apart join.
uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lenB);

// Slicing-by-8, the table update of eight bytes per step, kept as a reference path.
uint32_t CRC32UpdateSlicing8(uint32_t crc, const void* data, int32_t len);
// True when the processor offers PCLMULQDQ and SSE4.1.
bool CRC32HasClmul();
// Carry-less multiply folding (the best such kernel here); the table kernel without it.
uint32_t CRC32UpdateClmul(uint32_t crc, const void* data, int32_t len);
// true: CRC32UpdateFast uses the best kernel; false: the table kernel only.
void CRC32UseClmul(bool use);

void UCRC32Calc_Initialize();
