// Root keys in the loader and the statement of signing keys, through the real factory:
// a rotation of the signing key rolled out through a shared folder to several
// installations whose loader.exe never changes; revoked, expired and unlisted keys; an
// older statement, one not signed by a root key and a damaged one, each refused with the
// local statement unchanged; no statement at all; and a loader with "StrongKey", which
// none of it touches.
#include "IntegrityApp.h"

#include "UKeyStatement.h"
#include "UKeyStatementCore.h"
#include "UStrUtils.h"
#include "UStrongSign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace integrityapp;

namespace {

// Signing keys are StrongSeed(0..3); the loaders' root key is StrongSeed(4), and 5 a key
// that is no root key.
constexpr int kRoot = 4, kNotRoot = 5;

strongsign::TPublicKey KeyOf(int which) { return strongsign::PublicKeyOf(distfixture::StrongSeed(which)); }
strongsign::TKeyId IdOf(int which) { return strongsign::KeyIdOf(KeyOf(which)); }
std::string IdText(int which) { return strongsign::KeyIdText(IdOf(which)); }

struct TListed {
    int Which;
    uint32_t LastDay;
};

std::string StatementBytes(uint64_t sequence, const std::vector<TListed>& keys, const std::vector<int>& revoked = {},
                           int signer = kRoot) {
    keystatement::TStatement s;
    s.Sequence = sequence;
    for (const TListed& k : keys) s.Keys.push_back({KeyOf(k.Which), k.LastDay});
    for (int r : revoked) s.Revoked.push_back(IdOf(r));
    keystatement::SignStatement(s, distfixture::StrongSeed(signer));
    if (signer != kRoot) s.RootKeyId = IdOf(kRoot);  // claims to be the root key's
    if (signer != kRoot) s.Signature = strongsign::Sign(distfixture::StrongSeed(signer), keystatement::SignedBytes(s));
    return keystatement::EncodeStatement(s);
}

const char kRel[] = "lib\\x.txt";
const char kVer[] = "5.1.2.3";

// An installation whose loader.exe holds the root key (and no strong key), its file damaged
// so that every start-up restores it.
struct TClient {
    explicit TClient(const std::string& shared = std::string()) {
        EXPECT_TRUE(distfixture::EmbedResource(app.Bin() + "loader.exe", "ROOTKEY", EncodeRootKeys({KeyOf(kRoot)})));
        app.Component(kRel, "damaged");
        std::string files = std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\x.txt</file>";
        if (!shared.empty()) files = "<shared-path>" + shared + "</shared-path>" + files;
        app.Registry("", files);
        loader = ReadFile(app.Bin() + "loader.exe");
    }
    std::string DistFolder() const { return app.T.File("App\\.dist\\"); }
    std::string Statement() const {
        const std::string f = DistFolder() + keystatement::kStatementFileName;
        return FileOrDirExists(f) ? ReadFile(f) : "<none>";
    }
    std::string Sequence() const {
        const std::string f = SequenceFileIn(DistFolder());
        return FileOrDirExists(f) ? ReadFile(f) : "<none>";
    }
    // A start-up after the file was damaged again: its answer ("" when it succeeded).
    std::string Start(const std::string& switches = "") {
        WriteFile(app.Bin() + kRel, "damaged");
        return app.Start(switches);
    }
    std::string Installed() const { return ReadFile(app.Bin() + kRel); }
    TIntegrityApp app;
    std::string loader;
};

// A distributive of content, and its side file by signing key which.
struct TPair {
    std::string Dist, Side;
};
TPair PairOf(const std::string& content, int which) {
    TDistSpec spec;
    spec.Content = content;
    TPair p;
    p.Dist = MakeDistBytes(Packer(), spec);
    p.Side = distfixture::SideFileFor(p.Dist, kRel, kVer, which);
    return p;
}

// The pair of lib\x.txt into a ".dist" folder; the loader.ini distributive there (of a
// shared folder) signed by the same key, as a rotation re-signs every distributive.
void Publish(const std::string& distFolder, const TPair& pair, int which) {
    CheckDirAccess(distFolder + "lib\\");
    WriteFile(distFolder + "lib\\x.txt.5.1.2.3.dist", pair.Dist);
    WriteFile(distFolder + "lib\\x.txt.5.1.2.3.dist.sig", pair.Side);
    const std::string loaderIni = distFolder + "loader.ini.7.0.0.0.dist";
    if (FileOrDirExists(loaderIni))
        WriteFile(loaderIni + ".sig", distfixture::SideFileFor(ReadFile(loaderIni), "loader.ini", "7.0.0.0", which));
}

const char kRefused[] =
    "TLintraFactory.CheckIntegrity: Reanimate file \"lib\\x.txt\" from \"..\\.dist\\lib\\x.txt.5.1.2.3.dist\" "
    "failed, error\r\nVerification strong signature of distributive file ..\\.dist\\lib\\x.txt.5.1.2.3.dist failed: ";

}  // namespace

