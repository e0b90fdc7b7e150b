/*
 * Turns a statement of signing keys into bytes and back, signs and verifies it, and answers what
 * it says of one key on one day. Encoding, signing and verifying share one serializer, which
 * checks the rules first, so a statement that breaks one gets no bytes; decoding checks the layout
 * and then the same rules. A caller decodes, then verifies against its root keys, and only then
 * asks for a key's standing, because that last step looks at neither signature nor root.
 */
#include "UKeyStatementCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace keystatement {

using strongsign::EStrongFormatError;
using strongsign::kKeyIdSize;
using strongsign::kPublicKeySize;
using strongsign::kSignatureSize;
using strongsign::TKeyId;

namespace {

// Its own context: a signature over a statement can never pass for one over a
// distributive, nor the reverse.
const char kContext[] = "OrvelLib signing keys 1";  // and its terminating 0x00
const uint8_t kFormat = 1;
const uint8_t kAlgorithmEd25519 = 1;

// Low byte first: PutLE(out, 0x0102, 2) appends 02 01. Bits above the width are dropped, so the
// two-byte counts rely on CheckRules having limited them to 64 and 1024.
void PutLE(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Starts at the last byte, so 02 01 gives (0x01 << 8) | 0x02 = 258. The caller must have made sure
// that the bytes are there.
uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// The format may use only %llu, at most twice; b is passed even when unused, which printf ignores.
// Text beyond 199 characters is cut.
std::string Fmt(const char* format, unsigned long long a, unsigned long long b = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

void Append(std::string& out, const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }

// The rules a statement keeps, whichever side made it.
void CheckRules(const TStatement& s) {
    if (s.Sequence == 0) throw EStrongFormatError("has sequence number 0; the first statement is number 1");
    if (s.Keys.size() > kMaxStatementKeys)
        throw EStrongFormatError(Fmt("lists %llu signing keys; at most %llu are allowed", s.Keys.size(),
                                     static_cast<unsigned long long>(kMaxStatementKeys)));
    if (s.Revoked.size() > kMaxRevokedKeys)
        throw EStrongFormatError(Fmt("revokes %llu key IDs; at most %llu are allowed", s.Revoked.size(),
                                     static_cast<unsigned long long>(kMaxRevokedKeys)));
    // Listed and revoked IDs go into one list, so that a single search for equal neighbours after
    // sorting finds a key listed twice, revoked twice, or both listed and revoked.
    std::vector<TKeyId> ids;
    for (const TSigningKey& k : s.Keys) {
        const std::string problem = strongsign::PublicKeyProblem(k.Key);
        if (!problem.empty())
            throw EStrongFormatError("lists key " + strongsign::KeyIdText(strongsign::KeyIdOf(k.Key)) +
                                     ", which is no usable Ed25519 public key: " + problem);
        if (k.LastDay != 0 && !IsDay(k.LastDay))
            throw EStrongFormatError("gives key " + strongsign::KeyIdText(strongsign::KeyIdOf(k.Key)) +
                                     Fmt(" the last day %llu, which is no day of the years 2000 to 9999", k.LastDay));
        ids.push_back(strongsign::KeyIdOf(k.Key));
    }
    ids.insert(ids.end(), s.Revoked.begin(), s.Revoked.end());
    std::sort(ids.begin(), ids.end());
    const auto twice = std::adjacent_find(ids.begin(), ids.end());
    if (twice != ids.end())
        throw EStrongFormatError("names key ID " + strongsign::KeyIdText(*twice) +
                                 " twice (a key is listed once, or revoked)");
}

// The header adds up to 4 + 1 + 1 + 2 + 8 + 8 + 2 + 2 + 4 = 32 bytes. One listed key and two
// revoked IDs make 32 + 48 + 16 = 96 bytes before the signature.
std::string Unsigned(const TStatement& s) {
    CheckRules(s);
    std::string out("OKST", 4);
    out += static_cast<char>(kFormat);
    out += static_cast<char>(kAlgorithmEd25519);
    out.append(2, '\0');
    PutLE(out, s.Sequence, 8);
    Append(out, s.RootKeyId.data(), kKeyIdSize);
    PutLE(out, s.Keys.size(), 2);
    PutLE(out, s.Revoked.size(), 2);
    out.append(4, '\0');
    for (const TSigningKey& k : s.Keys) {
        // The ID is computed from the key here and has no field in TSigningKey, so the two cannot
        // disagree in the output.
        const TKeyId id = strongsign::KeyIdOf(k.Key);
        Append(out, id.data(), kKeyIdSize);
        Append(out, k.Key.data(), kPublicKeySize);
        PutLE(out, k.LastDay, 4);
        out.append(4, '\0');
    }
    for (const TKeyId& id : s.Revoked) Append(out, id.data(), kKeyIdSize);
    return out;
}

}  // namespace

// sizeof counts the terminating zero, so 23 characters and 0x00 come before the statement.
std::string SignedBytes(const TStatement& s) { return std::string(kContext, sizeof kContext) + Unsigned(s); }

// The signature is copied as it stands: SignStatement has to run first, and again after any change
// to a signed field.
std::string EncodeStatement(const TStatement& s) {
    std::string out = Unsigned(s);
    Append(out, s.Signature.data(), kSignatureSize);
    return out;
}

TStatement DecodeStatement(const uint8_t* data, size_t len) {
    // Tested before the length, so a short file of another kind is called foreign, not truncated.
    // Fewer than 4 bytes fall through to the length test, which also covers the fixed offsets read
    // below.
    if (len >= 4 && std::memcmp(data, "OKST", 4) != 0) throw EStrongFormatError("is not a statement of signing keys");
    const size_t smallest = kStatementHeaderSize + kSignatureSize;
    if (len < smallest) throw EStrongFormatError(Fmt("is truncated (%llu of at least %llu bytes)", len, smallest));
    if (data[4] != kFormat) throw EStrongFormatError(Fmt("has format %llu; this program reads format 1", data[4]));
    if (data[5] != kAlgorithmEd25519)
        throw EStrongFormatError(Fmt("has algorithm %llu; this program knows 1 (Ed25519)", data[5]));
    // Unsigned writes zeros here. A nonzero byte let through would be lost on re-encoding, and
    // VerifyStatement would then check bytes other than the file's.
    if (data[6] != 0 || data[7] != 0 || GetLE(data + 28, 4) != 0)
        throw EStrongFormatError("has a reserved byte that is not zero");
    TStatement s;
    s.Sequence = GetLE(data + 8, 8);
    std::memcpy(s.RootKeyId.data(), data + 16, kKeyIdSize);
    const size_t keys = static_cast<size_t>(GetLE(data + 24, 2)), revoked = static_cast<size_t>(GetLE(data + 26, 2));
    if (keys > kMaxStatementKeys)
        throw EStrongFormatError(Fmt("lists %llu signing keys; at most %llu are allowed", keys, kMaxStatementKeys));
    if (revoked > kMaxRevokedKeys)
        throw EStrongFormatError(Fmt("revokes %llu key IDs; at most %llu are allowed", revoked, kMaxRevokedKeys));
    // Both counts are limited by now, so the sum cannot overflow. Two keys and one revoked ID need
    // 96 + 96 + 8 = 200 bytes; the exact match demanded next keeps both loops and the signature
    // copy inside data.
    const size_t size = smallest + keys * kStatementKeySize + revoked * kKeyIdSize;
    if (len < size) throw EStrongFormatError(Fmt("is truncated (%llu of %llu bytes)", len, size));
    if (len > size) throw EStrongFormatError(Fmt("has %llu bytes after its signature", len - size));
    const uint8_t* p = data + kStatementHeaderSize;
    for (size_t i = 0; i < keys; ++i, p += kStatementKeySize) {
        TSigningKey k;
        std::memcpy(k.Key.data(), p + kKeyIdSize, kPublicKeySize);
        if (std::memcmp(p, strongsign::KeyIdOf(k.Key).data(), kKeyIdSize) != 0)
            throw EStrongFormatError(
                Fmt("is damaged (the key ID of signing key %llu is not the one of its key)", i + 1));
        k.LastDay = static_cast<uint32_t>(GetLE(p + 40, 4));
        if (GetLE(p + 44, 4) != 0) throw EStrongFormatError("has a reserved byte that is not zero");
        s.Keys.push_back(k);
    }
    for (size_t i = 0; i < revoked; ++i, p += kKeyIdSize) {
        TKeyId id;
        std::memcpy(id.data(), p, kKeyIdSize);
        s.Revoked.push_back(id);
    }
    std::memcpy(s.Signature.data(), p, kSignatureSize);
    CheckRules(s);
    return s;
}

// The root key ID is part of the signed bytes, so it must be set before SignedBytes runs.
void SignStatement(TStatement& s, const strongsign::TSeed& rootSeed) {
    s.RootKeyId = strongsign::KeyIdOf(strongsign::PublicKeyOf(rootSeed));
    s.Signature = strongsign::Sign(rootSeed, SignedBytes(s));
}

// The message is rebuilt from the fields, and a statement that breaks a rule counts as unsigned.
// The result points into roots and lasts only as long as that list stays unchanged.
const strongsign::TPublicKey* VerifyStatement(const TStatement& s, const TPublicKeyList& roots) {
    std::string message;
    try {
        message = SignedBytes(s);
    } catch (const EStrongFormatError&) {
        return nullptr;
    }
    for (const strongsign::TPublicKey& root : roots)
        if (strongsign::KeyIdOf(root) == s.RootKeyId && strongsign::Verify(root, message, s.Signature)) return &root;
    return nullptr;
}

// Revocation is looked up first and leaves Key null. Otherwise Key points into s, which must
// outlive the result.
TStanding StandingOf(const TStatement& s, const TKeyId& id, uint32_t today) {
    TStanding st;
    if (std::find(s.Revoked.begin(), s.Revoked.end(), id) != s.Revoked.end()) {
        st.State = TStanding::Revoked;
        return st;
    }
    for (const TSigningKey& k : s.Keys)
        if (strongsign::KeyIdOf(k.Key) == id) {
            st.Key = &k;
            // Strictly greater, so the last day itself still counts: with LastDay 20310630, today
            // 20310630 is Valid and 20310701 is Expired.
            st.State = k.LastDay != 0 && today > k.LastDay ? TStanding::Expired : TStanding::Valid;
            return st;
        }
    return st;
}

// 20240229 splits into 2024, 2 and 29 and passes; 21000229 fails, since 2100 divides by 100 but
// not by 400. The month is tested before it indexes kDays.
bool IsDay(uint32_t day) {
    const uint32_t y = day / 10000, m = day / 100 % 100, d = day % 100;
    if (y < 2000 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Eight digits give at most 99999999, which fits uint32_t. On failure day keeps its old value.
bool ParseDay(const std::string& text, uint32_t& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    uint32_t v = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (!IsDay(v)) return false;
    day = v;
    return true;
}

// Does not check the day. Even the largest uint32_t fits the buffer, as 429496-72-95.
std::string DayText(uint32_t day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", day / 10000, day / 100 % 100, day % 100);
    return buf;
}

}  // namespace keystatement
