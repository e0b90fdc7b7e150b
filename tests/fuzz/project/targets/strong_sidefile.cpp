// The side-file reader on any bytes (a ".sig" file comes from a folder others may write):
// it refuses with a reason or gives a record that encodes back to exactly the bytes read;
// a record read this way is then checked against a statement of the input without
// failing loudly, and never verifies under a key that did not make it.
#include "FuzzCheck.h"
#include "UStrongSignCore.h"

#include <cstring>

using namespace strongsign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSideFile side;
    try {
        side = DecodeSideFile(data, size);
    } catch (const EStrongFormatError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
        return 0;
    }
    FUZZ_CHECK(size == kSideFileSize);
    const std::string back = EncodeSideFile(side);
    FUZZ_CHECK(back.size() == size && std::memcmp(back.data(), data, size) == 0);

    static const TSeed seed = [] {
        TSeed s{};
        s[0] = 1;
        return s;
    }();
    static const TPublicKey key = PublicKeyOf(seed);
    TSha512 sha;
    sha.Update(data, size);
    const std::string statement =
        Statement(sha.Final(), std::string(reinterpret_cast<const char*>(data), 16), "1.2.3.4");
    // The signature in the input is not one this key made over a statement of the input
    // itself (the statement holds the signature's own digest).
    FUZZ_CHECK(!Verify(key, statement, side.Signature));
    return 0;
}
