// The strong key-file readers on any bytes (ed25519.pub travels in the loader's resource
// "StrongKey" and is given to the tools; ed25519.key is read by the producer): each
// refuses with a reason or gives a key whose file encodes back to the bytes read. A
// private key is opened only at the lowest scrypt cost, so that a run stays fast. Any 32
// bytes as a public key and the next 64 as a signature: verification answers, whatever
// point or scalar they hold, and never with a key that the reader refuses.
#include "FuzzCheck.h"
#include "UStrongSignCore.h"

#include <algorithm>
#include <cstring>

using namespace strongsign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= kPublicKeyFileSize) {
        TPublicKey raw;
        TSignature sig{};
        std::memcpy(raw.data(), data, raw.size());
        std::memcpy(sig.data(), data + raw.size(), std::min(sig.size(), size - raw.size()));
        const bool valid = PublicKeyProblem(raw).empty();
        FUZZ_CHECK(!Verify(raw, "m", sig) || (valid && IsCanonicalSignature(sig)));
    }
    try {
        const TPublicKey key = DecodePublicKeyFile(data, size);
        FUZZ_CHECK(size == kPublicKeyFileSize);
        FUZZ_CHECK(PublicKeyProblem(key).empty());
        const std::string back = EncodePublicKeyFile(key);
        FUZZ_CHECK(std::memcmp(back.data(), data, size) == 0);
    } catch (const EStrongFormatError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
    }
    try {
        const TPrivateKeyFile file = DecodePrivateKeyFile(data, size);
        FUZZ_CHECK(size == (file.Protected ? kProtectedKeyFileSize : kPrivateKeyFileSize));
        FUZZ_CHECK(!file.Protected || (file.LogN >= kScryptMinLogN && file.LogN <= kScryptMaxLogN));
        if (file.Protected && file.LogN > kScryptMinLogN) return 0;
        const std::string pass = "fuzz";
        try {
            const TSeed seed = OpenPrivateKey(file, &pass);
            // Opened: the seed gives the stored public key, and a new file of it reads back.
            FUZZ_CHECK(PublicKeyOf(seed) == file.PublicKey);
            TSalt salt{};
            const std::string again =
                EncodePrivateKeyFile(seed, file.Protected ? &pass : nullptr, salt, kScryptMinLogN);
            FUZZ_CHECK(OpenPrivateKey(
                           DecodePrivateKeyFile(reinterpret_cast<const uint8_t*>(again.data()), again.size()), &pass) ==
                       seed);
        } catch (const EStrongFormatError& e) {
            FUZZ_CHECK(std::strlen(e.what()) > 0);
        }
    } catch (const EStrongFormatError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
    }
    return 0;
}
