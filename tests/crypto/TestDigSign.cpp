/*
 * Signs data with `TRSASSA`, verifies it through streams and files, and checks that damaged
 * signatures, key records and key files are refused in the expected way. Numbers are `TBytes` with
 * the least significant byte first, and an image is data followed by its 64 signature bytes. The
 * `DigSign` tests share one generated key pair, and their verifiers get the public half through
 * its stored record, so each of them exercises the record format too. The `DigSignKeys` tests make
 * their own objects and mostly set small numbers by hand, so that the record bytes can be written
 * out in full.
 */
#include "TestSupport.h"
#include "UDigSign.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using digsign::TBytes;
using testsupport::Hex;
using testsupport::TempDir;

namespace {

// The fixed seed makes the text repeatable: the same `n` and `seed` give the same bytes on each
// run, zero bytes and bytes above 0x7F included.
std::string RandomText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Data followed by its signature, as a distributive carries it.
std::string SignedImage(TRSASSA& rsa, const std::string& data) {
    TMemoryStream in(data), sig;
    rsa.Sign(in, sig);
    EXPECT_EQ(64, sig.GetSize());
    return data + sig.Bytes();
}

// The stream is made anew and stands at 0, so one image can be checked repeatedly without
// rewinding.
bool VerifyImage(TRSASSA& rsa, const std::string& image) {
    TMemoryStream s(image);
    return rsa.VerifyStream(s);
}

using testsupport::Raised;

// Blocks in these tests are written most significant byte first, so the bytes are reversed into
// the order of `TBytes`: 01 02 becomes 02 01.
TBytes FromBigEndian(const std::vector<uint8_t>& be) { return digsign::Normalized(TBytes(be.rbegin(), be.rend())); }

// 64 signature bytes (least significant first) of a raw number.
std::string SignatureBytes(const TBytes& s) {
    // A short number leaves zeros at the end, which is its most significant side. The copy has no
    // bound of its own, so `s` must not be longer than 64 bytes.
    std::string out(64, '\0');
    std::copy(s.begin(), s.end(), out.begin());
    return out;
}

// The numbers are put straight into the key, so a record can be made of values that form no
// working key, such as a two-byte modulus.
std::string RecordOf(const TBytes& modulus, const TBytes& exponent) {
    TRSASSA rsa;
    rsa.PublicKeyValue().Modulus = modulus;
    rsa.PublicKeyValue().Exponent = exponent;
    TMemoryStream s;
    rsa.PublicKey()->SaveToStream(s);
    return s.Bytes();
}

// Key generation runs once for the whole suite rather than per test. The tests therefore depend on
// nobody changing the keys of `gSigner`; a test that needs another key makes its own object.
class DigSign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gSigner = new TRSASSA();
        gSigner->GenerateKeys();
    }
    static void TearDownTestSuite() {
        delete gSigner;
        gSigner = nullptr;
    }
    // A verifier that holds only the public key, read from its record.
    static std::unique_ptr<TRSASSA> Verifier() {
        // `rec` is not rewound after the save, because loading reads a record from position 0
        // wherever the stream stands.
        TMemoryStream rec;
        gSigner->PublicKey()->SaveToStream(rec);
        auto v = std::make_unique<TRSASSA>();
        v->PublicKey()->LoadFromStream(rec);
        return v;
    }
    static TRSASSA* gSigner;
};
TRSASSA* DigSign::gSigner = nullptr;

}  // namespace

TEST_F(DigSign, GeneratedKeyIs512BitWithPublicExponent65537) {
    EXPECT_EQ(64u, gSigner->PublicKeyValue().Modulus.size());
    // Byte 63 is the most significant one; with its top bit set the modulus has exactly 512 bits,
    // not merely 64 bytes.
    EXPECT_GE(gSigner->PublicKeyValue().Modulus[63], 0x80);
    // Least significant byte first: 1 + 0 * 256 + 1 * 65536 = 65537.
    EXPECT_EQ((TBytes{0x01, 0x00, 0x01}), gSigner->PublicKeyValue().Exponent);
    EXPECT_EQ(gSigner->PublicKeyValue().Modulus, gSigner->PrivateKeyValue().Modulus);
    EXPECT_EQ(64, gSigner->GetSignatureSize());
}