// The rotation as the README tells it: a statement listing the old key, then old and new,
// the distributive re-signed with the new key, then a statement that revokes the old one.
// Every phase reaches three installations through the shared folder alone; their
// loader.exe stays byte for byte what it was. After the last phase a distributive signed
// with the old key is refused everywhere, in the shared folder and in the local folder.
TEST(KeyRotation, ThroughTheSourceToSeveralInstallationsWithoutANewLoader) {
    if (ChildMode()) return;
    TempDir sharedRoot("orvshr");
    const std::string shared = sharedRoot.File("Shared");
    TIntegrityApp maker;  // only for the shared folder's files before the component
    const std::string dist = maker.SharedDistWithTheFilesBefore(shared);
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<TClient>(shared));

    const std::string a = Content(30001, 1), b = Content(30002, 2), c = Content(30003, 3);
    const struct {
        const char* What;
        std::string Statement;  // "" keeps the one published
        TPair Pair;
        std::string Installed, Sequence;
        int Signer;
    } phases[] = {
        {"old key", StatementBytes(1, {{0, 0}}), PairOf(a, 0), a, "1\r\n", 0},
        {"old and new listed", StatementBytes(2, {{0, 0}, {1, 0}}), PairOf(b, 0), b, "2\r\n", 0},
        {"re-signed with the new key", "", PairOf(c, 1), c, "2\r\n", 1},
        {"old key revoked", StatementBytes(3, {{1, 0}}, {0}), PairOf(a, 1), a, "3\r\n", 1},
    };
    for (const auto& p : phases) {
        if (!p.Statement.empty()) WriteFile(dist + keystatement::kStatementFileName, p.Statement);
        Publish(dist, p.Pair, p.Signer);
        for (auto& client : clients) {
            EXPECT_EQ("", client->Start()) << p.What << "\r\n" << client->app.Log();
            EXPECT_TRUE(p.Installed == client->Installed()) << p.What;
            EXPECT_TRUE(ReadFile(dist + keystatement::kStatementFileName) == client->Statement()) << p.What;
            EXPECT_EQ(p.Sequence, client->Sequence()) << p.What;
            EXPECT_TRUE(client->loader == ReadFile(client->app.Bin() + "loader.exe")) << p.What;
        }
    }
    // The old key's signature over new bytes: the shared pair is refused and the local
    // pair (by the new key) stays; put in the local folder, it is refused at the restore.
    Publish(dist, PairOf(b, 0), 1);
    for (auto& client : clients) {
        EXPECT_EQ("", client->Start("-debug"));
        EXPECT_TRUE(a == client->Installed());
        EXPECT_NE(std::string::npos, client->app.Log().find("which the statement of signing keys (sequence 3) revokes"))
            << client->app.Log();
    }
    TClient& first = *clients[0];
    first.app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\x.txt</file>");
    Publish(first.DistFolder(), PairOf(b, 0), 0);
    const std::string answer = first.Start();
    EXPECT_EQ(0u, answer.find(kRefused)) << answer;
    EXPECT_NE(std::string::npos, answer.find("is made with key " + IdText(0) +
                                             ", which the statement of signing keys (sequence 3) revokes"))
        << answer;
    EXPECT_EQ("damaged", first.Installed());
}

