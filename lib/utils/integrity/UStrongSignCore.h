// The strong signature of the distributives: Ed25519 over a statement that binds the
// SHA-512 of the whole distributive file to the target's relative path and version, kept
// in a side file "<distributive>.sig"; and the stored forms of its keys. Plain C++ over
// libgcrypt: no platform calls, so the readers of these files also build natively.
//
// Every stored form starts with four ASCII bytes naming it, one byte of format (1), one
// byte of algorithm (1 = Ed25519); all of it is fixed-size, so a reader takes exactly
// that many bytes or refuses.
//
//   side file  "<dist>.sig"   80 bytes  "OSIG" 01 01 00 00, key ID (8), signature (64)
//   public key "ed25519.pub"  48 bytes  "OPUB" 01 01 00 00, key ID (8), public key (32)
//   private key "ed25519.key" 80 bytes  "OKEY" 01 01 00 00, key ID (8), public key (32),
//                                       seed (32)
//                            100 bytes  "OKEY" 01 01 01 00, key ID (8), public key (32),
//                                       log2 N, r, p, 00, salt (16), seed XOR scrypt (32)
//   root keys  "root.pub", "root.key": the same layouts named "ORPK" and "ORSK"
//
// The key ID is the first 8 bytes of the SHA-256 of the 32-byte public key; a reader
// recomputes it, so a damaged key file is refused. A passphrase-protected private key
// holds its seed XOR the 32 bytes scrypt(passphrase, salt, N, r, p) derives; the stored
// public key tells a wrong passphrase.
#pragma once

#include "UDigSignCore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace strongsign {

constexpr size_t kPublicKeySize = 32;
constexpr size_t kSeedSize = 32;
constexpr size_t kSignatureSize = 64;
constexpr size_t kKeyIdSize = 8;
constexpr size_t kDigestSize = 64;
constexpr size_t kSaltSize = 16;

constexpr size_t kSideFileSize = 80;
constexpr size_t kPublicKeyFileSize = 48;
constexpr size_t kPrivateKeyFileSize = 80;
constexpr size_t kProtectedKeyFileSize = 100;
// The largest of the stored forms: a reader never needs more bytes than this.
constexpr size_t kMaxStoredSize = kProtectedKeyFileSize;

// scrypt cost of new protected keys (32 MiB of memory, r = 8 is what libgcrypt computes),
// and the range a reader accepts (so a crafted file cannot ask for gigabytes).
constexpr uint8_t kScryptLogN = 15;
constexpr uint8_t kScryptMinLogN = 10;
constexpr uint8_t kScryptMaxLogN = 18;
constexpr uint8_t kScryptR = 8;
constexpr uint8_t kScryptMaxP = 4;

using TPublicKey = std::array<uint8_t, kPublicKeySize>;
using TSeed = std::array<uint8_t, kSeedSize>;
using TSignature = std::array<uint8_t, kSignatureSize>;
using TKeyId = std::array<uint8_t, kKeyIdSize>;
using TDigest = std::array<uint8_t, kDigestSize>;
using TSalt = std::array<uint8_t, kSaltSize>;

// A stored form that cannot be read, or a key that cannot be used; what() is the reason,
// written to follow the file's name ("is truncated (40 of 80 bytes)").
class EStrongFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SHA-512, incremental; libgcrypt's number of SHA-512 is 10.
using TSha512 = digsign::THash<10, kDigestSize>;

TKeyId KeyIdOf(const TPublicKey& key);
// 16 hexadecimal digits, upper case.
std::string KeyIdText(const TKeyId& id);

// What is signed: "OrvelLib distributive 1" and a 0x00, the 64-byte SHA-512 of the whole
// distributive file, then the target's relative path in upper case (the ANSI code page's
// letter case, as the system compares paths) and the version, each as a 32-bit
// little-endian length and its bytes.
std::string Statement(const TDigest& fileDigest, const std::string& relativePath, const std::string& version);

// The public key of a seed.
TPublicKey PublicKeyOf(const TSeed& seed);
TSignature Sign(const TSeed& seed, const std::string& message);
// "" when key is the encoding of a point of the curve's group of prime order; else why it
// is not ("its encoding is not canonical", "it is the identity", "it is a point of small
// order"...). Such a key is refused wherever one is read.
[[nodiscard]] std::string PublicKeyProblem(const TPublicKey& key);
// True when the signature's S (its second half, little-endian) is below the group order.
[[nodiscard]] bool IsCanonicalSignature(const TSignature& signature);
// True exactly when signature is the Ed25519 signature of message by key; never throws.
// A key that PublicKeyProblem refuses and a signature that is not canonical are false.
[[nodiscard]] bool Verify(const TPublicKey& key, const std::string& message, const TSignature& signature) noexcept;

struct TSideFile {
    TKeyId KeyId{};
    TSignature Signature{};
};
std::string EncodeSideFile(const TSideFile& side);
// Raises EStrongFormatError with the reason.
TSideFile DecodeSideFile(const uint8_t* data, size_t len);

// A root key only names the signing keys (in a statement of signing keys, UKeyStatementCore)
// and never signs a distributive; its files have names of their own ("ORPK", "ORSK"), so
// neither kind of key file is ever taken for the other.
enum class TKeyRole { Signing, Root };

std::string EncodePublicKeyFile(const TPublicKey& key, TKeyRole role = TKeyRole::Signing);
// Also refuses a key that PublicKeyProblem refuses.
TPublicKey DecodePublicKeyFile(const uint8_t* data, size_t len, TKeyRole role = TKeyRole::Signing);

// A private key file as stored; its seed is plain or sealed under a passphrase.
struct TPrivateKeyFile {
    TPublicKey PublicKey{};
    bool Protected = false;
    uint8_t LogN = 0, R = 0, P = 0;
    TSalt Salt{};
    TSeed StoredSeed{};
};
// Plain when passphrase is null; salt is used only with a passphrase.
std::string EncodePrivateKeyFile(const TSeed& seed, const std::string* passphrase, const TSalt& salt,
                                 uint8_t logN = kScryptLogN, TKeyRole role = TKeyRole::Signing);
TPrivateKeyFile DecodePrivateKeyFile(const uint8_t* data, size_t len, TKeyRole role = TKeyRole::Signing);
// The seed, checked against the stored public key. A protected key needs passphrase
// (EStrongFormatError when it is missing or wrong).
TSeed OpenPrivateKey(const TPrivateKeyFile& file, const std::string* passphrase);

}  // namespace strongsign
