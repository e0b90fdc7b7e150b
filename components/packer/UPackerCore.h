// The packer's work on plain streams, without COM or Windows (it also runs in the native
// fuzzing build against the host's zlib).
//
// Packed image (little-endian): "ZPK1" (4 bytes), the content's size in bytes (uint32),
// then one zlib stream (RFC 1950, with its Adler-32) of the content.
#pragma once

#include "UStreamCore.h"
#include "USysCore.h"

#include <cstdint>

class EPackerError : public Exception {
public:
    using Exception::Exception;
};

constexpr int kPackedHeaderSize = 8;

// The work of the methods, on plain streams (they never raise from the streams' side:
// the callers' streams arrive wrapped, see PackerLib_TLB_Prepared.h).
void PackImage(TStream& source, TStream& target, int64_t count);
// maxSize < 0: no limit besides the size the image declares.
void UnpackImage(TStream& source, TStream& target, int64_t count, int64_t maxSize);