TEST_F(DigSign, RoundTripAndEverySingleFlippedByteFails) {
    auto verifier = Verifier();
    EXPECT_TRUE(verifier->PrivateKeyValue().Empty());
    std::string data = RandomText(300, 1);
    std::string image = SignedImage(*gSigner, data);
    ASSERT_EQ(364u, image.size());
    TempDir dir;
    std::string file = dir.File("signed.bin");
    testsupport::WriteFile(file, image);
    EXPECT_TRUE(verifier->VerifyFile(file));
    // The qualified name runs the base class's own `VerifyFile`, so both implementations are held
    // to the same verdict.
    EXPECT_TRUE(verifier->TDigSign::VerifyFile(file));
    EXPECT_TRUE(VerifyImage(*verifier, image));

    // One bit is flipped per byte, bit `i % 8`: byte 10 is XORed with 0x04. Bytes 0-299 damage the
    // data and 300-363 the signature, and each damaged image is tried both as a stream and as a
    // file.
    for (size_t i = 0; i < image.size(); ++i) {
        std::string bad = image;
        bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
        ASSERT_FALSE(VerifyImage(*verifier, bad)) << "byte " << i;
        testsupport::WriteFile(file, bad);
        ASSERT_FALSE(verifier->VerifyFile(file)) << "byte " << i;
    }
    // The signature of other data, and a signature by another key.
    EXPECT_FALSE(VerifyImage(*verifier, data.substr(1) + image.substr(300)));
    TRSASSA other;
    other.GenerateKeys();
    EXPECT_FALSE(VerifyImage(*verifier, SignedImage(other, data)));
}

TEST_F(DigSign, EmptyAndTinyData) {
    auto verifier = Verifier();
    // One byte of data is the smallest signed file.
    EXPECT_TRUE(VerifyImage(*verifier, SignedImage(*gSigner, "x")));
    TempDir dir;
    // None of these sizes leaves a byte of data in front of a 64-byte signature, so the verdict is
    // false, with no exception, whatever the bytes are.
    for (size_t size : {0u, 1u, 63u, 64u}) {
        std::string bytes = RandomText(size, 3);
        std::string file = dir.File("short.bin");
        testsupport::WriteFile(file, bytes);
        EXPECT_FALSE(verifier->VerifyFile(file)) << size;
        EXPECT_FALSE(verifier->TDigSign::VerifyFile(file)) << size;
        EXPECT_FALSE(VerifyImage(*verifier, bytes)) << size;
    }
    // A valid signature over empty data, stored alone, is still a 64-byte file: refused.
    std::string sigOfNothing = SignedImage(*gSigner, "");
    EXPECT_FALSE(VerifyImage(*verifier, sigOfNothing));
    // With data and signature in separate streams the same signature is accepted, which shows that
    // the refusal above comes from the length of the image and not from the signature.
    TMemoryStream none, sig(sigOfNothing);
    EXPECT_TRUE(verifier->Verify(none, sig));
}