// Keys the statement in force does not let sign: each refused at the restore, naming the
// key and why, with nothing written; the same distributive with a listed key restores.
TEST(KeyRotation, RevokedExpiredAndUnlistedKeysAreRefused) {
    if (ChildMode()) return;
    const struct {
        const char* What;
        std::string Statement;
        int Signer;
        std::string Reason;  // "" when the restore succeeds
    } cases[] = {
        {"listed", StatementBytes(1, {{0, 0}, {1, 20991231}}), 1, ""},
        {"revoked", StatementBytes(4, {{1, 0}}, {0}), 0,
         "is made with key " + IdText(0) + ", which the statement of signing keys (sequence 4) revokes"},
        {"past its last day", StatementBytes(2, {{0, 20200101}}), 0,
         "is made with key " + IdText(0) +
             ", whose last day in the statement of signing keys (sequence 2) was "
             "2020-01-01"},
        {"not listed", StatementBytes(3, {{0, 0}}), 2,
         "is made with key " + IdText(2) + ", which the statement of signing keys (sequence 3) does not list"},
    };
    for (const auto& c : cases) {
        TClient client;
        WriteFile(client.DistFolder() + keystatement::kStatementFileName, c.Statement);
        const std::string content = Content(20000, 7);
        Publish(client.DistFolder(), PairOf(content, c.Signer), c.Signer);
        const std::string answer = client.Start();
        if (c.Reason.empty()) {
            EXPECT_EQ("", answer) << c.What;
            EXPECT_TRUE(content == client.Installed()) << c.What;
            continue;
        }
        EXPECT_EQ(0u, answer.find(kRefused)) << c.What << ": " << answer;
        EXPECT_NE(std::string::npos, answer.find(c.Reason)) << c.What << ": " << answer;
        EXPECT_EQ("damaged", client.Installed()) << c.What;
    }
}

// Statements the shared folder offers that must not replace the local one: an older one
// (a rollback), one signed by a key that is not a root key, a damaged one. Each is
// refused with a line that says why, the local statement and the recorded sequence stay
// as they were, and the start-up goes on under the local statement.
TEST(KeyRotation, RefusedStatementsLeaveTheLocalOne) {
    if (ChildMode()) return;
    std::string damaged = StatementBytes(9, {{0, 0}});
    damaged[damaged.size() - 10] ^= 0x01;  // in the signature
    const struct {
        const char* What;
        std::string Offered;
        std::string Reason;
    } cases[] = {
        {"older", StatementBytes(2, {{0, 0}, {1, 0}}),
         "has sequence number 2, older than 3, the highest accepted (a rollback)"},
        {"not by a root key", StatementBytes(8, {{0, 0}, {1, 0}}, {}, kNotRoot),
         "is signed by key " + IdText(kRoot) + ", not by a root key of loader.exe"},
        {"damaged", damaged, "not by a root key of loader.exe"},
        {"not a statement", "OKST", "is truncated (4 of at least 96 bytes)"},
    };
    const std::string local = StatementBytes(3, {{0, 0}});
    for (const auto& c : cases) {
        TempDir sharedRoot("orvshr");
        const std::string shared = sharedRoot.File("Shared");
        TClient client(shared);
        const std::string dist = client.app.SharedDistWithTheFilesBefore(shared);
        WriteFile(client.DistFolder() + keystatement::kStatementFileName, local);
        WriteFile(SequenceFileIn(client.DistFolder()), "3\r\n");
        WriteFile(dist + keystatement::kStatementFileName, c.Offered);
        const std::string content = Content(20000, 8);
        Publish(dist, PairOf(content, 0), 0);
        EXPECT_EQ("", client.Start("-debug")) << c.What;
        EXPECT_TRUE(content == client.Installed()) << c.What;
        EXPECT_TRUE(local == client.Statement()) << c.What;
        EXPECT_EQ("3\r\n", client.Sequence()) << c.What;
        const std::string log = client.app.Log();
        EXPECT_NE(std::string::npos,
                  log.find(StrToOem(testsupport::Cp1251(u8"signing-keys.statement\" остаётся прежним: "))))
            << c.What << ": " << log;
        EXPECT_NE(std::string::npos, log.find(c.Reason)) << c.What << ": " << log;
    }
    // An older statement put in the local folder itself is a rollback too: nothing verifies.
    TClient client;
    WriteFile(client.DistFolder() + keystatement::kStatementFileName, StatementBytes(2, {{0, 0}}));
    WriteFile(SequenceFileIn(client.DistFolder()), "3\r\n");
    Publish(client.DistFolder(), PairOf(Content(20000, 9), 0), 0);
    const std::string answer = client.Start();
    EXPECT_EQ(0u, answer.find(kRefused)) << answer;
    EXPECT_NE(std::string::npos, answer.find("older than 3, the highest accepted (a rollback); a loader with root keys "
                                             "accepts no distributive without a valid one"))
        << answer;
    EXPECT_EQ("damaged", client.Installed());
}

