/*
 * Computes and checks Ed25519 signatures over libgcrypt, and converts keys and signatures to and
 * from fixed-size binary forms. A signer opens a stored private key to a seed, builds the
 * statement that binds digest, path and version, and signs it; a checker rebuilds the same
 * statement and verifies it with the public key. Decoders test the header and length before they
 * copy a field, and report a bad form as EStrongFormatError. Public keys from key files and those
 * given to verification first pass plain modular arithmetic, held in one shared read-only field
 * object, before the library's curve code uses them.
 */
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

// Part of the signed bytes: changing a character makes the signatures already issued fail. It has
// to stay an array, because Statement takes its size with sizeof, which counts 23 characters and
// the 0x00 as 24.
const char kStatementContext[] = "OrvelLib distributive 1";  // and its terminating 0x00
const uint8_t kFormat = 1;
const uint8_t kAlgorithmEd25519 = 1;
const uint8_t kPlain = 0, kScrypt = 1;

// libgcrypt hands out raw handles that the receiver releases; these owners free them on early
// returns and on exceptions too.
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
    // data points into part, so the copy has to happen while part is alive. The exact length test
    // keeps a shorter or longer value from being copied into the fixed-size output.
    TSexp part(gcry_sexp_find_token(sexp, token, 0));
    if (!part) return false;
    size_t len = 0;
    const char* data = gcry_sexp_nth_data(part.get(), 1, &len);
    if (!data || len != size) return false;
    std::memcpy(out, data, size);
    return true;
}

// Least significant byte first, whatever the machine's own order: 300 (0x12C) is written as 2C 01
// 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header shared by every stored form: name, format, algorithm, two more bytes.
void PutHeader(std::string& out, const char* magic, uint8_t third, uint8_t fourth) {
    // Appends exactly four characters of magic, without its terminating zero, so the header is 8
    // bytes long. The meaning of the third byte is up to the stored form; CheckHeader insists that
    // the fourth is zero.
    out.append(magic, 4);
    out += static_cast<char>(kFormat);
    out += static_cast<char>(kAlgorithmEd25519);
    out += static_cast<char>(third);
    out += static_cast<char>(fourth);
}

// format may use up to two %u; when it uses one, b is passed but ignored. Text beyond 159
// characters is cut off.
std::string Fmt(const char* format, unsigned a, unsigned b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Checks the header of a stored form of kind (named in reasons) and its size; returns the
// third header byte.
uint8_t CheckHeader(const uint8_t* data, size_t len, const char* magic, const char* kind, size_t size,
                    size_t otherSize = 0) {
    // otherSize is 0 for a form with a single length. A private key passes 80 and 100, so anything
    // below 80 is truncated, while 90 gets past this bound and is refused by the last length test.
    const size_t shortest = otherSize && otherSize < size ? otherSize : size;
    const size_t longest = otherSize > size ? otherSize : size;
    // The name is tested before the length, so a file of another kind is reported as such and not
    // as truncated. With fewer than four bytes there is no name to compare, and the length test
    // below refuses the data.
    if (len >= 4 && std::memcmp(data, magic, 4) != 0) throw EStrongFormatError(std::string("is not a ") + kind);
    if (len < shortest)
        throw EStrongFormatError(
            Fmt("is truncated (%u of %u bytes)", static_cast<unsigned>(len), static_cast<unsigned>(shortest)));
    // The length test above has to come first: it guarantees that bytes 4 to 7 exist, since the
    // shortest stored form is 48 bytes.
    if (data[4] != kFormat) throw EStrongFormatError(Fmt("has format %u; this program reads format 1", data[4]));
    if (data[5] != kAlgorithmEd25519)
        throw EStrongFormatError(Fmt("has algorithm %u; this program knows 1 (Ed25519)", data[5]));
    if (data[7] != 0) throw EStrongFormatError("has a reserved byte that is not zero");
    if (len > longest || (len != size && len != otherSize))
        throw EStrongFormatError(Fmt("has %u bytes, not %u", static_cast<unsigned>(len), static_cast<unsigned>(size)));
    // Not judged here: the public key and side file readers demand 0, the private key reader takes
    // it as the kind of protection.
    return data[6];
}

// Recomputes the ID from the key, so a changed byte in either of the two stored fields shows up as
// a mismatch.
void CheckKeyId(const uint8_t* storedId, const TPublicKey& key) {
    const TKeyId id = KeyIdOf(key);
    if (std::memcmp(storedId, id.data(), id.size()) != 0)
        throw EStrongFormatError("is damaged (its key ID is not the one of its public key)");
}

// seed XOR scrypt(passphrase, salt).
TSeed Seal(const TSeed& seed, const std::string& passphrase, const TSalt& salt, uint8_t logN, uint8_t p) {
    // XOR with the same pad undoes itself, so this one function both seals a seed and opens it. A
    // wrong passphrase is no error here: it gives a different seed, which OpenPrivateKey
    // recognizes by the public key derived from it.
    digsign::EnsureCryptoLibrary();
    TSeed pad;
    // For scrypt, libgcrypt takes N in the place of the sub-algorithm and p in the place of the
    // iteration count. With logN = 15, N is 32768, and with r = 8 the working memory is 128 * 8 *
    // 32768 bytes = 32 MiB.
    if (gcry_kdf_derive(passphrase.data(), passphrase.size(), GCRY_KDF_SCRYPT, 1ul << logN, salt.data(), salt.size(), p,
                        pad.size(), pad.data()) != 0)
        throw EStrongFormatError("cannot be opened: the key derivation failed (not enough memory?)");
    TSeed out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed[i] ^ pad[i]);
    return out;
}