// The signature position comes before the data position in the arguments of `Verify`. Signing at
// 10 gives a stream of 10 + 64 = 74 bytes; read from 20 only 54 are left, hence the read error at
// the end.
TEST_F(DigSign, StreamPositions) {
    auto verifier = Verifier();
    std::string data = RandomText(100, 5);
    TMemoryStream in(data), sig;
    sig.Write("HEADER", 6);
    in.SetPosition(40);
    gSigner->Sign(in, sig, 10);  // signs bytes 40..99, signature at 10
    EXPECT_EQ(74, sig.GetSize());
    EXPECT_EQ("HEADER", sig.Bytes().substr(0, 6));

    TMemoryStream tail(data.substr(40));
    EXPECT_TRUE(verifier->Verify(tail, sig, 10));
    TMemoryStream whole(data);
    EXPECT_TRUE(verifier->Verify(whole, sig, 10, 40));
    // Starting one byte early takes byte 39 into the digest, so the same signature no longer fits.
    EXPECT_FALSE(verifier->Verify(whole, sig, 10, 39));
    // Without positions both streams are read from where they stand.
    whole.SetPosition(40);
    sig.SetPosition(10);
    EXPECT_TRUE(verifier->Verify(whole, sig));
    // Fewer than 64 signature bytes: the stream's read error.
    EXPECT_EQ("Stream read error", Raised([&] { verifier->Verify(whole, sig, 20, 40); }));
}

// Blocks of other layouts, raised to d with the private key, must not verify; the one of
// the scheme, built here from its description, must.
TEST_F(DigSign, OnlyTheSchemesBlockLayoutVerifies) {
    auto verifier = Verifier();
    const digsign::TRSAKeyValue& priv = gSigner->PrivateKeyValue();
    std::string data = RandomText(1000, 7);
    digsign::TDigest md5 = digsign::MD5(data.data(), data.size());
    // The private exponent is applied to the block as it is, so the verifier's public exponent
    // brings back that very block and only its layout decides. This needs a block below the
    // modulus, which the leading 0x00 ensures.
    auto signWithBlock = [&](const std::vector<uint8_t>& bigEndianBlock) {
        return SignatureBytes(digsign::PowMod(FromBigEndian(bigEndianBlock), priv.Exponent, priv.Modulus));
    };
    auto verdict = [&](const std::string& sig) { return VerifyImage(*verifier, data + sig); };

    // 2 + 45 + 1 + 16 = 64 bytes: the header, the 0xFF filling, a zero separator and the MD5
    // digest with its bytes reversed.
    std::vector<uint8_t> good = {0x00, 0x01};
    good.insert(good.end(), 45, 0xFF);
    good.push_back(0x00);
    good.insert(good.end(), md5.rbegin(), md5.rend());
    ASSERT_EQ(64u, good.size());
    EXPECT_TRUE(verdict(signWithBlock(good)));

    // The first 48 bytes are those of the good block; only the order of the digest bytes differs.
    std::vector<uint8_t> natural(good.begin(), good.begin() + 48);
    natural.insert(natural.end(), md5.begin(), md5.end());
    EXPECT_FALSE(verdict(signWithBlock(natural)));

    const uint8_t digestInfo[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    std::vector<uint8_t> pkcs = {0x00, 0x01};
    // 64 - 3 - 18 - 16 = 27 filling bytes, so the longer tail still ends at byte 64.
    pkcs.insert(pkcs.end(), 64 - 3 - sizeof digestInfo - 16, 0xFF);
    pkcs.push_back(0x00);
    pkcs.insert(pkcs.end(), std::begin(digestInfo), std::end(digestInfo));
    pkcs.insert(pkcs.end(), md5.begin(), md5.end());
    ASSERT_EQ(64u, pkcs.size());
    EXPECT_FALSE(verdict(signWithBlock(pkcs)));

    std::vector<uint8_t> type2 = good;
    type2[1] = 0x02;
    // The filling runs from 0x13 to 0x3F and holds no zero, so the separator at index 47 stays the
    // first zero after the header.
    for (int i = 2; i < 47; ++i) type2[i] = static_cast<uint8_t>(0x11 + i);
    EXPECT_FALSE(verdict(signWithBlock(type2)));

    std::vector<uint8_t> type0 = good;
    type0[1] = 0x00;
    // With header and filling all zero, the number raised is just the reversed digest.
    std::fill(type0.begin() + 2, type0.begin() + 47, 0x00);
    EXPECT_FALSE(verdict(signWithBlock(type0)));
}

// The first two values are not below the modulus: n itself and 2^512 - 1. Zero is below it, but
// zero to any positive power is zero, which is not a block of the scheme.
TEST_F(DigSign, SignatureNotBelowModulusFails) {
    auto verifier = Verifier();
    const TBytes& n = gSigner->PublicKeyValue().Modulus;
    EXPECT_FALSE(VerifyImage(*verifier, "data" + SignatureBytes(n)));
    EXPECT_FALSE(VerifyImage(*verifier, "data" + std::string(64, '\xFF')));
    EXPECT_FALSE(VerifyImage(*verifier, "data" + std::string(64, '\0')));
    // s + n is congruent to a valid s: it must be refused by the range check alone.
    int tried = 0;
    // A sum fits only when s is below 2^512 - n, which depends on the key and the data. New data
    // is signed until three such signatures are found, or 400 have been tried.
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string data = RandomText(50, seed);
        std::string image = SignedImage(*gSigner, data);
        TBytes s = digsign::Normalized(TBytes(image.begin() + 50, image.end()));
        TBytes sum(65, 0);
        unsigned carry = 0;
        // Byte-wise addition from the least significant end: 0xF0 + 0x20 = 0x110 stores 0x10 and
        // carries 1. The 65th byte takes the last carry.
        for (size_t i = 0; i < 65; ++i) {
            unsigned v = carry + (i < s.size() ? s[i] : 0) + (i < n.size() ? n[i] : 0);
            sum[i] = static_cast<uint8_t>(v);
            carry = v >> 8;
        }
        if (sum[64] != 0) continue;  // does not fit 64 bytes
        ++tried;
        // The unchanged signature must pass first; otherwise the refusal of s + n would prove
        // nothing.
        ASSERT_TRUE(VerifyImage(*verifier, image));
        EXPECT_FALSE(VerifyImage(*verifier, data + SignatureBytes(digsign::Normalized(sum))));
        if (tried == 3) break;
    }
    // Without this count the test would pass even if the loop had skipped each signature.
    EXPECT_EQ(3, tried) << "no signature with s + n below 2^512 found";
}

