// Arithmetic and byte layout of the distributive signature scheme: RSA-512 over an MD5
// digest with a block-type-1 block that carries the bare, reversed digest; every number
// stored least significant byte first. Plain C++ over libgcrypt: no platform calls.
// The scheme is fixed by the distributives and key records already in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace digsign {

// A non-negative number, least significant byte first, without zero bytes at the most
// significant end (zero is the empty vector).
using TBytes = std::vector<uint8_t>;
using TDigest = std::array<uint8_t, 16>;
using TSignature = std::array<uint8_t, 64>;

constexpr int kKeyBits = 512;
constexpr size_t kSignatureSize = 64;
constexpr size_t kMaxKeyRecordSize = 4097;

// One RSA key: the modulus and one exponent (e for a public key, d for a private one).
struct TRSAKeyValue {
    TBytes Modulus;
    TBytes Exponent;
    bool Empty() const { return Modulus.empty(); }
};

// A key record that cannot be read; carries the system's text.
class EKeyRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Initialises libgcrypt once for the process (no secure heap; its random pool is never
// used: keys come from the system's generator).
void EnsureCryptoLibrary();

// len bytes from the system's random generator (BCryptGenRandom; /dev/urandom natively).
void SystemRandom(void* buf, size_t len);

// Drops zero bytes at the most significant end.
TBytes Normalized(TBytes n);

// An incremental digest of libgcrypt, N bytes long (the algorithm by its number).
template <int Algorithm, size_t N>
class THash {
public:
    THash();
    ~THash();
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;
    void Update(const void* data, size_t len);
    std::array<uint8_t, N> Final();

private:
    void* FHandle;
};
// MD5 (RFC 1321); libgcrypt's number of MD5 is 1.
using TMD5 = THash<1, 16>;
TDigest MD5(const void* data, size_t len);

// The 64-byte block m, least significant byte first: the digest in natural order, 0x00,
// 45 x 0xFF, 0x01, 0x00.
TSignature BuildBlock(const TDigest& digest);

// base^exp mod mod (mod not zero).
TBytes PowMod(const TBytes& base, const TBytes& exp, const TBytes& mod);
// -1, 0, 1 as a < b, a == b, a > b.
int Compare(const TBytes& a, const TBytes& b);

// s = m^d mod n as 64 bytes; false when s does not fit 64 bytes (a key wider than 512 bits).
bool SignDigest(const TRSAKeyValue& privateKey, const TDigest& digest, TSignature& signature);
// True exactly when s < n and s^e mod n is the block of the digest. Never throws for a
// bad signature or a key that does not fit.
[[nodiscard]] bool VerifyDigest(const TRSAKeyValue& publicKey, const TDigest& digest,
                                const TSignature& signature) noexcept;

// A new 512-bit key pair (e = 65537).
void GenerateKeyPair(TRSAKeyValue& privateKey, TRSAKeyValue& publicKey);

// Key record: 0x30 L { 0x02 L1 modulus } { 0x02 L2 exponent }; integer content least
// significant byte first, with a 0x00 in front when the first byte is 0x81 or more.
std::string EncodeKeyRecord(const TRSAKeyValue& key);
// Reads a record into key; the modulus is replaced before the exponent is read, so a
// record cut inside the exponent leaves the new modulus. Raises EKeyRecordError with
// "Invalid RSA Key" or "Invalid Asymmetric Key".
void DecodeKeyRecord(const uint8_t* data, size_t len, TRSAKeyValue& key);

}  // namespace digsign
