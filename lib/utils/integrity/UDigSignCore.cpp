/*
 * Implements RSA signing, verification and key generation over libgcrypt, together with the tagged
 * binary record in which a key is stored. Numbers travel between functions as byte vectors with
 * the lowest byte first; ToMpi and FromMpi reverse them at the library's edge. Signing raises a
 * padded digest block to the private exponent, and verification raises the signature to the public
 * one and compares the result with a block rebuilt from the digest. Entry points that reach
 * libgcrypt run EnsureCryptoLibrary first, because the library must be initialised before other
 * use.
 */
#include "UDigSignCore.h"

#include <gcrypt.h>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#endif

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace digsign {

void EnsureCryptoLibrary() {
    // The static initialiser runs once, even with several threads arriving together; if it throws,
    // the next call tries again. A host that has already finished libgcrypt's set-up keeps its own
    // settings.
    static const bool ready = [] {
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

namespace {

struct TMpiDeleter {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using TMpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, TMpiDeleter>;

// An empty vector stands for zero and skips the scan. Otherwise the bytes are reversed, as
// GCRYMPI_FMT_USG expects the highest byte first: {0x01, 0x02} becomes 0x0201.
TMpi ToMpi(const TBytes& n) {
    EnsureCryptoLibrary();
    TBytes be(n.rbegin(), n.rend());
    gcry_mpi_t m = nullptr;
    if (be.empty()) return TMpi(gcry_mpi_new(0));
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0)
        throw std::runtime_error("gcry_mpi_scan failed");
    return TMpi(m);
}

TBytes FromMpi(gcry_mpi_t m) {
    // Rounds bits up to bytes, so 9 bits take 2. Zero has no bits, which skips the print and
    // returns an empty vector, the same form Normalized gives to zero.
    size_t len = (gcry_mpi_get_nbits(m) + 7) / 8;
    TBytes be(len);
    size_t written = 0;
    if (len && gcry_mpi_print(GCRYMPI_FMT_USG, be.data(), be.size(), &written, m) != 0)
        throw std::runtime_error("gcry_mpi_print failed");
    be.resize(written);
    return Normalized(TBytes(be.rbegin(), be.rend()));
}

}  // namespace

// Zero bytes at the end are leading zeros of the number, so dropping them gives each value a
// single form.
TBytes Normalized(TBytes n) {
    while (!n.empty() && n.back() == 0) n.pop_back();
    return n;
}

template <int Algorithm, size_t N>
THash<Algorithm, N>::THash() : FHandle(nullptr) {
    EnsureCryptoLibrary();
    gcry_md_hd_t h = nullptr;
    // The digest length must equal N because Final copies N bytes out of the library's buffer.
    if (gcry_md_open(&h, Algorithm, 0) != 0 || gcry_md_get_algo_dlen(Algorithm) != N)
        throw std::runtime_error(std::string(gcry_md_algo_name(Algorithm)) + " is not available");
    FHandle = h;
}

template <int Algorithm, size_t N>
THash<Algorithm, N>::~THash() {
    gcry_md_close(static_cast<gcry_md_hd_t>(FHandle));
}

template <int Algorithm, size_t N>
void THash<Algorithm, N>::Update(const void* data, size_t len) {
    if (len) gcry_md_write(static_cast<gcry_md_hd_t>(FHandle), data, len);
}

template <int Algorithm, size_t N>
std::array<uint8_t, N> THash<Algorithm, N>::Final() {
    std::array<uint8_t, N> d;
    // Reading finalises the hash, so all Update calls come before it. The digest is copied because
    // the buffer belongs to the handle and goes away with it.
    std::memcpy(d.data(), gcry_md_read(static_cast<gcry_md_hd_t>(FHandle), Algorithm), d.size());
    return d;
}

static_assert(GCRY_MD_MD5 == 1 && GCRY_MD_SHA512 == 10, "libgcrypt's digest numbers");
// The member bodies are defined in this source, so other units link against these instantiations;
// another digest needs its own line here.
template class THash<GCRY_MD_MD5, 16>;
template class THash<GCRY_MD_SHA512, 64>;

TDigest MD5(const void* data, size_t len) {
    EnsureCryptoLibrary();
    TDigest d;
    // With a zero length the data pointer is not used, so it may be null.
    gcry_md_hash_buffer(GCRY_MD_MD5, d.data(), len ? data : "", len);
    return d;
}

// Lays out the 64-byte padded block lowest byte first: the digest in bytes 0-15, a zero separator,
// 45 bytes of 0xFF in 17-61, then 0x01 and 0x00. Read from the top it is 00 01 FF..FF 00 and the
// digest reversed. The zero top byte keeps the value below any 512-bit modulus.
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

// Compares as numbers, so padding does not matter: {5, 0} equals {5}. After trimming, the longer
// vector is the larger number; equal lengths are decided from the last byte down.
int Compare(const TBytes& a, const TBytes& b) {
    TBytes x = Normalized(a), y = Normalized(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    for (size_t i = x.size(); i-- > 0;)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

bool SignDigest(const TRSAKeyValue& privateKey, const TDigest& digest, TSignature& signature) {
    TSignature m = BuildBlock(digest);
    TBytes s = PowMod(TBytes(m.begin(), m.end()), privateKey.Exponent, privateKey.Modulus);
    // A modulus wider than the signature can give a result that does not fit; the output is then
    // left untouched.
    if (s.size() > kSignatureSize) return false;
    // PowMod drops leading zeros, so a short result is padded at its high end to the fixed size.
    signature.fill(0);
    std::copy(s.begin(), s.end(), signature.begin());
    return true;
}

bool VerifyDigest(const TRSAKeyValue& publicKey, const TDigest& digest, const TSignature& signature) noexcept {
    try {
        if (publicKey.Empty()) return false;
        TBytes s(signature.begin(), signature.end());
        // A value and the same value plus the modulus give the same power; accepting only those
        // below the modulus leaves one valid form per signature.
        if (Compare(s, publicKey.Modulus) >= 0) return false;
        TBytes v = PowMod(s, publicKey.Exponent, publicKey.Modulus);
        TSignature m = BuildBlock(digest);
        return Compare(v, TBytes(m.begin(), m.end())) == 0;
    } catch (...) {
        // The function is noexcept, so an escaping exception would end the process; a library
        // failure or zero modulus counts as a failed check instead.
        return false;
    }
}

// Entropy straight from the system's generator. (The cryptography library's own pool
// is never used: its Windows entropy gathering polls process and disk statistics,
// which is slow and not needed for a one-off key.)
void SystemRandom(void* buf, size_t len) {
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(len), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
        0)
        throw std::runtime_error("the system random generator failed");
#else
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    size_t got = f ? std::fread(buf, 1, len, f) : 0;
    if (f) std::fclose(f);
    if (got != len) throw std::runtime_error("the system random generator failed");
#endif
}

namespace {

TMpi RandomMpi(unsigned bits) {
    TBytes b((bits + 7) / 8);
    SystemRandom(b.data(), b.size());
    return ToMpi(b);
}

// The table starts at 3 because RandomPrime sets the low bit first. A number equal to a listed
// prime is also reported as divisible, so this suits only large candidates.
bool DividesBySmallPrime(gcry_mpi_t n) {
    static const unsigned kSmall[] = {3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,
                                      53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109,
                                      113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191,
                                      193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
    TMpi r(gcry_mpi_new(0)), d(gcry_mpi_new(0));
    for (unsigned p : kSmall) {
        gcry_mpi_set_ui(d.get(), p);
        gcry_mpi_mod(r.get(), n, d.get());
        if (gcry_mpi_cmp_ui(r.get(), 0) == 0) return true;
    }
    return false;
}

// Miller-Rabin with random bases; 40 rounds.
bool ProbablyPrime(gcry_mpi_t n, unsigned bits) {
    TMpi one(gcry_mpi_set_ui(nullptr, 1)), nm1(gcry_mpi_new(0)), d(gcry_mpi_new(0));
    gcry_mpi_sub_ui(nm1.get(), n, 1);
    gcry_mpi_set(d.get(), nm1.get());
    unsigned s = 0;
    while (!gcry_mpi_test_bit(d.get(), 0)) {
        gcry_mpi_rshift(d.get(), d.get(), 1);
        ++s;
    }
    TMpi a(gcry_mpi_new(0)), x(gcry_mpi_new(0)), two(gcry_mpi_set_ui(nullptr, 2));
    for (int round = 0; round < 40; ++round) {
        TMpi r = RandomMpi(bits);
        gcry_mpi_mod(a.get(), r.get(), nm1.get());  // 0 .. n-2
        // Base 0 would reject a prime and base 1 would pass every number, so both are replaced by
        // 2.
        if (gcry_mpi_cmp_ui(a.get(), 2) < 0) gcry_mpi_set_ui(a.get(), 2);
        gcry_mpi_powm(x.get(), a.get(), d.get(), n);
        if (gcry_mpi_cmp(x.get(), one.get()) == 0 || gcry_mpi_cmp(x.get(), nm1.get()) == 0) continue;
        bool composite = true;
        for (unsigned i = 1; i < s && composite; ++i) {
            gcry_mpi_powm(x.get(), x.get(), two.get(), n);
            if (gcry_mpi_cmp(x.get(), nm1.get()) == 0) composite = false;
        }
        if (composite) return false;
    }
    return true;
}

// A prime of exactly `bits` bits with its two top bits set (so that the product of two
// has 2 * bits bits) and p - 1 prime to e.
TMpi RandomPrime(unsigned bits, unsigned long e) {
    TMpi em(gcry_mpi_set_ui(nullptr, e)), r(gcry_mpi_new(0));
    for (;;) {
        TMpi p = RandomMpi(bits);
        gcry_mpi_clear_highbit(p.get(), bits);
        gcry_mpi_set_bit(p.get(), bits - 1);
        // With both top bits set each factor is at least 3/4 of the range: for 4 bits, 12 * 12 =
        // 144 still needs 8 bits.
        gcry_mpi_set_bit(p.get(), bits - 2);
        gcry_mpi_set_bit(p.get(), 0);
        if (DividesBySmallPrime(p.get())) continue;
        gcry_mpi_mod(r.get(), p.get(), em.get());
        // A remainder of 1 means e divides p - 1. As e is prime, any other remainder leaves the
        // two coprime, which the private exponent needs.
        if (gcry_mpi_cmp_ui(r.get(), 1) == 0) continue;
        if (ProbablyPrime(p.get(), bits)) return p;
    }
}

}  // namespace

void GenerateKeyPair(TRSAKeyValue& privateKey, TRSAKeyValue& publicKey) {
    // Needed here because RandomPrime creates library numbers before its first call to ToMpi.
    EnsureCryptoLibrary();
    const unsigned long e = 65537;
    for (;;) {
        TMpi p = RandomPrime(kKeyBits / 2, e), q = RandomPrime(kKeyBits / 2, e);
        if (gcry_mpi_cmp(p.get(), q.get()) == 0) continue;
        TMpi n(gcry_mpi_new(0)), p1(gcry_mpi_new(0)), q1(gcry_mpi_new(0)), g(gcry_mpi_new(0));
        TMpi phi(gcry_mpi_new(0)), lambda(gcry_mpi_new(0)), d(gcry_mpi_new(0)), em(gcry_mpi_set_ui(nullptr, e));
        gcry_mpi_mul(n.get(), p.get(), q.get());
        if (gcry_mpi_get_nbits(n.get()) != static_cast<unsigned>(kKeyBits)) continue;
        gcry_mpi_sub_ui(p1.get(), p.get(), 1);
        gcry_mpi_sub_ui(q1.get(), q.get(), 1);
        gcry_mpi_mul(phi.get(), p1.get(), q1.get());
        gcry_mpi_gcd(g.get(), p1.get(), q1.get());
        // Dividing by the gcd gives the least common multiple of p - 1 and q - 1, and d is the
        // inverse of e modulo it. For p = 11, q = 17 and e = 3: 160 / 2 = 80 and d = 27, since 81
        // mod 80 = 1.
        gcry_mpi_div(lambda.get(), nullptr, phi.get(), g.get(), 0);
        if (!gcry_mpi_invm(d.get(), em.get(), lambda.get())) continue;
        TBytes nb = FromMpi(n.get());
        // The caller's keys are written only after every retry condition has passed.
        privateKey.Modulus = nb;
        privateKey.Exponent = FromMpi(d.get());
        publicKey.Modulus = nb;
        publicKey.Exponent = FromMpi(em.get());
        return;
    }
}

namespace {

const char kInvalidRSAKey[] = "Invalid RSA Key";
const char kInvalidAsymmetricKey[] = "Invalid Asymmetric Key";

// Lengths below 0x80 take one byte. Longer ones take 0x80 plus the count of length bytes, then
// those bytes highest first: 300 becomes 82 01 2C.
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
    // The content is stored lowest byte first, so this test looks at the lowest byte. The number
    // 0x0181 is written as 02 03 00 81 01. TReader::Integer uses the same threshold to remove the
    // added zero, so the two must change together.
    if (!n.empty() && n[0] >= 0x81) content += '\0';
    content.append(n.begin(), n.end());
    std::string out(1, '\x02');
    PutLength(out, content.size());
    return out + content;
}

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
            // Checked before each shift, so a long run of length bytes cannot overflow len.
            if (len > (kMaxKeyRecordSize << 8)) throw EKeyRecordError(kInvalidAsymmetricKey);
            len = len << 8 | Byte();
        }
        return len;
    }
    TBytes Integer() {
        if ((Byte() & 0x1F) != 2) throw EKeyRecordError(kInvalidAsymmetricKey);
        size_t len = Length();
        // Must precede the pointer move, which keeps P and Left inside the record.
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

std::string EncodeKeyRecord(const TRSAKeyValue& key) {
    std::string body = IntegerElement(key.Modulus) + IntegerElement(key.Exponent);
    std::string out(1, '\x30');
    PutLength(out, body.size());
    return out + body;
}

void DecodeKeyRecord(const uint8_t* data, size_t len, TRSAKeyValue& key) {
    if (len > kMaxKeyRecordSize) throw EKeyRecordError(kInvalidAsymmetricKey);
    TReader r{data, len};
    // Only the low five bits of the tag count, so 0x30 gives 16. A wrong outer tag has its own
    // message; other record errors raise the second one.
    if ((r.Byte() & 0x1F) != 16) throw EKeyRecordError(kInvalidRSAKey);
    r.Length();  // not compared with the data
    key.Modulus = r.Integer();
    key.Exponent = r.Integer();
}

}  // namespace digsign
