// The key record reader on any bytes (the public key arrives as a resource of loader.exe,
// and through the factory's GetPublicKey): it either refuses with one of its two texts or
// gives a key that writes back to a record reading the same key. A key read this way
// then checks a signature (the last 64 bytes of the input) without failing loudly.
#include "FuzzCheck.h"
#include "UDigSignCore.h"

#include <cstring>

using namespace digsign;

namespace {
// The record form cannot carry a number whose least significant byte is 0x00 and the
// next one above 0x80: the reader takes that 0x00 for the padding byte. Stored keys are
// odd numbers, so this never occurs for them.
bool Representable(const TBytes& n) { return !(n.size() >= 2 && n[0] == 0x00 && n[1] > 0x80); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRSAKeyValue key;
    try {
        DecodeKeyRecord(data, size, key);
    } catch (const EKeyRecordError& e) {
        FUZZ_CHECK(std::strcmp(e.what(), "Invalid RSA Key") == 0 ||
                   std::strcmp(e.what(), "Invalid Asymmetric Key") == 0);
        return 0;
    }
    FUZZ_CHECK(size > 0 && size <= kMaxKeyRecordSize);
    FUZZ_CHECK(key.Modulus == Normalized(key.Modulus));
    FUZZ_CHECK(key.Exponent == Normalized(key.Exponent));

    if (Representable(key.Modulus) && Representable(key.Exponent)) {
        const std::string record = EncodeKeyRecord(key);
        TRSAKeyValue back;
        DecodeKeyRecord(reinterpret_cast<const uint8_t*>(record.data()), record.size(), back);
        FUZZ_CHECK(back.Modulus == key.Modulus);
        FUZZ_CHECK(back.Exponent == key.Exponent);
    }

    // Keys of the scheme's size only: a key of thousands of bits would just be slow.
    if (size >= kSignatureSize && key.Modulus.size() <= 65 && key.Exponent.size() <= 65) {
        TSignature signature;
        std::memcpy(signature.data(), data + size - kSignatureSize, kSignatureSize);
        const TDigest digest = MD5(data, size - kSignatureSize);
        const bool valid = VerifyDigest(key, digest, signature);
        // A valid answer means s < n and s^e mod n is the block of the digest.
        if (valid) {
            const TSignature block = BuildBlock(digest);
            FUZZ_CHECK(Compare(PowMod(TBytes(signature.begin(), signature.end()), key.Exponent, key.Modulus),
                               Normalized(TBytes(block.begin(), block.end()))) == 0);
        }
    }
    return 0;
}
