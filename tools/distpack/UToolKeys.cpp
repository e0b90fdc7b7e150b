// Key records for distpack's verbs.
#include "UToolKeys.h"

#include "UDist.h"
#include "UDigSignCore.h"
#include "UStrongSignCore.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"
#include "UStrUtils.h"
#include "USysUtils.h"

#include <gcrypt.h>

#include <cstring>

namespace distpack {

// Tells the two by length: a public exponent such as 65537 fits in three bytes, while a private
// one is normally about as long as the modulus.
bool IsPrivateKey(const digsign::TRSAKeyValue& key) { return key.Exponent.size() > 8; }

std::string ReadKeyRecord(const std::string& name) {
    std::string bytes = ReadFileBytes(name);
    // A file shorter than two bytes compares unequal and is returned as it is; whether the bytes
    // are a key record is for LoadKey to find out.
    if (bytes.compare(0, 2, "MZ") != 0) return bytes;
    TModuleHandle module(LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        throw Exception(Format("Cannot load %s as resource file, error: %s", name.c_str(),
                               SysErrorMessage(GetLastError(), name).c_str()));
    std::string record;
    bool found = ReadPublicKeyResource(module.Get(), record);
    module.Reset();
    if (!found) throw Exception(Format("Resource \"PublicKey\" not found in %s", name.c_str()));
    return record;
}

namespace {

const char kSealedTag[] = "OSRA";
// A sealed file is 8 bytes of tag and parameters, 16 of salt, 32 of MAC, then the encrypted
// record. The record thus starts at offset 56, and one of 600 bytes makes a file of 656.
const size_t kSealedHead = 8, kSaltSize = 16, kMacSize = 32, kSealedPrefix = kSealedHead + kSaltSize + kMacSize;

// The key stream for length bytes and the MAC key after it; wiped when it goes.
struct TPad {
    std::string Bytes;
    ~TPad() {
        if (!Bytes.empty()) SecureZeroMemory(&Bytes[0], Bytes.size());
    }
};

void Derive(TPad& pad, const std::string& passphrase, const uint8_t* salt, uint8_t logN, uint8_t r, uint8_t p,
            size_t length, const std::string& name) {
    digsign::EnsureCryptoLibrary();
    // Sized once for both parts: a 600-byte record takes 632 bytes, the first 600 as key stream
    // and the last 32 as MAC key.
    pad.Bytes.assign(length + kMacSize, '\0');
    // libgcrypt's scrypt takes N in the place of a subalgorithm and p in that of the
    // iterations; its r is a fixed 8, the only one a reader accepts.
    static_cast<void>(r);
    // The cost is passed as a power of two: a logN of 15 gives N = 32768, which with r = 8 takes
    // about 32 MB.
    if (gcry_kdf_derive(passphrase.data(), passphrase.size(), GCRY_KDF_SCRYPT, 1ul << logN, salt, kSaltSize, p,
                        pad.Bytes.size(), &pad.Bytes[0]) != 0)
        throw Exception(name + " cannot be opened: the key derivation failed (not enough memory?)");
}

std::string Mac(const std::string& key, const std::string& head, const std::string& sealed) {
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0) throw Exception("HMAC-SHA-256 is not available");
    gcry_md_setkey(md, key.data(), key.size());
    // The head goes in as well as the encrypted bytes, so a changed parameter or salt is noticed
    // like a changed record.
    gcry_md_write(md, head.data(), head.size());
    gcry_md_write(md, sealed.data(), sealed.size());
    // gcry_md_read points into the handle's own memory, so the digest is copied before the handle
    // is closed.
    const std::string mac(reinterpret_cast<const char*>(gcry_md_read(md, GCRY_MD_SHA256)), kMacSize);
    gcry_md_close(md);
    return mac;
}

// XOR undoes itself, so the same function seals and opens. The pad must be at least as long as
// bytes.
std::string Xored(const std::string& bytes, const TPad& pad) {
    std::string out = bytes;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ pad.Bytes[i]);
    return out;
}

}  // namespace

