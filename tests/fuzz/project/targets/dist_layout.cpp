// The layout reader of a distributive (tag and trailer found from the end) on any bytes:
// a file shorter than the overhead is refused with the system's message, a longer one
// gives back exactly the bytes it was read from.
#include "FuzzCheck.h"
#include "UDistLayout.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TMemoryStream stream(bytes);
    TDistLayout layout;
    try {
        layout = ReadDistLayout(stream, "x.dist");
    } catch (const EDistPackerError& e) {
        FUZZ_CHECK(size < static_cast<size_t>(kDistOverhead));
        FUZZ_CHECK(e.Message() == Format("Distributive file x.dist is too short (%u bytes)", unsigned(size)));
        return 0;
    }
    FUZZ_CHECK(size >= static_cast<size_t>(kDistOverhead));
    FUZZ_CHECK(layout.FileSize == static_cast<int64_t>(size));
    FUZZ_CHECK(layout.PackedOffset == kDistTagSize);
    FUZZ_CHECK(layout.PackedSize == static_cast<int64_t>(size) - kDistOverhead);
    FUZZ_CHECK(layout.Tag == bytes.substr(0, kDistTagSize));
    FUZZ_CHECK(layout.TagValid() == (std::memcmp(data, "DSIG", 4) == 0));
    const size_t at = size - kDistSignatureSize - kDistTrailerSize;
    FUZZ_CHECK(EncodeDistTrailer(layout.Trailer) == bytes.substr(at, kDistTrailerSize));
    // A trailer version with non-negative parts prints and parses back to the same
    // numbers, when every part passes the parser's guard (ten digits: the first nine
    // plus the last at most 214748364).
    bool parsable = true;
    for (int i = 0; i < 4; ++i) {
        const int32_t v = layout.Trailer.Version[i];
        parsable = parsable && v >= 0 && (v < 1000000000 || v / 10 + v % 10 <= 214748364);
    }
    if (parsable) {
        TVersionParts back;
        FUZZ_CHECK(StrToVersion(VersionToStr(layout.Trailer.Version).c_str(), back));
        FUZZ_CHECK(back == layout.Trailer.Version);
    }
    return 0;
}
