// The statement of signing keys: which Ed25519 keys may sign distributives (each with an
// optional last day of validity), which key IDs are revoked, and a sequence number, all
// signed by a root key. A loader that holds root keys instead of one strong key trusts a
// side file only through the statement in force; the root key stays offline and signs
// only statements, so a leaked or retired signing key is replaced by publishing a new
// statement, without a new loader. Plain C++ over libgcrypt, like UStrongSignCore.
//
// "signing-keys.statement", format 1, all integers little-endian:
//
//   offset  size
//    0       4   "OKST"
//    4       4   format 1, algorithm 1 (Ed25519), 0, 0
//    8       8   sequence number (1 or more; a newer statement has a higher one)
//   16       8   key ID of the root key that signed it
//   24       2   K, the number of signing keys (at most kMaxStatementKeys)
//   26       2   R, the number of revoked key IDs (at most kMaxRevokedKeys)
//   28       4   0
//   32    48 K   per signing key: key ID (8), public key (32), last day (4: the number
//                YYYYMMDD, 0 = no last day), 0 (4)
//   ..     8 R   revoked key IDs
//   end   64     Ed25519 signature by the root key of "OrvelLib signing keys 1", 0x00,
//                and every byte before the signature
//
// A reader takes exactly 96 + 48 K + 8 R bytes or refuses. Key IDs are recomputed from the
// keys; a key ID appears once in the file (listed or revoked, not both). The last day is
// a day of UTC: a key is valid through the end of it.
#pragma once

#include "UStrongSignCore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keystatement {

constexpr char kStatementFileName[] = "signing-keys.statement";
constexpr size_t kMaxStatementKeys = 64;
constexpr size_t kMaxRevokedKeys = 1024;
constexpr size_t kStatementHeaderSize = 32;
constexpr size_t kStatementKeySize = 48;
constexpr size_t kMaxStatementSize = kStatementHeaderSize + kStatementKeySize * kMaxStatementKeys +
                                     strongsign::kKeyIdSize * kMaxRevokedKeys + strongsign::kSignatureSize;

using TPublicKeyList = std::vector<strongsign::TPublicKey>;

struct TSigningKey {
    strongsign::TPublicKey Key{};
    uint32_t LastDay = 0;  // YYYYMMDD, 0 = none
};

struct TStatement {
    uint64_t Sequence = 0;
    strongsign::TKeyId RootKeyId{};
    std::vector<TSigningKey> Keys;
    std::vector<strongsign::TKeyId> Revoked;
    strongsign::TSignature Signature{};
};

// The bytes the root key signs (the context, then the file without its signature); raises
// EStrongFormatError for a statement that breaks the format's rules.
std::string SignedBytes(const TStatement& s);
// The file's bytes.
std::string EncodeStatement(const TStatement& s);
// Raises EStrongFormatError with the reason ("has 3 bytes after its signature"). The
// signature is not checked here: VerifyStatement.
TStatement DecodeStatement(const uint8_t* data, size_t len);
// Sets the root key ID and the signature.
void SignStatement(TStatement& s, const strongsign::TSeed& rootSeed);
// The root of roots that signed s; nullptr when none of them did (a root key with s's
// root key ID whose signature does not hold counts as none).
const strongsign::TPublicKey* VerifyStatement(const TStatement& s, const TPublicKeyList& roots);

// What the statement says of one signing key on day today (YYYYMMDD, UTC).
struct TStanding {
    enum TState { Valid, NotListed, Revoked, Expired } State = NotListed;
    const TSigningKey* Key = nullptr;  // the listed key (Valid, Expired)
};
TStanding StandingOf(const TStatement& s, const strongsign::TKeyId& id, uint32_t today);

// "YYYY-MM-DD" of a real day (year 2000 to 9999) as YYYYMMDD; false otherwise.
bool ParseDay(const std::string& text, uint32_t& day);
// YYYYMMDD as "YYYY-MM-DD".
std::string DayText(uint32_t day);
// Whether YYYYMMDD is a real day of the years 2000 to 9999.
bool IsDay(uint32_t day);

}  // namespace keystatement
