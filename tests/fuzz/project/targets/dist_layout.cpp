// The layout reader of a distributive (tag and trailer found from the end) on any bytes:
// a file shorter than the overhead is refused with the system's message, a longer one
// gives back exactly the bytes it was read from. The layout taken from the same bytes as
// they pass in pieces is the one read.
#include "FuzzCheck.h"
#include "UDistLayout.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TMemoryStream stream(bytes);
    // Pieces of a length the first byte chooses (1 to 256).
    TDistLayoutTaker taker(static_cast<int64_t>(size));
    const size_t piece = size > 0 ? size_t(data[0]) + 1 : 1;
    for (size_t at = 0; at < size; at += piece) taker.Update(data + at, std::min(piece, size - at));
    TDistLayout taken;
    const bool took = taker.Take(taken);
    TDistLayout layout;
    try {
        layout = ReadDistLayout(stream, "x.dist");
    } catch (const EDistPackerError& e) {
        FUZZ_CHECK(!took);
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
    FUZZ_CHECK(took);
    FUZZ_CHECK(taken.Tag == layout.Tag && taken.FileSize == layout.FileSize);
    FUZZ_CHECK(taken.PackedOffset == layout.PackedOffset && taken.PackedSize == layout.PackedSize);
    FUZZ_CHECK(EncodeDistTrailer(taken.Trailer) == EncodeDistTrailer(layout.Trailer));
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