// The curve's arithmetic where the crypto library would take a key or a signature on
// trust: its Ed25519 code aborts the process on some points (the identity among them).
// Plain big numbers modulo p = 2^255 - 19, so nothing of the library's curve code runs
// before a key is known to be a point of prime order.
class TField {
public:
    // The library has to be initialized before the first number is scanned, and P and D have to be
    // set before D2 = 2d is computed from them. After construction the members are only read.
    TField() {
        digsign::EnsureCryptoLibrary();
        P.reset(Hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED"));
        L.reset(Hex("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED"));
        // d = -121665 / 121666
        D.reset(Hex("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3"));
        D2.reset(New());
        gcry_mpi_addm(D2.get(), D.get(), D.get(), P.get());
    }

    // Extended coordinates: x = X / Z, y = Y / Z and T = X * Y / Z, which lets points be added
    // without a modular division. A point owns its numbers, so it can be moved but not copied.
    struct TPoint {
        TMpi X, Y, Z, T;
    };

    // "" for the encoding of a point of prime order, else what it is instead.
    std::string Problem(const uint8_t* enc) const {
        // The encoding is little-endian and gcry_mpi_scan reads big-endian, hence the reversal.
        // The top bit of the last encoded byte is not part of y but the parity of x, and has to be
        // cleared before y is read: 0x83 gives sign = true and a leading byte of 0x03.
        uint8_t be[32];
        for (int i = 0; i < 32; ++i) be[i] = enc[31 - i];
        const bool sign = be[0] & 0x80;
        be[0] &= 0x7F;
        TMpi y(Scan(be));
        // Without this, a y from p to 2^255 - 1 would be a second encoding of a small one: p + 1
        // would stand for the same point as 1.
        if (gcry_mpi_cmp(y.get(), P.get()) >= 0) return "its encoding is not canonical";
        // x^2 = (y^2 - 1) / (d y^2 + 1)
        TMpi one(gcry_mpi_set_ui(nullptr, 1)), yy(New()), u(New()), v(New()), x(New());
        gcry_mpi_mulm(yy.get(), y.get(), y.get(), P.get());
        gcry_mpi_subm(u.get(), yy.get(), one.get(), P.get());
        gcry_mpi_mulm(v.get(), D.get(), yy.get(), P.get());
        gcry_mpi_addm(v.get(), v.get(), one.get(), P.get());
        if (!SquareRootOfRatio(u.get(), v.get(), x.get())) return "it is not a point of the curve";
        // Zero is its own negative, so no x of 0 can be odd. An encoding with y = 1 and the sign
        // bit set ends here.
        if (gcry_mpi_cmp_ui(x.get(), 0) == 0 && sign) return "its encoding is not canonical";
        // Both x and p - x are roots, and as p is odd exactly one of them is odd. The sign bit
        // picks it: a root of 4 with the bit set becomes p - 4.
        if (gcry_mpi_test_bit(x.get(), 0) != sign) gcry_mpi_subm(x.get(), P.get(), x.get(), P.get());
        TPoint pt;
        // From affine to extended coordinates: with Z = 1, T is simply x * y.
        pt.X.reset(gcry_mpi_copy(x.get()));
        pt.Y.reset(gcry_mpi_copy(y.get()));
        pt.Z.reset(gcry_mpi_set_ui(nullptr, 1));
        pt.T.reset(New());
        gcry_mpi_mulm(pt.T.get(), x.get(), y.get(), P.get());
        if (IsIdentity(pt)) return "it is the identity";
        // L is prime and the identity is already ruled out, so L * pt being the identity means
        // that the order of pt is exactly L. The whole group has 8 * L points; a point that eight
        // times itself takes to the identity has order 2, 4 or 8, and the remaining ones mix both
        // parts.
        if (!IsIdentity(Times(pt, L.get()))) {
            TMpi eight(gcry_mpi_set_ui(nullptr, 8));
            return IsIdentity(Times(pt, eight.get())) ? "it is a point of small order"
                                                      : "it is not in the group of prime order";
        }
        // The library keeps a coordinate in as many 32-bit words as it needs and aborts
        // when one needs fewer than eight (seen for y; x is held to the same). Such a key
        // is one in 2^31 of the genuine ones.
        TMpi least(gcry_mpi_set_ui(nullptr, 1));
        // Seven words of 32 bits hold the numbers below 2^224, so a coordinate from there on needs
        // its eighth word. x is compared after the sign bit has chosen the root.
        gcry_mpi_lshift(least.get(), least.get(), 224);
        if (gcry_mpi_cmp(x.get(), least.get()) < 0 || gcry_mpi_cmp(y.get(), least.get()) < 0)
            return "it is a point the crypto library cannot take (a coordinate below 2^224)";
        return std::string();
    }

    // True when the 32 little-endian bytes are a number below the group order L.
    bool BelowOrder(const uint8_t* le) const {
        uint8_t be[32];
        for (int i = 0; i < 32; ++i) be[i] = le[31 - i];
        TMpi n(Scan(be));
        return gcry_mpi_cmp(n.get(), L.get()) < 0;
    }

private:
    // The 256 bits are the space reserved at the start, not a limit on the value. As with Hex and
    // Scan, the caller owns the result.
    static gcry_mpi_t New() { return gcry_mpi_new(256); }
    static gcry_mpi_t Hex(const char* hex) {
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex, 0, nullptr);
        return m;
    }
    // Reads exactly 32 bytes as an unsigned number, so a set top bit does not make it negative.
    static gcry_mpi_t Scan(const uint8_t* be) {
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be, 32, nullptr);
        return m;
    }

    // x with x^2 v = u, when there is one (the square root of RFC 8032's decoding).
    bool SquareRootOfRatio(gcry_mpi_t u, gcry_mpi_t v, gcry_mpi_t x) const {
        // Tries x = u v^3 (u v^7)^((p - 5) / 8), which spares a separate inversion of v. u and v
        // must already be reduced modulo p, because the results are compared with them as plain
        // numbers, and x must be a different number from both, as it is written while they are
        // still needed.
        TMpi v3(New()), v7(New()), e(New()), t(New()), vxx(New()), negU(New());
        gcry_mpi_mulm(v3.get(), v, v, P.get());
        gcry_mpi_mulm(v3.get(), v3.get(), v, P.get());
        gcry_mpi_mulm(v7.get(), v3.get(), v3.get(), P.get());
        gcry_mpi_mulm(v7.get(), v7.get(), v, P.get());
        // (p - 5) / 8
        gcry_mpi_sub_ui(e.get(), P.get(), 5);
        // The shift loses nothing: p - 5 = 2^255 - 24 is a multiple of 8.
        gcry_mpi_rshift(e.get(), e.get(), 3);
        gcry_mpi_mulm(t.get(), u, v7.get(), P.get());
        gcry_mpi_powm(t.get(), t.get(), e.get(), P.get());
        gcry_mpi_mulm(x, u, v3.get(), P.get());
        gcry_mpi_mulm(x, x, t.get(), P.get());
        gcry_mpi_mulm(vxx.get(), x, x, P.get());
        gcry_mpi_mulm(vxx.get(), vxx.get(), v, P.get());
        // If u / v has a root, x^2 v is now either u or -u. For u the candidate is the root; for
        // -u it is off by a factor whose square is -1, which is multiplied in below; any other
        // value means that there is no root.
        if (gcry_mpi_cmp(vxx.get(), u) == 0) return true;
        gcry_mpi_subm(negU.get(), P.get(), u, P.get());
        if (gcry_mpi_cmp(vxx.get(), negU.get()) != 0) return false;
        // x * 2^((p - 1) / 4), a square root of -1
        TMpi two(gcry_mpi_set_ui(nullptr, 2)), root(New());
        gcry_mpi_sub_ui(e.get(), P.get(), 1);
        gcry_mpi_rshift(e.get(), e.get(), 2);
        gcry_mpi_powm(root.get(), two.get(), e.get(), P.get());
        gcry_mpi_mulm(x, x, root.get(), P.get());
        return true;
    }

    // The identity is x = 0, y = 1, which in these coordinates is X = 0 and Y = Z for whatever Z.
    // Comparing the numbers directly relies on each coordinate being reduced modulo p.
    bool IsIdentity(const TPoint& a) const {
        return gcry_mpi_cmp_ui(a.X.get(), 0) == 0 && gcry_mpi_cmp(a.Y.get(), a.Z.get()) == 0;
    }

    // a + b in extended coordinates; the formula is complete on this curve, so it also
    // doubles.
    TPoint Add(const TPoint& a, const TPoint& b) const {
        // The local D, twice the product of the Z coordinates, hides the curve constant of that
        // name; the constant enters through D2. Adding the identity (0, 1, 1, 0) to (x, y, 1, xy)
        // gives E = 2x, F = G = 2, H = 2y, so X = 4x, Y = 4y, Z = 4: the same point again.
        TMpi A(New()), B(New()), C(New()), D(New()), t(New()), w(New());
        gcry_mpi_subm(t.get(), a.Y.get(), a.X.get(), P.get());
        gcry_mpi_subm(w.get(), b.Y.get(), b.X.get(), P.get());
        gcry_mpi_mulm(A.get(), t.get(), w.get(), P.get());
        gcry_mpi_addm(t.get(), a.Y.get(), a.X.get(), P.get());
        gcry_mpi_addm(w.get(), b.Y.get(), b.X.get(), P.get());
        gcry_mpi_mulm(B.get(), t.get(), w.get(), P.get());
        gcry_mpi_mulm(C.get(), a.T.get(), b.T.get(), P.get());
        gcry_mpi_mulm(C.get(), C.get(), D2.get(), P.get());
        gcry_mpi_mulm(D.get(), a.Z.get(), b.Z.get(), P.get());
        gcry_mpi_addm(D.get(), D.get(), D.get(), P.get());
        TMpi E(New()), F(New()), G(New()), H(New());
        gcry_mpi_subm(E.get(), B.get(), A.get(), P.get());
        gcry_mpi_subm(F.get(), D.get(), C.get(), P.get());
        gcry_mpi_addm(G.get(), D.get(), C.get(), P.get());
        gcry_mpi_addm(H.get(), B.get(), A.get(), P.get());
        // The result gets numbers of its own and a and b are only read, which is what allows Times
        // to call r = Add(r, r).
        TPoint r;
        r.X.reset(New());
        r.Y.reset(New());
        r.Z.reset(New());
        r.T.reset(New());
        gcry_mpi_mulm(r.X.get(), E.get(), F.get(), P.get());
        gcry_mpi_mulm(r.Y.get(), G.get(), H.get(), P.get());
        gcry_mpi_mulm(r.T.get(), E.get(), H.get(), P.get());
        gcry_mpi_mulm(r.Z.get(), F.get(), G.get(), P.get());
        return r;
    }

    // Doubles and adds from the highest bit of n down, starting at the identity. For n = 8, binary
    // 1000, r becomes a at the first bit and then 2a, 4a and 8a; n = 0 leaves the identity.
    TPoint Times(const TPoint& a, gcry_mpi_t n) const {
        TPoint r;
        r.X.reset(gcry_mpi_set_ui(nullptr, 0));
        r.Y.reset(gcry_mpi_set_ui(nullptr, 1));
        r.Z.reset(gcry_mpi_set_ui(nullptr, 1));
        r.T.reset(gcry_mpi_set_ui(nullptr, 0));
        for (int i = static_cast<int>(gcry_mpi_get_nbits(n)) - 1; i >= 0; --i) {
            r = Add(r, r);
            if (gcry_mpi_test_bit(n, i)) r = Add(r, a);
        }
        return r;
    }

    TMpi P, L, D, D2;
};

