// The reader of the statement of signing keys on any bytes (it comes through the shared
// folder, which others may write): it refuses with a reason or gives a statement that
// encodes back to exactly the bytes read; such a statement never verifies under a root
// key that did not sign it, and the standing of any key ID in it is answered.
#include "FuzzCheck.h"
#include "UKeyStatementCore.h"

#include <cstring>

using namespace keystatement;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStatement s;
    try {
        s = DecodeStatement(data, size);
    } catch (const strongsign::EStrongFormatError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
        return 0;
    }
    FUZZ_CHECK(size == kStatementHeaderSize + kStatementKeySize * s.Keys.size() +
                           strongsign::kKeyIdSize * s.Revoked.size() + strongsign::kSignatureSize);
    const std::string back = EncodeStatement(s);
    FUZZ_CHECK(back.size() == size && std::memcmp(back.data(), data, size) == 0);

    static const strongsign::TPublicKey root = [] {
        strongsign::TSeed seed{};
        seed[0] = 7;
        return strongsign::PublicKeyOf(seed);
    }();
    FUZZ_CHECK(VerifyStatement(s, {root}) == nullptr);
    for (const TSigningKey& k : s.Keys) {
        const TStanding st = StandingOf(s, strongsign::KeyIdOf(k.Key), 20300101);
        FUZZ_CHECK(st.State == TStanding::Valid || st.State == TStanding::Expired);
    }
    for (const strongsign::TKeyId& id : s.Revoked) FUZZ_CHECK(StandingOf(s, id, 20300101).State == TStanding::Revoked);
    return 0;
}