bool IsSealedKeyRecord(const std::string& bytes) { return bytes.compare(0, 4, kSealedTag) == 0; }

std::string SealKeyRecord(const std::string& record, const std::string& passphrase) {
    std::string head = kSealedTag;
    // From here the order is format, log2 N, r, p; ReadPrivateKeyRecord reads them back at offsets
    // 4 to 7.
    head += static_cast<char>(1);
    head += static_cast<char>(strongsign::kScryptLogN);
    head += static_cast<char>(strongsign::kScryptR);
    head += static_cast<char>(1);
    std::string salt(kSaltSize, '\0');
    // Each sealing needs a new salt: the same passphrase and salt would give the same key stream,
    // and two records XORed with it would reveal their difference.
    digsign::SystemRandom(&salt[0], salt.size());
    head += salt;
    TPad pad;
    Derive(pad, passphrase, reinterpret_cast<const uint8_t*>(salt.data()), strongsign::kScryptLogN,
           strongsign::kScryptR, 1, record.size(), "the new key");
    const std::string sealed = Xored(record, pad);
    return head + Mac(pad.Bytes.substr(record.size()), head, sealed) + sealed;
}

std::string ReadPrivateKeyRecord(const std::string& name, const std::optional<std::string>& passphrase) {
    const std::string bytes = ReadFileBytes(name);
    // A record that is not sealed is returned as it is, and a passphrase given for it is ignored.
    if (!IsSealedKeyRecord(bytes)) return bytes;
    // Also keeps the header reads below inside the file. A file of exactly 56 bytes is refused
    // too, since it holds no record.
    if (bytes.size() <= kSealedPrefix) throw Exception(name + " is damaged (a sealed key record cut short)");
    const uint8_t* h = reinterpret_cast<const uint8_t*>(bytes.data());
    if (h[4] != 1) throw Exception(Format("%s is sealed in format %u; this program knows 1", name.c_str(), h[4]));
    const uint8_t logN = h[5], r = h[6], p = h[7];
    // Checked before the derivation, because these bytes are not yet verified and decide how much
    // memory and time it takes.
    if (logN < strongsign::kScryptMinLogN || logN > strongsign::kScryptMaxLogN || r != strongsign::kScryptR || p < 1 ||
        p > strongsign::kScryptMaxP)
        throw Exception(Format("%s has scrypt parameters this program does not take (log2 N %u, r %u, p %u)",
                               name.c_str(), logN, r, p));
    if (!passphrase)
        throw Exception(name +
                        " is protected by a passphrase, and none was given (--passphrase-file FILE or "
                        "--passphrase-env NAME)");
    const std::string head = bytes.substr(0, kSealedHead + kSaltSize);
    const std::string mac = bytes.substr(head.size(), kMacSize), sealed = bytes.substr(kSealedPrefix);
    TPad pad;
    // The length must equal the one used in sealing, since it sets where the MAC key starts: a
    // file cut by one byte takes a different key and fails the check.
    Derive(pad, *passphrase, h + kSealedHead, logN, r, p, sealed.size(), name);
    const std::string expected = Mac(pad.Bytes.substr(sealed.size()), head, sealed);
    unsigned char differ = 0;
    // Goes through all 32 bytes without stopping early, so the time taken does not tell where the
    // first difference lies.
    for (size_t i = 0; i < kMacSize; ++i) differ |= static_cast<unsigned char>(mac[i] ^ expected[i]);
    // Decryption waits for this check. A wrong passphrase gives a wrong MAC key, which looks the
    // same as damage, so the message names both.
    if (differ) throw Exception(name + " cannot be opened: wrong passphrase (or the file is damaged)");
    return Xored(sealed, pad);
}

void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name) {
    TMemoryStream stream(record);
    try {
        key.LoadFromStream(stream);
    } catch (const std::exception& e) {
        // The reason from the loader does not have to name the file, so the name is added here.
        throw Exception(Format("%s is not a key record: %s", name.c_str(), e.what()));
    }
}

}  // namespace distpack
