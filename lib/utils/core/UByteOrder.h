// Little-endian 32-bit numbers in byte buffers (the distributive layout, the packed
// format, CRC blocks), independent of the machine's own byte order. Portable.
#pragma once

#include <cstdint>

inline uint32_t GetLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