TEST(DigSignKeys, RecordLayoutAndLeadingZeroRule) {
    // Modulus 0x0281 (least significant byte 0x81): content 00 81 02, L1 = 3.
    EXPECT_EQ("30 0A 02 03 00 81 02 02 03 01 00 01", Hex(RecordOf({0x81, 0x02}, {0x01, 0x00, 0x01})));
    // The first content byte, here the least significant one, decides on the extra 0x00: 0x80 gets
    // none and 0x81 does. The lengths follow: 2 + 2 + 2 + 3 = 9 here, against 10 above.
    EXPECT_EQ("30 09 02 02 80 02 02 03 01 00 01", Hex(RecordOf({0x80, 0x02}, {0x01, 0x00, 0x01})));

    for (uint8_t low : {0x80, 0x81, 0xFF, 0x01}) {
        TBytes n = TBytes(64, 0xA5);
        n[0] = low;
        n[63] = 0xC3;
        std::string rec = RecordOf(n, {0x01, 0x00, 0x01});
        // For `low` 0x81 the content is 65 bytes and the record 2 + 2 + 65 + 2 + 3 = 74; for 0x80
        // it is 73.
        size_t l1 = low >= 0x81 ? 65 : 64;
        ASSERT_EQ(2 + 2 + l1 + 2 + 3, rec.size()) << int(low);
        EXPECT_EQ(l1, static_cast<uint8_t>(rec[3])) << int(low);
        EXPECT_EQ(rec.size() - 2, static_cast<uint8_t>(rec[1]));
        TRSASSA back;
        TMemoryStream s(rec);
        s.SetPosition(7);  // read from position 0 whatever the position
        back.PublicKey()->LoadFromStream(s);
        EXPECT_EQ(n, back.PublicKeyValue().Modulus) << int(low);
        EXPECT_EQ((TBytes{0x01, 0x00, 0x01}), back.PublicKeyValue().Exponent);
    }
}

