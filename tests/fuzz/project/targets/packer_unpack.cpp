// The packer's unpack on any packed image, against zlib's one-call uncompress of the same
// stream: an image unpacks exactly when its zlib stream is whole, fills the declared size
// and ends at the end of the image, and then to the same bytes; nothing is written past
// the declared size. The input as content also packs and unpacks back unchanged.
#include "FuzzCheck.h"
#include "UPackerCore.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What zlib alone makes of the image: true with the content when the stream after the
// header gives exactly declared bytes and uses every byte of the image.
bool ZlibContent(const uint8_t* data, size_t size, std::string& content) {
    if (size < kPackedHeaderSize || std::memcmp(data, "ZPK1", 4) != 0) return false;
    const uint64_t declared = LE32(data + 4);
    // No deflate stream expands one byte into more than 1032.
    if (declared > (size - kPackedHeaderSize) * 1032ull) return false;
    std::vector<Bytef> out(declared + 1);
    uLongf outLen = static_cast<uLongf>(out.size());
    uLong inLen = static_cast<uLong>(size - kPackedHeaderSize);
    if (uncompress2(out.data(), &outLen, data + kPackedHeaderSize, &inLen) != Z_OK) return false;
    if (outLen != declared || inLen != size - kPackedHeaderSize) return false;
    content.assign(reinterpret_cast<const char*>(out.data()), outLen);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    std::string want;
    const bool wantOk = ZlibContent(data, size, want);

    TMemoryStream source(image), target;
    bool ok = true;
    try {
        UnpackImage(source, target, static_cast<int64_t>(size), -1);
    } catch (const EPackerError& e) {
        ok = false;
        FUZZ_CHECK(std::strncmp(e.what(), "TPacker.Unpack: ", 16) == 0);
    }
    FUZZ_CHECK(ok == wantOk);
    if (ok) FUZZ_CHECK(target.Bytes() == want);
    if (size >= kPackedHeaderSize) FUZZ_CHECK(static_cast<uint64_t>(target.GetSize()) <= LE32(data + 4));

    // A limit below the declared size is refused before anything is written.
    if (wantOk && !want.empty()) {
        TMemoryStream again(image), limited;
        bool refused = false;
        try {
            UnpackImage(again, limited, static_cast<int64_t>(size), static_cast<int64_t>(want.size()) - 1);
        } catch (const EPackerError&) {
            refused = true;
        }
        FUZZ_CHECK(refused && limited.GetSize() == 0);
    }

    // Round trip of the input as content.
    TMemoryStream content(image), packed, back;
    PackImage(content, packed, -1);
    packed.SetPosition(0);
    UnpackImage(packed, back, packed.GetSize(), static_cast<int64_t>(size));
    FUZZ_CHECK(back.Bytes() == image);
    return 0;
}
