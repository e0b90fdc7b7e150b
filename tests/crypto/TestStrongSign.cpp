// The strong signature's core: Ed25519 and the key ID against known answers (RFC 8032 and
// values computed with Python's hashlib and the cryptography package from the documented
// formats), and the readers of the side file and the key files on every damaged form.
#include "StrongFormTests.h"
#include "UStrongSign.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <string>

using namespace strongsign;

using strongtests::Bytes;
using strongtests::Refusal;

namespace {

// Writes two lower-case digits for each byte, high half first and without spaces, so expected
// strings must have the same form.
std::string Hex(const uint8_t* p, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) {
    return Hex(a.data(), N);
}
// The cast to unsigned bytes matters: a negative char shifted right would give a negative index
// into the digit table.
std::string Hex(const std::string& s) { return Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// N cannot be deduced and has to be named by the caller. The text must have at least 2 * N hex
// digits, as its length is not checked.
template <size_t N>
std::array<uint8_t, N> FromHex(const char* hex) {
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N; ++i) a[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return a;
}

std::string Sha256Hex(const std::string& s) {
    uint8_t out[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, out, s.data(), s.size());
    return Hex(out, 32);
}

}  // namespace

TEST(StrongSign, Ed25519KnownAnswers) {
    const struct {
        const char *Seed, *Public, *Message, *Signature;
    } cases[] = {
        // RFC 8032, 7.1, tests 1 and 2.
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "r",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        const TSeed seed = FromHex<32>(c.Seed);
        const TPublicKey pub = PublicKeyOf(seed);
        EXPECT_EQ(c.Public, Hex(pub));
        const TSignature sig = Sign(seed, c.Message);
        EXPECT_EQ(c.Signature, Hex(sig));
        EXPECT_TRUE(Verify(pub, c.Message, sig));
        for (size_t i = 0; i < sig.size(); i += 7) {
            TSignature bad = sig;
            bad[i] ^= 0x10;
            EXPECT_FALSE(Verify(pub, c.Message, bad)) << i;
        }
        EXPECT_FALSE(Verify(pub, std::string(c.Message) + "x", sig));
    }
    // RFC 8032 test 1's key: SHA-256 of the public key, first 8 bytes.
    EXPECT_EQ("21FE31DFA154A261",
              KeyIdText(KeyIdOf(FromHex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"))));
}

// The statement as documented, with the path in upper case of the 1251 code page, and its
// signature as the cryptography package of Python makes it for the same seed.
TEST(StrongSign, StatementAndItsSignature) {
    TDigest digest;
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i);
    const std::string st = Statement(digest, "lib\\Модуль.dll", "5.1.2.3");
    EXPECT_EQ("42f424d4813807d18c82cace55e9c6e292e36dcfb2729cb1193bf5bb337c1b69", Sha256Hex(st));
    EXPECT_EQ(st, Statement(digest, "LIB\\модуль.DLL", "5.1.2.3"));
    EXPECT_NE(st, Statement(digest, "lib\\Модуль.dll", "5.1.2.4"));
    TSeed seed;
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(
        "b10eb8fbacbd38056d85df9bf2873e927db599f69fa33d4d448921b9314b6a13"
        "a4f549d15b74a2f82f7c77d1d35296c1eb49933c08a8999b0f33df53d5f5e904",
        Hex(Sign(seed, st)));
}

TEST(StrongSign, SideFileReader) {
    TSideFile side;
    for (size_t i = 0; i < side.KeyId.size(); ++i) side.KeyId[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < side.Signature.size(); ++i) side.Signature[i] = static_cast<uint8_t>(i * 3);
    const std::string good = EncodeSideFile(side);
    // 8 bytes of header, 8 of key ID and 64 of signature.
    ASSERT_EQ(80u, good.size());
    EXPECT_EQ("4f53494701010000", Hex(good.substr(0, 8)));  // "OSIG", format 1, algorithm 1
    const TSideFile back = DecodeSideFile(Bytes(good), good.size());
    EXPECT_EQ(side.KeyId, back.KeyId);
    EXPECT_EQ(side.Signature, back.Signature);
    auto with = [&](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    // Each row damages one thing in a good file, so the reason shows which check refused it. The
    // sizes are tested one byte to either side of 80.
    const struct {
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"", "is truncated (0 of 80 bytes)"},
        {good.substr(0, 79), "is truncated (79 of 80 bytes)"},
        {good + "x", "has 81 bytes, not 80"},
        {with(0, 'P'), "is not a signature file"},
        {with(4, 2), "has format 2; this program reads format 1"},
        {with(5, 7), "has algorithm 7; this program knows 1 (Ed25519)"},
        {with(6, 1), "has a reserved byte that is not zero"},
        {with(7, 1), "has a reserved byte that is not zero"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Reason, Refusal([&] { DecodeSideFile(Bytes(c.Bytes), c.Bytes.size()); })) << Hex(c.Bytes);
}

TEST(StrongSign, KeyFiles) {
    TSeed seed;
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i);
    TSalt salt;
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(100 + i);
    const TPublicKey pub = PublicKeyOf(seed);
    EXPECT_EQ("03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8", Hex(pub));

    const std::string pubFile = EncodePublicKeyFile(pub);
    ASSERT_EQ(48u, pubFile.size());
    EXPECT_EQ(
        "4f50554201010000"
        "56475aa75463474c",
        Hex(pubFile.substr(0, 16)));  // "OPUB" 1 1 0 0, key ID
    EXPECT_EQ(pub, DecodePublicKeyFile(Bytes(pubFile), pubFile.size()));
    std::string damaged = pubFile;
    damaged[30] ^= 1;
    EXPECT_EQ("is damaged (its key ID is not the one of its public key)",
              Refusal([&] { DecodePublicKeyFile(Bytes(damaged), damaged.size()); }));
    EXPECT_EQ("is not a strong public key file", Refusal([&] { DecodePublicKeyFile(Bytes(EncodeSideFile({})), 48); }));

    // Plain: the seed as it is.
    const std::string plain = EncodePrivateKeyFile(seed, nullptr, salt);
    ASSERT_EQ(80u, plain.size());
    const TPrivateKeyFile plainFile = DecodePrivateKeyFile(Bytes(plain), plain.size());
    EXPECT_FALSE(plainFile.Protected);
    EXPECT_EQ(seed, OpenPrivateKey(plainFile, nullptr));
    std::string badSeed = plain;
    badSeed[70] ^= 1;
    EXPECT_EQ("is damaged (its seed does not give its public key)",
              Refusal([&] { OpenPrivateKey(DecodePrivateKeyFile(Bytes(badSeed), badSeed.size()), nullptr); }));

    // Protected: the seed XOR scrypt(passphrase, salt, 2^10, 8, 1), as hashlib computes it.
    const std::string pass = "correct horse", wrong = "correct horsf";
    const std::string sealed = EncodePrivateKeyFile(seed, &pass, salt, 10);
    ASSERT_EQ(100u, sealed.size());
    EXPECT_EQ("0a080100", Hex(sealed.substr(48, 4)));
    EXPECT_EQ("4643bd1bc2b9f10e654dcbf2009701e80c5af0e450b988c1b8644396eabe4618", Hex(sealed.substr(68)));
    const TPrivateKeyFile sealedFile = DecodePrivateKeyFile(Bytes(sealed), sealed.size());
    EXPECT_TRUE(sealedFile.Protected);
    EXPECT_EQ(seed, OpenPrivateKey(sealedFile, &pass));
    EXPECT_EQ("cannot be opened: wrong passphrase", Refusal([&] { OpenPrivateKey(sealedFile, &wrong); }));
    EXPECT_EQ("is protected by a passphrase, and none was given",
              Refusal([&] { OpenPrivateKey(sealedFile, nullptr); }));
    // A cost no reader takes (2^30 would ask for gigabytes).
    std::string costly = sealed;
    costly[48] = 30;
    EXPECT_EQ("has scrypt parameters this program does not take (log2 N 30, r 8)",
              Refusal([&] { DecodePrivateKeyFile(Bytes(costly), costly.size()); }));
    EXPECT_EQ("has 100 bytes, not 80", Refusal([&] {
                  std::string s = sealed;
                  s[6] = 0;
                  DecodePrivateKeyFile(Bytes(s), s.size());
              }));
}

// A public key must be the canonical encoding of a point of the group of prime order: the
// verdicts of an independent decoder (RFC 8032's decoding and [L]P in Python integers)
// for the small-order points, non-canonical encodings, a point off the curve and a
// genuine key plus a point of order 8; and points of prime order that the library cannot
// take. Refused by the key file reader and by Verify, which
// never hands such a key to the library (whose code aborts the process on some of them).
TEST(StrongSign, KeysThatAreNoPointsOfPrimeOrder) {
    const struct {
        const char *What, *Key, *Problem;
    } cases[] = {
        {"the identity", "0100000000000000000000000000000000000000000000000000000000000000", "it is the identity"},
        {"all zeros (order 4)", "0000000000000000000000000000000000000000000000000000000000000000",
         "it is a point of small order"},
        {"zeros with the sign bit (order 4)", "0000000000000000000000000000000000000000000000000000000000000080",
         "it is a point of small order"},
        {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "it is a point of small order"},
        {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", "it is a point of small order"},
        {"order 8, the other one", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
         "it is a point of small order"},
        {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "its encoding is not canonical"},
        {"y = p + 1, the identity spelt anew", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "its encoding is not canonical"},
        {"x = 0 with the sign bit set", "0100000000000000000000000000000000000000000000000000000000000080",
         "its encoding is not canonical"},
        {"y = 2, off the curve", "0200000000000000000000000000000000000000000000000000000000000000",
         "it is not a point of the curve"},
        {"RFC 8032 test 1's key plus a point of order 8",
         "3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d", "it is not in the group of prime order"},
        // Points of prime order whose y needs fewer than eight 32-bit words (below 2^200
        // and 2^220): the library aborts on them; one below 2^226 it takes.
        {"y below 2^200", "8d682728f610fb1c7fd92d5fa2e81478007152dea8651f3fe100000000000000",
         "it is a point the crypto library cannot take (a coordinate below 2^224)"},
        {"y below 2^220", "0cba9e2a5de70f4aba744b50f26b23f62869ea32968c0a8a4895040e00000000",
         "it is a point the crypto library cannot take (a coordinate below 2^224)"},
        {"y below 2^226", "df20317bf545f878523265b4b434162df39c970efe219541e81fa0f903000000", ""},
        {"RFC 8032 test 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", ""},
        {"RFC 8032 test 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", ""},
    };
    const TSignature anySignature =
        Sign(FromHex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"), "message");
    for (const auto& c : cases) {
        const TPublicKey key = FromHex<32>(c.Key);
        EXPECT_EQ(c.Problem, PublicKeyProblem(key)) << c.What;
        const std::string file = EncodePublicKeyFile(key);
        EXPECT_EQ(*c.Problem ? std::string("holds no usable Ed25519 public key: ") + c.Problem : std::string(),
                  Refusal([&] { DecodePublicKeyFile(Bytes(file), file.size()); }))
            << c.What;
        if (*c.Problem) {
            EXPECT_FALSE(Verify(key, "message", anySignature)) << c.What;
        }
    }
}

// RFC 8032 requires S < L. RFC 8032 test 1's signature with L added to its S is the same
// point equation, refused here as by the cryptography package of Python (its
// Ed25519PublicKey.verify raises InvalidSignature for it); so is S = L.
TEST(StrongSign, SMustBeBelowTheGroupOrder) {
    const TPublicKey pub = FromHex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const TSignature sig = FromHex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    ASSERT_TRUE(Verify(pub, "", sig));
    EXPECT_TRUE(IsCanonicalSignature(sig));
    const TSignature plusL = FromHex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
        "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b");
    EXPECT_FALSE(IsCanonicalSignature(plusL));
    EXPECT_FALSE(Verify(pub, "", plusL));
    TSignature sIsL = sig;
    const TSignature order = FromHex<64>(
        "0000000000000000000000000000000000000000000000000000000000000000"
        "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    std::copy(order.begin() + 32, order.end(), sIsL.begin() + 32);
    EXPECT_FALSE(IsCanonicalSignature(sIsL));
    EXPECT_TRUE(IsCanonicalSignature(
        FromHex<64>("0000000000000000000000000000000000000000000000000000000000000000"
                    "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")));  // L - 1
}
