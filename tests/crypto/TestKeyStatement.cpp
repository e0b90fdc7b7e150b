// The statement of signing keys: its reader on every damaged form, its signature by the
// root key (no byte of a signed statement can change unnoticed), the standing of a key on
// a day, and the day texts. The signature is cross-checked with another Ed25519 by
// tests/dist/xcheck_statement.py.
#include "UKeyStatementCore.h"
#include "UStrongSign.h"

#include "StrongFormTests.h"

#include <gtest/gtest.h>

#include <string>

using namespace keystatement;
using strongsign::EStrongFormatError;
using strongsign::TKeyId;
using strongsign::TSeed;

using strongtests::Bytes;
using strongtests::Refusal;

namespace {

// The same n gives the same seed in every run, so keys can be named by number. Seed 1 begins 31,
// 32, 33; seed 9 begins with 23, since 279 wraps at 256.
TSeed SeedOf(uint8_t n) {
    TSeed s{};
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(n * 31 + i);
    return s;
}

// Root key 1 names signing keys 2 (last day 2030-06-30) and 3; key 4 is revoked.
TStatement Sample() {
    TStatement s;
    s.Sequence = 7;
    s.Keys.push_back({strongsign::PublicKeyOf(SeedOf(2)), 20300630});
    // A last day of 0 means that the key does not expire: StandingOfAKeyOnADay finds it valid on
    // 99991231.
    s.Keys.push_back({strongsign::PublicKeyOf(SeedOf(3)), 0});
    s.Revoked.push_back(strongsign::KeyIdOf(strongsign::PublicKeyOf(SeedOf(4))));
    // Signing comes last, because a change to the sequence, the keys or the revoked IDs after it
    // would make the signature wrong. It also fills in RootKeyId, which is not set here.
    SignStatement(s, SeedOf(1));
    return s;
}

// Low byte first and in place, so the length of the text stays the same: 1025 is written as 01 04.
void PutU16(std::string& s, size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace

TEST(KeyStatement, ReadBackAndSignedByTheRootKeyAlone) {
    const TStatement s = Sample();
    const std::string file = EncodeStatement(s);
    // A header of 32 bytes, two keys of 48, one revoked ID of 8 and a signature of 64 make 200.
    ASSERT_EQ(32u + 2 * 48 + 8 + 64, file.size());
    // The length is given because the literal holds zero bytes, at the first of which a plain
    // conversion would stop.
    EXPECT_EQ(std::string("OKST\x01\x01\x00\x00", 8), file.substr(0, 8));
    const TStatement back = DecodeStatement(Bytes(file), file.size());
    EXPECT_EQ(file, EncodeStatement(back));
    EXPECT_EQ(7u, back.Sequence);
    ASSERT_EQ(2u, back.Keys.size());
    EXPECT_EQ(20300630u, back.Keys[0].LastDay);

    const auto root = strongsign::PublicKeyOf(SeedOf(1)), other = strongsign::PublicKeyOf(SeedOf(9));
    EXPECT_EQ(strongsign::KeyIdOf(root), back.RootKeyId);
    // The root key stands second, so it has to be found by its ID and not by its place.
    const TPublicKeyList both = {other, root};
    const auto* by = VerifyStatement(back, both);
    ASSERT_NE(nullptr, by);
    EXPECT_EQ(root, *by);
    EXPECT_EQ(nullptr, VerifyStatement(back, {other}));
    EXPECT_EQ(nullptr, VerifyStatement(back, {}));
    // Signed by a key that is not a root key, under the root key's ID: refused all the same.
    TStatement forged = back;
    // Key 9 is in the list and this signature is its own, so a check that tried each listed key in
    // turn would accept it. Only the key named by RootKeyId may count.
    forged.Signature = strongsign::Sign(SeedOf(9), SignedBytes(forged));
    EXPECT_EQ(nullptr, VerifyStatement(forged, both));

    // Every single flipped bit of the file is refused by the reader or by the signature.
    for (size_t i = 0; i < file.size(); ++i)
        for (int bit = 0; bit < 8; bit += 3) {
            // Bits 0, 3 and 6 of each byte are flipped one at a time, which makes 600 damaged
            // files out of 200 bytes.
            std::string bad = file;
            bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
            bool refused = false;
            try {
                // Decoding takes no root key and so cannot judge the signature. A flip that still
                // reads as a well-formed statement has to be caught by VerifyStatement.
                refused = VerifyStatement(DecodeStatement(Bytes(bad), bad.size()), both) == nullptr;
            } catch (const EStrongFormatError&) {
                refused = true;
            }
            EXPECT_TRUE(refused) << "byte " << i << " bit " << bit;
        }
}

TEST(KeyStatement, ReaderRefusals) {
    const std::string good = EncodeStatement(Sample());
    auto with = [&](size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    auto counts = [&](unsigned keys, unsigned revoked) {
        std::string s = good;
        // Only the counts change, not the bytes behind them. 3 keys and 1 revoked ID call for 32 +
        // 144 + 8 + 64 = 248 bytes, but 200 are there; 1 key and none revoked need 144, which
        // leaves 56 over.
        PutU16(s, 24, keys);
        PutU16(s, 26, revoked);
        return s;
    };
    std::string sequenceZero = good;
    for (int i = 8; i < 16; ++i) sequenceZero[i] = 0;
    // The revoked ID made the first key's: listed and revoked at once.
    std::string listedAndRevoked = good;
    // The revoked IDs follow the two keys, at 32 + 96, and a key's record begins with its 8-byte
    // ID.
    listedAndRevoked.replace(32 + 96, 8, good.substr(32, 8));
    std::string secondKeyAsFirst = good;
    secondKeyAsFirst.replace(32 + 48, 48, good.substr(32, 48));
    std::string badDay = good;
    // With the low byte first, 20300630 is hex 0135C356. Making 56 into 1D gives 20300573, a 73rd
    // of May.
    badDay[32 + 40] = static_cast<char>(0x1D);  // 20300630 -> another number, no real day
    // The smallest statement has 96 bytes, the header and the signature. Limits on the counts are
    // checked before the length: 65 keys would also be too long for this file, yet the limit is
    // what gets reported.
    const struct {
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"", "is truncated (0 of at least 96 bytes)"},
        {good.substr(0, 95), "is truncated (95 of at least 96 bytes)"},
        {good.substr(0, good.size() - 1), "is truncated (199 of 200 bytes)"},
        {good + "x", "has 1 bytes after its signature"},
        {with(0, 'X'), "is not a statement of signing keys"},
        {with(4, 2), "has format 2; this program reads format 1"},
        {with(5, 3), "has algorithm 3; this program knows 1 (Ed25519)"},
        {with(6, 1), "has a reserved byte that is not zero"},
        {with(29, 1), "has a reserved byte that is not zero"},
        {with(32 + 44, 1), "has a reserved byte that is not zero"},
        {sequenceZero, "has sequence number 0; the first statement is number 1"},
        {counts(65, 1), "lists 65 signing keys; at most 64 are allowed"},
        {counts(2, 1025), "revokes 1025 key IDs; at most 1024 are allowed"},
        {counts(3, 1), "is truncated (200 of 248 bytes)"},
        {counts(1, 0), "has 56 bytes after its signature"},
        {with(32, static_cast<char>(good[32] ^ 1)),
         "is damaged (the key ID of signing key 1 is not the one of its key)"},
        {listedAndRevoked, "twice (a key is listed once, or revoked)"},
        {secondKeyAsFirst, "twice (a key is listed once, or revoked)"},
        {badDay, "which is no day of the years 2000 to 9999"},
    };
    for (const auto& c : cases) {
        const std::string why = Refusal([&] { DecodeStatement(Bytes(c.Bytes), c.Bytes.size()); });
        EXPECT_NE(std::string::npos, why.find(c.Reason)) << c.Reason << " / " << why;
        EXPECT_FALSE(why.empty());
    }
    // The maker keeps the same rules.
    TStatement twice = Sample();
    twice.Revoked.push_back(strongsign::KeyIdOf(twice.Keys[1].Key));
    // SignStatement raises here, so a statement that the reader would refuse for this reason does
    // not get signed.
    EXPECT_NE("", Refusal([&] { SignStatement(twice, SeedOf(1)); }));
}

TEST(KeyStatement, StandingOfAKeyOnADay) {
    const TStatement s = Sample();
    const TKeyId two = strongsign::KeyIdOf(s.Keys[0].Key), three = strongsign::KeyIdOf(s.Keys[1].Key);
    // A statement keeps only the ID of a revoked key, not the key itself. Key 5 appears in neither
    // list.
    const TKeyId four = s.Revoked[0], five = strongsign::KeyIdOf(strongsign::PublicKeyOf(SeedOf(5)));
    const struct {
        TKeyId Id;
        // Year, month and day as one number, so comparing numbers compares dates. The last day
        // itself still counts as valid.
        uint32_t Today;
        TStanding::TState State;
    } cases[] = {
        {two, 20300629, TStanding::Valid},      {two, 20300630, TStanding::Valid},
        {two, 20300701, TStanding::Expired},    {two, 20310101, TStanding::Expired},
        {three, 99991231, TStanding::Valid},    {four, 20200101, TStanding::Revoked},
        {five, 20200101, TStanding::NotListed},
    };
    for (const auto& c : cases) {
        const TStanding st = StandingOf(s, c.Id, c.Today);
        EXPECT_EQ(c.State, st.State) << strongsign::KeyIdText(c.Id) << " on " << c.Today;
        // Revoked and unlisted keys come back with a null Key, so State has to be looked at before
        // Key is followed.
        EXPECT_EQ(c.State == TStanding::Valid || c.State == TStanding::Expired, st.Key != nullptr);
    }
}

TEST(KeyStatement, Days) {
    const struct {
        const char* Text;
        uint32_t Day;  // 0: refused
    } cases[] = {
        {"2030-06-30", 20300630}, {"2000-01-01", 20000101},
        {"2024-02-29", 20240229}, {"2000-02-29", 20000229},
        {"2100-02-29", 0},        {"2023-02-29", 0},
        {"2030-13-01", 0},        {"2030-04-31", 0},
        {"1999-12-31", 0},        {"2030-6-30", 0},
        {"2030/06/30", 0},        {"20300630", 0},
        {"2030-06-3x", 0},        {"", 0},
    };
    // 2000 is a leap year as a multiple of 400, while 2100 is not. Single-digit months and other
    // separators are refused, so an accepted text comes back unchanged from DayText.
    for (const auto& c : cases) {
        uint32_t day = 0;
        EXPECT_EQ(c.Day != 0, ParseDay(c.Text, day)) << c.Text;
        if (c.Day) {
            EXPECT_EQ(c.Day, day) << c.Text;
            EXPECT_EQ(c.Text, DayText(day));
        }
    }
}

TEST(KeyStatement, RootKeyResourceAndKeyFilesOfTheirOwn) {
    const auto a = strongsign::PublicKeyOf(SeedOf(1)), b = strongsign::PublicKeyOf(SeedOf(2));
    const std::string two = EncodeRootKeys({a, b});
    ASSERT_EQ(96u, two.size());
    EXPECT_EQ((TPublicKeyList{a, b}), DecodeRootKeys(two));
    EXPECT_NE("", Refusal([&] { DecodeRootKeys(""); }));
    EXPECT_NE("", Refusal([&] { DecodeRootKeys(two.substr(0, 95)); }));
    // A signing key's file is no root key, nor the reverse.
    const std::string signing = strongsign::EncodePublicKeyFile(a);
    EXPECT_EQ("is not a root public key file", Refusal([&] { DecodeRootKeys(signing); }));
    // Only the first 48 bytes are passed, the right length for a signing key's file, so the
    // refusal cannot come from the length.
    EXPECT_EQ("is not a strong public key file", Refusal([&] { strongsign::DecodePublicKeyFile(Bytes(two), 48); }));
    const std::string rootPrivate =
        strongsign::EncodePrivateKeyFile(SeedOf(1), nullptr, {}, strongsign::kScryptLogN, strongsign::TKeyRole::Root);
    EXPECT_EQ("ORSK", rootPrivate.substr(0, 4));
    // Without a role the reader expects a signing key, so the root key has to be asked for by
    // TKeyRole::Root, as the next check does.
    EXPECT_EQ("is not a strong private key file",
              Refusal([&] { strongsign::DecodePrivateKeyFile(Bytes(rootPrivate), rootPrivate.size()); }));
    EXPECT_EQ(SeedOf(1),
              strongsign::OpenPrivateKey(
                  strongsign::DecodePrivateKeyFile(Bytes(rootPrivate), rootPrivate.size(), strongsign::TKeyRole::Root),
                  nullptr));
}
