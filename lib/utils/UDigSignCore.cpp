/*
 * Makes and checks RSA signatures of 64 bytes over MD5 digests with libgcrypt, generates the keys
 * and packs them into binary records. Numbers travel as TBytes with the least significant byte
 * first and are reversed only on the way into and out of libgcrypt. Signing pads the digest with
 * BuildBlock and raises it to the private exponent with PowMod; verifying raises the signature to
 * the public exponent and compares the result with the same block.
 */
#include "UDigSignCore.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace digsign {

namespace {

void EnsureLibrary() {
    // The static runs its initializer once even with several threads; if it throws, the next call
    // tries again.
    static const bool ready = [] {
        // When the process has already set libgcrypt up, its settings are left alone. Otherwise
        // gcry_check_version must come before the other control calls.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            if (!gcry_check_version(GCRYPT_VERSION)) throw std::runtime_error("libgcrypt version mismatch");
            // Only public values and our own keys in memory; no locked secure heap needed.
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
}

struct TMpiDeleter {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using TMpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, TMpiDeleter>;

struct TSexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using TSexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, TSexpDeleter>;

// Reverses the bytes for libgcrypt, so {0x01, 0x02} becomes 0x0201 = 513. An empty array is zero.
TMpi ToMpi(const TBytes& n) {
    EnsureLibrary();
    TBytes be(n.rbegin(), n.rend());
    gcry_mpi_t m = nullptr;
    if (be.empty()) return TMpi(gcry_mpi_new(0));
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0)
        throw std::runtime_error("gcry_mpi_scan failed");
    return TMpi(m);
}

TBytes FromMpi(gcry_mpi_t m) {
    // Rounds the bits up to whole bytes: 513 has 10 bits and takes 2 bytes. Zero has no bits,
    // skips the print and comes back empty.
    size_t len = (gcry_mpi_get_nbits(m) + 7) / 8;
    TBytes be(len);
    size_t written = 0;
    if (len && gcry_mpi_print(GCRYMPI_FMT_USG, be.data(), be.size(), &written, m) != 0)
        throw std::runtime_error("gcry_mpi_print failed");
    be.resize(written);
    return Normalized(TBytes(be.rbegin(), be.rend()));
}

TBytes SexpNumber(gcry_sexp_t key, const char* name) {
    TSexp item(gcry_sexp_find_token(key, name, 0));
    if (!item) throw std::runtime_error(std::string("key generation gave no ") + name);
    // Item 0 of the list is the name itself, so the number is item 1; the unsigned format keeps a
    // set top bit from being read as a sign.
    TMpi m(gcry_sexp_nth_mpi(item.get(), 1, GCRYMPI_FMT_USG));
    if (!m) throw std::runtime_error(std::string("key generation gave no ") + name);
    return FromMpi(m.get());
}

}  // namespace

// Drops zero bytes at the most significant end, so equal numbers have equal arrays: {5, 0, 0}
// becomes {5} and zero becomes empty. Compare relies on this.
TBytes Normalized(TBytes n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
    return n;
}

TMD5::TMD5() : FHandle(nullptr) {
    EnsureLibrary();
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_MD5, 0) != 0) throw std::runtime_error("MD5 is not available");
    FHandle = h;
}

TMD5::~TMD5() { gcry_md_close(static_cast<gcry_md_hd_t>(FHandle)); }

void TMD5::Update(const void* data, size_t len) {
    if (len) gcry_md_write(static_cast<gcry_md_hd_t>(FHandle), data, len);
}

TDigest TMD5::Final() {
    TDigest d;
    // gcry_md_read finishes the hash itself and returns memory owned by the handle, hence the
    // copy.
    std::memcpy(d.data(), gcry_md_read(static_cast<gcry_md_hd_t>(FHandle), GCRY_MD_MD5), d.size());
    return d;
}

TDigest MD5(const void* data, size_t len) {
    EnsureLibrary();
    TDigest d;
    gcry_md_hash_buffer(GCRY_MD_MD5, d.data(), len ? data : "", len);
    return d;
}

// From the top byte down the block reads 00 01, 45 bytes of FF, 00 and the 16 digest bytes, 64 in
// all. The zero at index 63 keeps the number below a modulus whose byte 63 is not zero, so the
// power can be undone without loss.
TSignature BuildBlock(const TDigest& digest) {
    TSignature m;
    std::copy(digest.begin(), digest.end(), m.begin());
    m[16] = 0x00;
    std::fill(m.begin() + 17, m.begin() + 62, 0xFF);
    m[62] = 0x01;
    m[63] = 0x00;
    return m;
}

TBytes PowMod(const TBytes& base, const TBytes& exp, const TBytes& mod) {
    TMpi b = ToMpi(base), e = ToMpi(exp), n = ToMpi(mod);
    if (gcry_mpi_cmp_ui(n.get(), 0) == 0) throw std::runtime_error("zero modulus");
    TMpi r(gcry_mpi_new(0));
    gcry_mpi_powm(r.get(), b.get(), e.get(), n.get());
    return FromMpi(r.get());
}

