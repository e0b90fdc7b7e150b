// The whole-program check of embed-key on any bytes: an image it takes for whole has
// every section and its symbol strings inside the file, and any cut into the last byte
// that the image uses is refused.
#include "FuzzCheck.h"
#include "UPEImage.h"

#include <algorithm>

namespace {
uint64_t Get16(const uint8_t* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8; }
uint64_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason;
    if (!CheckPEImage(data, size, reason)) {
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(reason.empty());
    // The last byte in use: the end of the headers, of each section's data, of the
    // symbol strings.
    const uint64_t pe = Get32(data + 0x3C);
    const uint64_t sections = Get16(data + pe + 6), optionalSize = Get16(data + pe + 20);
    const uint64_t table = pe + 24 + optionalSize;
    uint64_t end = std::max<uint64_t>(Get32(data + pe + 24 + 60), table + sections * 40);
    for (uint64_t i = 0; i < sections; ++i) {
        const uint8_t* s = data + table + i * 40;
        if (Get32(s + 16)) end = std::max(end, Get32(s + 20) + Get32(s + 16));
    }
    if (Get32(data + pe + 12)) {
        const uint64_t strings = Get32(data + pe + 12) + Get32(data + pe + 16) * 18;
        end = std::max(end, strings + std::max<uint64_t>(4, Get32(data + strings)));
    }
    FUZZ_CHECK(end <= size);
    if (end > 64) {
        std::string cutReason;
        FUZZ_CHECK(!CheckPEImage(data, static_cast<size_t>(end - 1), cutReason));
    }
    return 0;
}
