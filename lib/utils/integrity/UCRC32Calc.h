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
// Same value as CRC32Update, eight bytes per step (slicing-by-8), or with carry-less
// multiplication folding where the processor has it.
uint32_t CRC32UpdateFast(uint32_t crc, const void* data, int32_t len);

// The two paths behind CRC32UpdateFast, for tests and benchmarks.
uint32_t CRC32UpdateSlicing8(uint32_t crc, const void* data, int32_t len);
// True when the processor offers PCLMULQDQ and SSE4.1.
bool CRC32HasClmul();
// Carry-less multiply folding; only when CRC32HasClmul() is true.
uint32_t CRC32UpdateClmul(uint32_t crc, const void* data, int32_t len);
// Lets CRC32UpdateFast use (true, when available) or avoid (false) the folding path.
void CRC32UseClmul(bool use);

void UCRC32Calc_Initialize();
