/*
 * Reads and writes the fixed parts around a distributive's packed image. ReadDistLayout seeks to
 * the tag and to the trailer, whereas TDistLayoutTaker collects the same bytes from pieces passed
 * to Update and hands them out through Take. Both decode the trailer with DecodeDistTrailer, so
 * its field order must change there and in EncodeDistTrailer together.
 */
#include "UDistLayout.h"

#include "UByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

void PutLE32(std::string& out, uint32_t v) {
    unsigned char bytes[4];
    ::PutLE32(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

std::string EncodeDistTrailer(const TDistTrailer& t) {
    std::string out;
    PutLE32(out, t.CRC);
    PutLE32(out, t.Size);
    for (int i = 0; i < 4; ++i) PutLE32(out, static_cast<uint32_t>(t.Version[i]));
    return out;
}

TDistTrailer DecodeDistTrailer(const unsigned char* p) {
    TDistTrailer t;
    t.CRC = GetLE32(p);
    t.Size = GetLE32(p + 4);
    for (int i = 0; i < 4; ++i) t.Version[i] = static_cast<int32_t>(GetLE32(p + 8 + 4 * i));
    return t;
}

TDistLayout ReadDistLayout(TStream& stream, const std::string& shownName) {
    return ReadDistLayout(stream, [&] { return shownName; });
}

TDistLayout ReadDistLayout(TStream& stream, const std::function<std::string()>& shownName) {
    TDistLayout layout;
    layout.FileSize = stream.GetSize();
    // Must come before the subtractions below: at exactly 92 bytes PackedSize is 0, and anything
    // shorter would make it negative.
    if (layout.FileSize < kDistOverhead)
        throw EDistPackerError(Format("Distributive file %s is too short (%lld bytes)", shownName().c_str(),
                                      static_cast<long long>(layout.FileSize)));
    char tag[kDistTagSize];
    stream.SetPosition(0);
    stream.ReadBuffer(tag, sizeof tag);
    layout.Tag.assign(tag, sizeof tag);
    layout.PackedSize = layout.FileSize - kDistOverhead;
    unsigned char trailer[kDistTrailerSize];
    // For a file of 1000 bytes this is 1000 - 64 - 24 = 912.
    stream.SetPosition(layout.FileSize - kDistSignatureSize - kDistTrailerSize);
    stream.ReadBuffer(trailer, sizeof trailer);
    layout.Trailer = DecodeDistTrailer(trailer);
    return layout;
}

namespace {

// The bytes of [from, from + n) of the file that lie in the piece at offset.
void CopyOverlap(const unsigned char* piece, int64_t offset, size_t size, int64_t from, unsigned char* to, int64_t n) {
    // With the trailer at 912..936 and pieces of 920 bytes, the first piece gives 8 bytes from its
    // offset 912 to the start of the target, and the second gives 16 from its offset 0 to target
    // offset 8. Pieces may therefore split a field anywhere.
    const int64_t begin = std::max(offset, from), end = std::min(offset + static_cast<int64_t>(size), from + n);
    if (begin < end) std::memcpy(to + (begin - from), piece + (begin - offset), static_cast<size_t>(end - begin));
}

}  // namespace

void TDistLayoutTaker::Update(const unsigned char* data, size_t size) {
    CopyOverlap(data, FOffset, size, 0, FTag, kDistTagSize);
    CopyOverlap(data, FOffset, size, FFileSize - kDistSignatureSize - kDistTrailerSize, FTrailer, kDistTrailerSize);
    // Offsets are counted, not passed in, so a piece skipped, repeated or out of order would shift
    // all that follow.
    FOffset += static_cast<int64_t>(size);
}

bool TDistLayoutTaker::Take(TDistLayout& layout) const {
    // Until every byte has passed, the tag or trailer may still hold their initial zeros.
    if (FOffset != FFileSize || FFileSize < kDistOverhead) return false;
    layout.FileSize = FFileSize;
    layout.Tag.assign(reinterpret_cast<const char*>(FTag), kDistTagSize);
    layout.PackedSize = FFileSize - kDistOverhead;
    layout.Trailer = DecodeDistTrailer(FTrailer);
    return true;
}
