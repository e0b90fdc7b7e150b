// Byte layout of a distributive: the tag, the trailer found from the end, the signature.
// Plain C++ over the abstract stream, so the reader of these outside bytes also runs in
// the native fuzzing build.
#pragma once

#include "UFileVer.h"
#include "UStreamCore.h"
#include "USysCore.h"

#include <cstdint>
#include <functional>
#include <string>

class EDistPackerError : public Exception {
public:
    using Exception::Exception;
};

// ---- Byte layout (integers little-endian):
//   tag "DSIG" (4) | packed image (N) | CRC (4) | size (4) | version (16) | signature (64)
// The trailer is found from the end: it starts at file size - 88. The signature covers
// every byte before it.
constexpr char kDistTag[] = "DSIG";
constexpr int kDistTagSize = 4;
constexpr int kDistTrailerSize = 24;
constexpr int kDistSignatureSize = 64;
constexpr int kDistOverhead = kDistTagSize + kDistTrailerSize + kDistSignatureSize;  // 92

struct TDistTrailer {
    uint32_t CRC = 0;   // CRC-32 of the unpacked content
    uint32_t Size = 0;  // length of the unpacked content
    TVersionParts Version;
};

// The 24 trailer bytes and back.
std::string EncodeDistTrailer(const TDistTrailer& trailer);
TDistTrailer DecodeDistTrailer(const unsigned char* bytes);

// What the layout of one distributive says, read without unpacking or verifying.
struct TDistLayout {
    std::string Tag;  // the first four bytes as found
    int64_t FileSize = 0;
    int64_t PackedOffset = kDistTagSize;
    int64_t PackedSize = 0;  // file size - 92
    TDistTrailer Trailer;
    bool TagValid() const { return Tag == kDistTag; }
};

// Reads tag and trailer of the distributive held by the whole stream (its position is
// left after the trailer). A stream shorter than 92 bytes raises EDistPackerError
// "Distributive file %s is too short" with shownName.
TDistLayout ReadDistLayout(TStream& stream, const std::string& shownName);
// The same, the name made only for that message.
TDistLayout ReadDistLayout(TStream& stream, const std::function<std::string()>& shownName);

// Tag and trailer taken from the bytes of the whole file as a reader that reads every
// byte anyway passes them, in order: no second read of them.
class TDistLayoutTaker {
public:
    explicit TDistLayoutTaker(int64_t fileSize) : FFileSize(fileSize) {}
    void Update(const unsigned char* data, size_t size);
    // The layout ReadDistLayout would read; false while not every byte has passed, or
    // when the file is too short to hold one (ReadDistLayout says so).
    bool Take(TDistLayout& layout) const;

private:
    const int64_t FFileSize;
    int64_t FOffset = 0;
    unsigned char FTag[kDistTagSize] = {};
    unsigned char FTrailer[kDistTrailerSize] = {};
};