int Compare(const TBytes& a, const TBytes& b) {
    TBytes x = Normalized(a), y = Normalized(b);
    // Without leading zeros the longer number is the larger one: {0, 1} is 256 and beats {255}.
    // Equal lengths are decided from the top byte down.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

bool SignDigest(const TRSAKeyValue& privateKey, const TDigest& digest, TSignature& signature) {
    TSignature m = BuildBlock(digest);
    TBytes s = PowMod(TBytes(m.begin(), m.end()), privateKey.Exponent, privateKey.Modulus);
    // A modulus longer than 64 bytes can give a result that does not fit; signature is then left
    // unchanged.
    if (s.size() > kSignatureSize) return false;
    // A shorter result needs zeros above it: with 63 bytes, signature[63] stays 0.
    signature.fill(0);
    std::copy(s.begin(), s.end(), signature.begin());
    return true;
}

bool VerifyDigest(const TRSAKeyValue& publicKey, const TDigest& digest, const TSignature& signature) noexcept {
    try {
        if (publicKey.Empty()) return false;
        TBytes s(signature.begin(), signature.end());
        // Adding the modulus to a signature would give the same power, so values not below the
        // modulus are refused to leave one accepted form.
        if (Compare(s, publicKey.Modulus) >= 0) return false;
        TBytes v = PowMod(s, publicKey.Exponent, publicKey.Modulus);
        TSignature m = BuildBlock(digest);
        return Compare(v, TBytes(m.begin(), m.end())) == 0;
    } catch (...) {
        return false;
    }
}

void GenerateKeyPair(TRSAKeyValue& privateKey, TRSAKeyValue& publicKey) {
    EnsureLibrary();
    gcry_sexp_t params = nullptr, pair = nullptr;
    if (gcry_sexp_build(&params, nullptr, "(genkey (rsa (nbits 3:512) (rsa-use-e 5:65537)))") != 0)
        throw std::runtime_error("key parameters rejected");
    // Owned from here on, so the throws below release it; kp does the same for the generated pair.
    TSexp p(params);
    gcry_error_t err = gcry_pk_genkey(&pair, params);
    if (err != 0) throw std::runtime_error(std::string("RSA key generation failed: ") + gcry_strerror(err));
    TSexp kp(pair);
    TSexp priv(gcry_sexp_find_token(pair, "private-key", 0));
    if (!priv) throw std::runtime_error("key generation gave no private key");
    TBytes n = SexpNumber(priv.get(), "n"), e = SexpNumber(priv.get(), "e"), d = SexpNumber(priv.get(), "d");
    // The size is checked before either output key is written, so a failed generation leaves both
    // as they were.
    if (n.size() != kSignatureSize) throw std::runtime_error("key generation gave a modulus of another size");
    privateKey.Modulus = n;
    privateKey.Exponent = d;
    publicKey.Modulus = n;
    publicKey.Exponent = e;
}

namespace {

const char kInvalidRSAKey[] = "Invalid RSA Key";
const char kInvalidAsymmetricKey[] = "Invalid Asymmetric Key";

// Lengths below 128 take one byte. Longer ones take 0x80 plus the count of length bytes, then the
// length with its high byte first: 300 is 82 01 2C.
void PutLength(std::string& out, size_t len) {
    if (len < 0x80) {
        out += static_cast<char>(len);
        return;
    }
    std::string be;
    for (; len; len >>= 8) be.insert(be.begin(), static_cast<char>(len & 0xFF));
    out += static_cast<char>(0x80 + be.size());
    out += be;
}

std::string IntegerElement(const TBytes& number) {
    TBytes n = Normalized(number);
    std::string content;
    // {0x81} goes out as 02 02 00 81 and TReader::Integer drops the zero again, so its test > 0x80
    // must keep matching this one.
    if (!n.empty() && n[0] >= 0x81) content += '\0';
    content.append(n.begin(), n.end());
    std::string out(1, '\x02');
    PutLength(out, content.size());
    return out + content;
}

// P and Left move together, and Left is checked before bytes are taken, so reading stops at the
// end of the data.
struct TReader {
    const uint8_t* P;
    size_t Left;

    uint8_t Byte() {
        if (Left == 0) throw EKeyRecordError(kInvalidAsymmetricKey);
        --Left;
        return *P++;
    }
    size_t Length() {
        uint8_t b = Byte();
        if (b < 0x80) return b;
        size_t len = 0;
        for (int k = b & 0x7F; k > 0; --k) {
            // Checked before the shift, because the first byte can announce up to 127 length bytes
            // and len would overflow.
            if (len > (kMaxKeyRecordSize << 8)) throw EKeyRecordError(kInvalidAsymmetricKey);
            len = len << 8 | Byte();
        }
        return len;
    }
    TBytes Integer() {
        if ((Byte() & 0x1F) != 2) throw EKeyRecordError(kInvalidAsymmetricKey);
        size_t len = Length();
        if (len > Left) throw EKeyRecordError(kInvalidAsymmetricKey);
        const uint8_t* c = P;
        P += len;
        Left -= len;
        if (len >= 2 && c[0] == 0x00 && c[1] > 0x80) {
            ++c;
            --len;
        }
        return Normalized(TBytes(c, c + len));
    }
};

}  // namespace

// A 64-byte modulus without a padding zero and the exponent 65537 give 66 + 5 = 71 body bytes, so
// the record starts 30 47.
std::string EncodeKeyRecord(const TRSAKeyValue& key) {
    std::string body = IntegerElement(key.Modulus) + IntegerElement(key.Exponent);
    std::string out(1, '\x30');
    PutLength(out, body.size());
    return out + body;
}

void DecodeKeyRecord(const uint8_t* data, size_t len, TRSAKeyValue& key) {
    if (len > kMaxKeyRecordSize) throw EKeyRecordError(kInvalidAsymmetricKey);
    TReader r{data, len};
    // Only the low five bits, the tag number, are compared: 0x30 & 0x1F is 16.
    if ((r.Byte() & 0x1F) != 16) throw EKeyRecordError(kInvalidRSAKey);
    r.Length();  // not compared with the data
    // Modulus is stored before the exponent is read, so after an exception key may be half
    // replaced and must not be used.
    key.Modulus = r.Integer();
    key.Exponent = r.Integer();
}

}  // namespace digsign