// A loader with root keys and no statement, or one it cannot read, refuses every
// distributive and says so; root keys it cannot read refuse everything too.
TEST(KeyRotation, NoStatementFailsClosed) {
    if (ChildMode()) return;
    const struct {
        const char* What;
        std::string Statement;  // "<none>": no file
        std::string RootKeys;   // "": the good root key
        std::string Reason;
    } cases[] = {
        {"missing", "<none>", "",
         "the statement of signing keys ..\\.dist\\signing-keys.statement is missing; a loader with root keys "
         "accepts no distributive without a valid one"},
        {"cut", StatementBytes(1, {{0, 0}}).substr(0, 120), "",
         "the statement of signing keys ..\\.dist\\signing-keys.statement is truncated (120 of 144 bytes)"},
        {"unreadable root keys", StatementBytes(1, {{0, 0}}), "ORPK",
         "the resource \"RootKey\" of loader.exe has 4 bytes, not 1 to 16 root public keys of 48 bytes"},
    };
    for (const auto& c : cases) {
        TClient client;
        if (!c.RootKeys.empty()) {
            ASSERT_TRUE(distfixture::EmbedResource(client.app.Bin() + "loader.exe", "ROOTKEY", c.RootKeys));
        }
        if (c.Statement != "<none>") WriteFile(client.DistFolder() + keystatement::kStatementFileName, c.Statement);
        Publish(client.DistFolder(), PairOf(Content(20000, 10), 0), 0);
        const std::string answer = client.Start();
        EXPECT_EQ(0u, answer.find(kRefused)) << c.What << ": " << answer;
        EXPECT_NE(std::string::npos, answer.find(c.Reason)) << c.What << ": " << answer;
        EXPECT_EQ("damaged", client.Installed()) << c.What;
    }
}

// A loader with "StrongKey" works as before whatever root keys and statements are about:
// its one key decides, a statement revoking that key changes nothing, and the shared
// folder's statement is not even copied.
TEST(KeyRotation, StrongKeyLoaderUnchanged) {
    if (ChildMode()) return;
    TempDir sharedRoot("orvshr");
    const std::string shared = sharedRoot.File("Shared");
    TClient client(shared);
    ASSERT_TRUE(distfixture::EmbedStrongKey(client.app.Bin() + "loader.exe", 0));
    const std::string dist = client.app.SharedDistWithTheFilesBefore(shared);
    WriteFile(dist + keystatement::kStatementFileName, StatementBytes(5, {{1, 0}}, {0}));
    WriteFile(client.DistFolder() + keystatement::kStatementFileName, StatementBytes(4, {{1, 0}}, {0}));
    const std::string content = Content(20000, 11);
    Publish(dist, PairOf(content, 0), 0);
    EXPECT_EQ("", client.Start("-debug")) << client.app.Log();
    EXPECT_TRUE(content == client.Installed());
    EXPECT_TRUE(StatementBytes(4, {{1, 0}}, {0}) == client.Statement());
    EXPECT_EQ("<none>", client.Sequence());
    EXPECT_NE(std::string::npos, client.app.Log().find("strong check on: distributives need the RSA and the Ed25519 "
                                                       "signature (key ID " +
                                                       IdText(0) + ")"))
        << client.app.Log();
    // A side file by another key is refused as it always was.
    Publish(client.DistFolder(), PairOf(Content(20000, 12), 1), 1);
    client.app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\x.txt</file>");
    const std::string answer = client.Start();
    EXPECT_NE(std::string::npos,
              answer.find("is made with key " + IdText(1) + ", not with the trusted key " + IdText(0)))
        << answer;
}