TEST(DigSignKeys, ReaderAcceptsLongLengthsAndIgnoresTrailingBytes) {
    // 0x82 announces a length in two bytes and 0x81 a length in one. The size 24 is given because
    // the record contains zero bytes, at which a plain literal would end; it covers 16 record
    // bytes and the 8 of "trailing".
    const std::string rec("\x30\x82\x00\x0B\x02\x81\x03\x00\x81\x02\x02\x81\x03\x01\x00\x01trailing", 24);
    TRSASSA rsa;
    TMemoryStream s(rec);
    rsa.PublicKey()->LoadFromStream(s);
    EXPECT_EQ((TBytes{0x81, 0x02}), rsa.PublicKeyValue().Modulus);
    EXPECT_EQ((TBytes{0x01, 0x00, 0x01}), rsa.PublicKeyValue().Exponent);
    // A 0x00 in front of a byte of 0x80 or less is a digit of the number.
    TMemoryStream z(std::string("\x30\x08\x02\x02\x00\x80\x02\x02\x03\x01", 10));
    rsa.PublicKey()->LoadFromStream(z);
    EXPECT_EQ((TBytes{0x00, 0x80}), rsa.PublicKeyValue().Modulus);
    EXPECT_EQ((TBytes{0x03, 0x01}), rsa.PublicKeyValue().Exponent);
}

// A wrong first byte has a message of its own; the other defects here share the second one, an
// empty stream included. The length 0xFFFFFFFF would be -1 in a signed 32-bit variable, so it
// tests the bounds check differently from 0x7F.
TEST(DigSignKeys, BadRecords) {
    const std::string good("\x30\x0A\x02\x03\x00\x81\x02\x02\x03\x01\x00\x01", 12);
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"\x31" + good.substr(1), "Invalid RSA Key"},
        {"\x02" + good.substr(1), "Invalid RSA Key"},
        {good.substr(0, 6), "Invalid Asymmetric Key"},  // cut inside the modulus
        {good.substr(0, 2), "Invalid Asymmetric Key"},  // no modulus
        {good.substr(0, 1), "Invalid Asymmetric Key"},  // cut before the outer length
        {"", "Invalid Asymmetric Key"},
        {good.substr(0, 2) + "\x04" + good.substr(3), "Invalid Asymmetric Key"},  // wrong integer tag
        {good.substr(0, 3) + "\x7F" + good.substr(4), "Invalid Asymmetric Key"},  // length past the end
        {good.substr(0, 3) + "\x84\xFF\xFF\xFF\xFF" + good.substr(4), "Invalid Asymmetric Key"},
        {good + std::string(4097 - good.size() + 1, '\0'), "Invalid Asymmetric Key"},  // 4098 bytes
    };
    for (const Case& c : cases) {
        TRSASSA rsa;
        TMemoryStream s(c.bytes);
        EXPECT_EQ(c.message, Raised([&] { rsa.PublicKey()->LoadFromStream(s); })) << Hex(c.bytes);
    }
    // 4097 bytes are still read.
    TRSASSA rsa;
    TMemoryStream s(good + std::string(4097 - good.size(), '\0'));
    EXPECT_EQ("<nothing raised>", Raised([&] { rsa.PublicKey()->LoadFromStream(s); }));

    // Cut inside the exponent: the modulus is already the new one, the exponent the old.
    TRSASSA partial;
    // Recognisable old values show which of the two numbers the failed load replaced. Ten bytes
    // keep the whole modulus but only one of the exponent's three bytes. After such an exception
    // the key is a mixture and must not be used as either key.
    partial.PublicKeyValue().Modulus = {0x07};
    partial.PublicKeyValue().Exponent = {0x05};
    TMemoryStream cut(good.substr(0, 10));
    EXPECT_EQ("Invalid Asymmetric Key", Raised([&] { partial.PublicKey()->LoadFromStream(cut); }));
    EXPECT_EQ((TBytes{0x81, 0x02}), partial.PublicKeyValue().Modulus);
    EXPECT_EQ((TBytes{0x05}), partial.PublicKeyValue().Exponent);
}

