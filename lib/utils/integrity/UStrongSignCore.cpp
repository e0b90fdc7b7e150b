#include "UStrongSignCore.h"

#include "UDigSignCore.h"
#include "UStrUtils.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace strongsign {

namespace {

const char kStatementContext[] = "OrvelLib distributive 1";  // and its terminating 0x00
const uint8_t kFormat = 1;
const uint8_t kAlgorithmEd25519 = 1;
const uint8_t kPlain = 0, kScrypt = 1;

struct TSexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using TSexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, TSexpDeleter>;
struct TEcDeleter {
    void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using TEcContext = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, TEcDeleter>;
struct TMpiDeleter {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using TMpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, TMpiDeleter>;

// The bytes of token's value in sexp, which must be exactly size bytes long.
bool TokenBytes(gcry_sexp_t sexp, const char* token, uint8_t* out, size_t size) {
    TSexp part(gcry_sexp_find_token(sexp, token, 0));
    if (!part) return false;
    size_t len = 0;
    const char* data = gcry_sexp_nth_data(part.get(), 1, &len);
    if (!data || len != size) return false;
    std::memcpy(out, data, size);
    return true;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header shared by every stored form: name, format, algorithm, two more bytes.
void PutHeader(std::string& out, const char* magic, uint8_t third, uint8_t fourth) {
    out.append(magic, 4);
    out += static_cast<char>(kFormat);
    out += static_cast<char>(kAlgorithmEd25519);
    out += static_cast<char>(third);
    out += static_cast<char>(fourth);
}

std::string Fmt(const char* format, unsigned a, unsigned b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Checks the header of a stored form of kind (named in reasons) and its size; returns the
// third header byte.
uint8_t CheckHeader(const uint8_t* data, size_t len, const char* magic, const char* kind, size_t size,
                    size_t otherSize = 0) {
    const size_t shortest = otherSize && otherSize < size ? otherSize : size;
    const size_t longest = otherSize > size ? otherSize : size;
    if (len >= 4 && std::memcmp(data, magic, 4) != 0) throw EStrongFormatError(std::string("is not a ") + kind);
    if (len < shortest)
        throw EStrongFormatError(
            Fmt("is truncated (%u of %u bytes)", static_cast<unsigned>(len), static_cast<unsigned>(shortest)));
    if (data[4] != kFormat) throw EStrongFormatError(Fmt("has format %u; this program reads format 1", data[4]));
    if (data[5] != kAlgorithmEd25519)
        throw EStrongFormatError(Fmt("has algorithm %u; this program knows 1 (Ed25519)", data[5]));
    if (data[7] != 0) throw EStrongFormatError("has a reserved byte that is not zero");
    if (len > longest || (len != size && len != otherSize))
        throw EStrongFormatError(Fmt("has %u bytes, not %u", static_cast<unsigned>(len), static_cast<unsigned>(size)));
    return data[6];
}

void CheckKeyId(const uint8_t* storedId, const TPublicKey& key) {
    const TKeyId id = KeyIdOf(key);
    if (std::memcmp(storedId, id.data(), id.size()) != 0)
        throw EStrongFormatError("is damaged (its key ID is not the one of its public key)");
}

// seed XOR scrypt(passphrase, salt).
TSeed Seal(const TSeed& seed, const std::string& passphrase, const TSalt& salt, uint8_t logN, uint8_t p) {
    digsign::EnsureCryptoLibrary();
    TSeed pad;
    if (gcry_kdf_derive(passphrase.data(), passphrase.size(), GCRY_KDF_SCRYPT, 1ul << logN, salt.data(), salt.size(), p,
                        pad.size(), pad.data()) != 0)
        throw EStrongFormatError("cannot be opened: the key derivation failed (not enough memory?)");
    TSeed out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed[i] ^ pad[i]);
    return out;
}

}  // namespace

TKeyId KeyIdOf(const TPublicKey& key) {
    digsign::EnsureCryptoLibrary();
    uint8_t sha[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, sha, key.data(), key.size());
    TKeyId id;
    std::memcpy(id.data(), sha, id.size());
    return id;
}

std::string KeyIdText(const TKeyId& id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : id) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

std::string Statement(const TDigest& fileDigest, const std::string& relativePath, const std::string& version) {
    std::string s(kStatementContext, sizeof kStatementContext);  // with its 0x00
    s.append(reinterpret_cast<const char*>(fileDigest.data()), fileDigest.size());
    const std::string path = AnsiUpperCase(relativePath);
    PutU32(s, static_cast<uint32_t>(path.size()));
    s += path;
    PutU32(s, static_cast<uint32_t>(version.size()));
    s += version;
    return s;
}

TPublicKey PublicKeyOf(const TSeed& seed) {
    digsign::EnsureCryptoLibrary();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                        static_cast<int>(seed.size()), seed.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the key");
    TSexp keySexp(raw);
    gcry_ctx_t rawCtx = nullptr;
    if (gcry_mpi_ec_new(&rawCtx, keySexp.get(), nullptr) != 0) throw std::runtime_error("Ed25519: no curve context");
    TEcContext ctx(rawCtx);
    TMpi q(gcry_mpi_ec_get_mpi("q@eddsa", ctx.get(), 1));
    unsigned int bits = 0;
    const void* p = q ? gcry_mpi_get_opaque(q.get(), &bits) : nullptr;
    if (!p || bits != kPublicKeySize * 8) throw std::runtime_error("Ed25519: cannot derive the public key");
    TPublicKey key;
    std::memcpy(key.data(), p, key.size());
    return key;
}

TSignature Sign(const TSeed& seed, const std::string& message) {
    const TPublicKey pub = PublicKeyOf(seed);
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                        static_cast<int>(pub.size()), pub.data(), static_cast<int>(seed.size()), seed.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the key");
    TSexp key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the data");
    TSexp data(raw);
    if (gcry_pk_sign(&raw, data.get(), key.get()) != 0) throw std::runtime_error("Ed25519: signing failed");
    TSexp sig(raw);
    TSignature out;
    if (!TokenBytes(sig.get(), "r", out.data(), 32) || !TokenBytes(sig.get(), "s", out.data() + 32, 32))
        throw std::runtime_error("Ed25519: unexpected signature form");
    return out;
}

bool Verify(const TPublicKey& key, const std::string& message, const TSignature& signature) noexcept {
    try {
        digsign::EnsureCryptoLibrary();
        gcry_sexp_t raw = nullptr;
        if (gcry_sexp_build(&raw, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                            static_cast<int>(key.size()), key.data()) != 0)
            return false;
        TSexp pub(raw);
        if (gcry_sexp_build(&raw, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                            static_cast<int>(message.size()), message.data()) != 0)
            return false;
        TSexp data(raw);
        if (gcry_sexp_build(&raw, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                            signature.data() + 32) != 0)
            return false;
        TSexp sig(raw);
        return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
    } catch (...) {
        return false;
    }
}

std::string EncodeSideFile(const TSideFile& side) {
    std::string out;
    PutHeader(out, "OSIG", 0, 0);
    out.append(reinterpret_cast<const char*>(side.KeyId.data()), side.KeyId.size());
    out.append(reinterpret_cast<const char*>(side.Signature.data()), side.Signature.size());
    return out;
}

TSideFile DecodeSideFile(const uint8_t* data, size_t len) {
    if (CheckHeader(data, len, "OSIG", "signature file", kSideFileSize) != 0)
        throw EStrongFormatError("has a reserved byte that is not zero");
    TSideFile side;
    std::memcpy(side.KeyId.data(), data + 8, kKeyIdSize);
    std::memcpy(side.Signature.data(), data + 16, kSignatureSize);
    return side;
}

std::string EncodePublicKeyFile(const TPublicKey& key) {
    std::string out;
    PutHeader(out, "OPUB", 0, 0);
    const TKeyId id = KeyIdOf(key);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(reinterpret_cast<const char*>(key.data()), key.size());
    return out;
}

TPublicKey DecodePublicKeyFile(const uint8_t* data, size_t len) {
    if (CheckHeader(data, len, "OPUB", "strong public key file", kPublicKeyFileSize) != 0)
        throw EStrongFormatError("has a reserved byte that is not zero");
    TPublicKey key;
    std::memcpy(key.data(), data + 16, key.size());
    CheckKeyId(data + 8, key);
    return key;
}

std::string EncodePrivateKeyFile(const TSeed& seed, const std::string* passphrase, const TSalt& salt, uint8_t logN) {
    const TPublicKey pub = PublicKeyOf(seed);
    std::string out;
    PutHeader(out, "OKEY", passphrase ? kScrypt : kPlain, 0);
    const TKeyId id = KeyIdOf(pub);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(reinterpret_cast<const char*>(pub.data()), pub.size());
    if (!passphrase) {
        out.append(reinterpret_cast<const char*>(seed.data()), seed.size());
        return out;
    }
    const uint8_t p = 1;
    out += static_cast<char>(logN);
    out += static_cast<char>(kScryptR);
    out += static_cast<char>(p);
    out += '\0';
    out.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    const TSeed sealed = Seal(seed, *passphrase, salt, logN, p);
    out.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    return out;
}

TPrivateKeyFile DecodePrivateKeyFile(const uint8_t* data, size_t len) {
    const uint8_t protection =
        CheckHeader(data, len, "OKEY", "strong private key file", kPrivateKeyFileSize, kProtectedKeyFileSize);
    TPrivateKeyFile f;
    if (protection > kScrypt)
        throw EStrongFormatError(Fmt("has protection %u; this program knows 0 and 1", protection));
    f.Protected = protection == kScrypt;
    if (len != (f.Protected ? kProtectedKeyFileSize : kPrivateKeyFileSize))
        throw EStrongFormatError(Fmt("has %u bytes, not %u", static_cast<unsigned>(len),
                                     static_cast<unsigned>(f.Protected ? kProtectedKeyFileSize : kPrivateKeyFileSize)));
    std::memcpy(f.PublicKey.data(), data + 16, kPublicKeySize);
    CheckKeyId(data + 8, f.PublicKey);
    const uint8_t* p = data + 48;
    if (f.Protected) {
        f.LogN = p[0];
        f.R = p[1];
        f.P = p[2];
        if (f.LogN < kScryptMinLogN || f.LogN > kScryptMaxLogN || f.R != kScryptR || f.P < 1 || f.P > kScryptMaxP ||
            p[3] != 0)
            throw EStrongFormatError(
                Fmt("has scrypt parameters this program does not take (log2 N %u, r %u)", f.LogN, f.R));
        std::memcpy(f.Salt.data(), p + 4, kSaltSize);
        p += 4 + kSaltSize;
    }
    std::memcpy(f.StoredSeed.data(), p, kSeedSize);
    return f;
}

TSeed OpenPrivateKey(const TPrivateKeyFile& file, const std::string* passphrase) {
    TSeed seed = file.StoredSeed;
    if (file.Protected) {
        if (!passphrase) throw EStrongFormatError("is protected by a passphrase, and none was given");
        seed = Seal(file.StoredSeed, *passphrase, file.Salt, file.LogN, file.P);
    }
    if (PublicKeyOf(seed) != file.PublicKey)
        throw EStrongFormatError(file.Protected ? "cannot be opened: wrong passphrase"
                                                : "is damaged (its seed does not give its public key)");
    return seed;
}

}  // namespace strongsign