// Built at the first call, and once even when several threads arrive together; later calls share
// the constants.
const TField& Field() {
    static const TField field;
    return field;
}

}  // namespace

// A short label made of the first 8 of the 32 hash bytes. It serves to find or recognize a key;
// Verify works with the full key.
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
        // High half first: 0xA7 becomes "A7".
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

std::string Statement(const TDigest& fileDigest, const std::string& relativePath, const std::string& version) {
    std::string s(kStatementContext, sizeof kStatementContext);  // with its 0x00
    s.append(reinterpret_cast<const char*>(fileDigest.data()), fileDigest.size());
    // Upper-cased before its length is taken, so spellings of a path that differ in letter case
    // give one statement. Signer and checker both have to build the message here to get the same
    // bytes.
    const std::string path = AnsiUpperCase(relativePath);
    // The lengths fix where the path ends and the version begins; without them, path "AB" with
    // version "C" and path "A" with version "BC" would be signed as the same bytes. A path of 10
    // bytes and a version of 5 make 24 + 64 + 4 + 10 + 4 + 5 = 111 bytes.
    PutU32(s, static_cast<uint32_t>(path.size()));
    s += path;
    PutU32(s, static_cast<uint32_t>(version.size()));
    s += version;
    return s;
}

TPublicKey PublicKeyOf(const TSeed& seed) {
    digsign::EnsureCryptoLibrary();
    gcry_sexp_t raw = nullptr;
    // The key is built from the seed alone, and the curve context derives the public point from
    // it. %b takes an int length followed by a pointer, hence the cast.
    if (gcry_sexp_build(&raw, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                        static_cast<int>(seed.size()), seed.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the key");
    TSexp keySexp(raw);
    gcry_ctx_t rawCtx = nullptr;
    if (gcry_mpi_ec_new(&rawCtx, keySexp.get(), nullptr) != 0) throw std::runtime_error("Ed25519: no curve context");
    TEcContext ctx(rawCtx);
    // "q@eddsa" asks for the point in its 32-byte EdDSA encoding, returned as an opaque value
    // whose length is counted in bits: 256 is expected. p points into q, so the key is copied out
    // before q is released.
    TMpi q(gcry_mpi_ec_get_mpi("q@eddsa", ctx.get(), 1));
    unsigned int bits = 0;
    const void* p = q ? gcry_mpi_get_opaque(q.get(), &bits) : nullptr;
    if (!p || bits != kPublicKeySize * 8) throw std::runtime_error("Ed25519: cannot derive the public key");
    TPublicKey key;
    std::memcpy(key.data(), p, key.size());
    return key;
}

TSignature Sign(const TSeed& seed, const std::string& message) {
    // The public key is part of what Ed25519 hashes while signing, so it is derived from the seed
    // here; a caller cannot pass one that does not belong to it.
    const TPublicKey pub = PublicKeyOf(seed);
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                        static_cast<int>(pub.size()), pub.data(), static_cast<int>(seed.size()), seed.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the key");
    // raw is reused for each result, so every handle goes to an owner before the next call
    // overwrites it.
    TSexp key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        throw std::runtime_error("Ed25519: cannot build the data");
    TSexp data(raw);
    if (gcry_pk_sign(&raw, data.get(), key.get()) != 0) throw std::runtime_error("Ed25519: signing failed");
    TSexp sig(raw);
    TSignature out;
    // The signature is R in the first 32 bytes and S in the last 32, the order in which Verify and
    // IsCanonicalSignature take it apart.
    if (!TokenBytes(sig.get(), "r", out.data(), 32) || !TokenBytes(sig.get(), "s", out.data() + 32, 32))
        throw std::runtime_error("Ed25519: unexpected signature form");
    return out;
}

std::string PublicKeyProblem(const TPublicKey& key) { return Field().Problem(key.data()); }

bool IsCanonicalSignature(const TSignature& signature) { return Field().BelowOrder(signature.data() + 32); }

bool Verify(const TPublicKey& key, const std::string& message, const TSignature& signature) noexcept {
    try {
        digsign::EnsureCryptoLibrary();
        // Refused before the library sees them: a key that is no point of prime order (its
        // code may abort the process on one) and an S that is not below the group order
        // (the library would take S + L for S).
        if (!PublicKeyProblem(key).empty() || !IsCanonicalSignature(signature)) return false;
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
        // Any nonzero result counts as not valid, so false does not tell a wrong signature from a
        // failure inside the library.
        return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
    } catch (...) {
        return false;
    }
}

// 8 bytes of header, 8 of key ID and 64 of signature make the 80 that DecodeSideFile demands.
std::string EncodeSideFile(const TSideFile& side) {
    std::string out;
    PutHeader(out, "OSIG", 0, 0);
    out.append(reinterpret_cast<const char*>(side.KeyId.data()), side.KeyId.size());
    out.append(reinterpret_cast<const char*>(side.Signature.data()), side.Signature.size());
    return out;
}

// Checks the form alone. Whether the key ID is a known one and the signature fits a statement is
// for the caller to find out, with Verify.
TSideFile DecodeSideFile(const uint8_t* data, size_t len) {
    if (CheckHeader(data, len, "OSIG", "signature file", kSideFileSize) != 0)
        throw EStrongFormatError("has a reserved byte that is not zero");
    TSideFile side;
    std::memcpy(side.KeyId.data(), data + 8, kKeyIdSize);
    std::memcpy(side.Signature.data(), data + 16, kSignatureSize);
    return side;
}

namespace {
// Encoder and decoder have to be given the same role: a root key file read as a signing key is
// refused by its first four bytes.
const char* PublicMagic(TKeyRole role) { return role == TKeyRole::Root ? "ORPK" : "OPUB"; }
const char* PrivateMagic(TKeyRole role) { return role == TKeyRole::Root ? "ORSK" : "OKEY"; }
}  // namespace

std::string EncodePublicKeyFile(const TPublicKey& key, TKeyRole role) {
    std::string out;
    PutHeader(out, PublicMagic(role), 0, 0);
    const TKeyId id = KeyIdOf(key);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(reinterpret_cast<const char*>(key.data()), key.size());
    return out;
}

TPublicKey DecodePublicKeyFile(const uint8_t* data, size_t len, TKeyRole role) {
    const char* kind = role == TKeyRole::Root ? "root public key file" : "strong public key file";
    if (CheckHeader(data, len, PublicMagic(role), kind, kPublicKeyFileSize) != 0)
        throw EStrongFormatError("has a reserved byte that is not zero");
    TPublicKey key;
    std::memcpy(key.data(), data + 16, key.size());
    // The key ID is compared before the point is examined, so a file with changed bytes is called
    // damaged rather than the holder of an unusable key.
    CheckKeyId(data + 8, key);
    const std::string problem = PublicKeyProblem(key);
    if (!problem.empty()) throw EStrongFormatError("holds no usable Ed25519 public key: " + problem);
    return key;
}

// logN has to lie between kScryptMinLogN and kScryptMaxLogN, or DecodePrivateKeyFile will refuse
// the result. The pad depends on passphrase, salt and cost alone, so each protected key needs a
// fresh salt: two seeds sealed with the same three would share one pad.
std::string EncodePrivateKeyFile(const TSeed& seed, const std::string* passphrase, const TSalt& salt, uint8_t logN,
                                 TKeyRole role) {
    const TPublicKey pub = PublicKeyOf(seed);
    std::string out;
    PutHeader(out, PrivateMagic(role), passphrase ? kScrypt : kPlain, 0);
    const TKeyId id = KeyIdOf(pub);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.append(reinterpret_cast<const char*>(pub.data()), pub.size());
    // The plain form ends after the seed: 8 + 8 + 32 + 32 = 80 bytes. The protected one puts 4
    // bytes of parameters and 16 of salt before the sealed seed, 100 in all.
    if (!passphrase) {
        out.append(reinterpret_cast<const char*>(seed.data()), seed.size());
        return out;
    }
    const uint8_t p = 1;
    // The parameters written are the ones Seal uses below; if they differed, the right passphrase
    // would no longer open the file.
    out += static_cast<char>(logN);
    out += static_cast<char>(kScryptR);
    out += static_cast<char>(p);
    out += '\0';
    out.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    const TSeed sealed = Seal(seed, *passphrase, salt, logN, p);
    out.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    return out;
}

TPrivateKeyFile DecodePrivateKeyFile(const uint8_t* data, size_t len, TKeyRole role) {
    const uint8_t protection = CheckHeader(data, len, PrivateMagic(role),
                                           role == TKeyRole::Root ? "root private key file" : "strong private key file",
                                           kPrivateKeyFileSize, kProtectedKeyFileSize);
    TPrivateKeyFile f;
    if (protection > kScrypt)
        throw EStrongFormatError(Fmt("has protection %u; this program knows 0 and 1", protection));
    f.Protected = protection == kScrypt;
    // CheckHeader let both lengths through; here the length has to match the protection byte. 80
    // bytes marked as protected are refused with "has 80 bytes, not 100", before anything past the
    // 80th is read.
    if (len != (f.Protected ? kProtectedKeyFileSize : kPrivateKeyFileSize))
        throw EStrongFormatError(Fmt("has %u bytes, not %u", static_cast<unsigned>(len),
                                     static_cast<unsigned>(f.Protected ? kProtectedKeyFileSize : kPrivateKeyFileSize)));
    std::memcpy(f.PublicKey.data(), data + 16, kPublicKeySize);
    CheckKeyId(data + 8, f.PublicKey);
    // 8 bytes of header, 8 of key ID and 32 of public key precede this point. The seed follows at
    // once in a plain file, and at 48 + 4 + 16 = 68 in a protected one.
    const uint8_t* p = data + 48;
    if (f.Protected) {
        f.LogN = p[0];
        f.R = p[1];
        f.P = p[2];
        // Checked before a derivation can run with them: the upper limit of 18 for log2 N already
        // means 128 * 8 * 2^18 bytes = 256 MiB. r has to be 8 because Seal has no way to pass
        // another value to the library.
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

// A passphrase given for a plain key is ignored.
TSeed OpenPrivateKey(const TPrivateKeyFile& file, const std::string* passphrase) {
    TSeed seed = file.StoredSeed;
    if (file.Protected) {
        if (!passphrase) throw EStrongFormatError("is protected by a passphrase, and none was given");
        seed = Seal(file.StoredSeed, *passphrase, file.Salt, file.LogN, file.P);
    }
    // The one test that ties the seed to the public key. For a protected file, changed bytes in
    // the salt or the sealed seed also end here, and are reported as a wrong passphrase because
    // the two cases look alike.
    if (PublicKeyOf(seed) != file.PublicKey)
        throw EStrongFormatError(file.Protected ? "cannot be opened: wrong passphrase"
                                                : "is damaged (its seed does not give its public key)");
    return seed;
}

}  // namespace strongsign