TEST(DigSignKeys, MissingKeysRaiseTheirMessages) {
    TRSASSA rsa;
    TempDir dir;
    std::string file = dir.File("f.bin");
    // 100 bytes are enough for data and a signature, so the missing key is what gets reported and
    // not a false verdict for a short file. For a file that does not exist, the view's error comes
    // first even though this object has no key.
    testsupport::WriteFile(file, RandomText(100, 2));
    EXPECT_EQ("Invalid RSA public key", Raised([&] { static_cast<void>(rsa.VerifyFile(file)); }));
    EXPECT_EQ("Invalid RSA public key", Raised([&] { static_cast<void>(rsa.TDigSign::VerifyFile(file)); }));
    TMemoryStream data(RandomText(100, 2)), sig;
    EXPECT_EQ("Invalid RSA public key", Raised([&] { static_cast<void>(rsa.VerifyStream(data)); }));
    EXPECT_EQ("Invalid RSA private key", Raised([&] { rsa.Sign(data, sig); }));
    // The missing private key is noticed before anything is written to the signature stream.
    EXPECT_EQ(0, sig.GetSize());
    // Errors of the view pass on.
    EXPECT_EQ(0u, Raised([&] { rsa.VerifyFile(dir.File("none.bin")); }).find("TFileMapView.Create: "));
}

TEST(DigSignKeys, KeyFilesAndDefaultNames) {
    TRSASSA rsa;
    EXPECT_EQ(GetExeFolder() + "private.key", rsa.PrivateKey()->FileName);
    EXPECT_EQ(GetExeFolder() + "public.key", rsa.PublicKey()->FileName);

    TempDir dir;
    rsa.PublicKey()->FileName = dir.File("pub.key");
    rsa.PrivateKey()->FileName = dir.File("priv.key");
    rsa.GenerateKeys();  // new key objects keep the names
    EXPECT_EQ(dir.File("pub.key"), rsa.PublicKey()->FileName);
    EXPECT_EQ(dir.File("priv.key"), rsa.PrivateKey()->FileName);
    rsa.PublicKey()->SaveToFile();
    rsa.PrivateKey()->SaveToFile();
    // 500 bytes are more than the public record takes, so old bytes left behind by writing in
    // place would show in the comparison.
    testsupport::WriteFile(dir.File("old.key"), std::string(500, 'x'));
    rsa.PublicKey()->SaveToFile(dir.File("old.key"));  // replaced as a whole
    EXPECT_EQ(testsupport::ReadFile(dir.File("pub.key")), testsupport::ReadFile(dir.File("old.key")));
    EXPECT_FALSE(FileExistsA(dir.File("old.key.tmp")));

    // Each object gets only its own half of the pair: signing must work without a public key
    // loaded and verifying without a private one. One file is loaded by a name passed in, the
    // other through `FileName`.
    TRSASSA signer, verifier;
    signer.PrivateKey()->LoadFromFile(dir.File("priv.key"));
    verifier.PublicKey()->FileName = dir.File("pub.key");
    verifier.PublicKey()->LoadFromFile();
    EXPECT_EQ(rsa.PublicKeyValue().Modulus, verifier.PublicKeyValue().Modulus);
    EXPECT_EQ(rsa.PrivateKeyValue().Exponent, signer.PrivateKeyValue().Exponent);
    EXPECT_TRUE(VerifyImage(verifier, SignedImage(signer, "some data")));
    EXPECT_EQ(0u, Raised([&] { verifier.PublicKey()->LoadFromFile(dir.File("none.key")); }).find("Cannot open file"));
}
