// The integrity decision, the check and the restore at start-up, through InitFromXML with
// real registries. Each scenario runs in an application folder of its own (IntegrityApp.h);
// the child initialises a new factory and answers with the failure message (empty on
// success) and what it was asked to report.
#include "IntegrityApp.h"
#include "ShaCrcUnit.h"
#include "UStrUtils.h"

#include <algorithm>
#include <functional>

using namespace integrityapp;

namespace {

// The decision over "-full-check", "@unpacked-version" and the loader version (7.0.0.0,
// from the "loader.ini" entry): a damaged file is restored exactly when it is checked.
TEST(Integrity, DecisionTable) {
    if (ChildMode()) return;
    const std::string good = Content(30000, 11);
    std::string damaged = good;
    damaged[100] ^= 1;
    const struct {
        const char* Attrs;
        const char* Switches;
        bool Checked;
    } cases[] = {
        {"unpacked-version=\"7.0.0.0\"", "-debug", false},
        {"unpacked-version=\"7.0.0.0\"", "-debug -full-check", true},
        {"unpacked-version=\"6.9.0.0\"", "-debug", true},
        {"", "-debug", true},  // no "@unpacked-version": never equal to the loader version
    };
    for (const auto& c : cases) {
        TIntegrityApp app;
        app.Component("data\\a.txt", good);
        app.Registry(c.Attrs, std::string(kPacker) + "<file ver=\"5.1.2.3\">data\\a.txt</file>");
        WriteFile(app.Bin() + "data\\a.txt", damaged);
        EXPECT_EQ("", app.Start(c.Switches)) << c.Attrs << c.Switches;
        EXPECT_EQ(c.Checked ? good : damaged, ReadFile(app.Bin() + "data\\a.txt")) << c.Attrs << c.Switches;
        const std::string line = ": TLintraFactory.Init: 3. CheckIntegrity " + app.Bin() + "data\\a.txt";
        EXPECT_EQ(c.Checked, app.Log().find(line) != std::string::npos) << c.Attrs << c.Switches << "\n" << app.Log();
        EXPECT_NE(std::string::npos, app.Log().find(": TLintraFactory.Init: started"));
    }
}

TEST(Integrity, DeletedFileIsRestoredAndAStaleTemporaryRemoved) {
    if (ChildMode()) return;
    TIntegrityApp app;
    const std::string content = Content(50000, 12);
    app.Component("lib\\sub\\b.ini", content);
    app.Component("data\\c.txt", "c");
    app.Registry(
        "unpacked-version=\"7.0.0.0\"",
        std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\sub\\b.ini</file><file ver=\"5.1.2.3\">data\\c.txt</file>");
    const std::string intact = ReadFile(app.Bin() + "data\\c.txt");
    DeleteFileA((app.Bin() + "lib\\sub\\b.ini").c_str());
    RemoveDirectoryA((app.Bin() + "lib\\sub").c_str());
    // What a restore killed midway leaves beside an intact file.
    WriteFile(TDistPacker::RestoreTempName(app.Bin() + "data\\c.txt"), "half");
    EXPECT_EQ("", app.Start());
    EXPECT_EQ(content, ReadFile(app.Bin() + "lib\\sub\\b.ini"));
    EXPECT_EQ("", app.Log());  // no "-debug": no debug log
    // The leftover is looked for before a check: the next start-up that checks the file
    // (here the first after an update) removes it and leaves the intact file alone.
    EXPECT_TRUE(FileOrDirExists(TDistPacker::RestoreTempName(app.Bin() + "data\\c.txt")));
    app.Registry(
        "unpacked-version=\"6.0.0.0\"",
        std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\sub\\b.ini</file><file ver=\"5.1.2.3\">data\\c.txt</file>");
    EXPECT_EQ("", app.Start());
    EXPECT_FALSE(FileOrDirExists(TDistPacker::RestoreTempName(app.Bin() + "data\\c.txt")));
    EXPECT_EQ(intact, ReadFile(app.Bin() + "data\\c.txt"));
}

TEST(Integrity, CachedXmlWithTheRegistrysCRCAndSize) {
    if (ChildMode()) return;
    const std::string good = "<b>1</b>", damaged = "<b>2</b>";
    const uint32_t crc = CalcCRC32(good.data(), static_cast<int32_t>(good.size()));
    const std::string figures =
        Format("file-crc=\"%d\" file-size=\"%u\"", static_cast<int>(crc), static_cast<unsigned>(good.size()));
    const struct {
        std::string Attrs;
        const char* Switches;
        bool Restored;
    } cases[] = {
        {figures, "-debug", true},                                            // the CRC does not match: checked
        {figures, "-debug -no-check-crc", false},                             // not asked to compare
        {Format("file-crc=\"%d\"", static_cast<int>(crc)), "-debug", false},  // no size: passes
    };
    for (const auto& c : cases) {
        TIntegrityApp app;
        app.Component("b.xml", good);
        app.Registry("unpacked-version=\"7.0.0.0\"",
                     std::string(kPacker) + "<file ver=\"5.1.2.3\" cache-xml=\"true\" " + c.Attrs + ">b.xml</file>");
        WriteFile(app.Bin() + "b.xml", damaged);
        EXPECT_EQ("", app.Start(c.Switches)) << c.Attrs << c.Switches;
        EXPECT_EQ(c.Restored ? good : damaged, ReadFile(app.Bin() + "b.xml")) << c.Attrs << c.Switches;
        const bool compared = std::string(c.Switches).find("-no-check-crc") == std::string::npos;
        EXPECT_EQ(compared, app.Log().find(": TLintraFactory.Init: 3. CheckFileCRCAndSize " + app.Bin() + "b.xml") !=
                                std::string::npos)
            << app.Log();
    }
}

// A CRC of 2^31 or more: "$" hexadecimal (and the negative decimal) match; the plain
// decimal text is no 32-bit integer and ends initialisation.
TEST(Integrity, CRCAbove2To31) {
    if (ChildMode()) return;
    std::string content;
    uint32_t crc = 0;
    for (unsigned seed = 1; crc < 0x80000000u; ++seed) {
        content = "<c>" + std::to_string(seed) + "</c>";
        crc = CalcCRC32(content.data(), static_cast<int32_t>(content.size()));
    }
    const struct {
        std::string Crc;
        std::string Error;
    } cases[] = {
        {Format("$%08X", crc), ""},
        {Format("$%08x", crc), ""},
        {Format("%d", static_cast<int>(crc)), ""},
        {Format("%u", crc), Format("'%u' is not a valid integer value", crc)},
    };
    for (const auto& c : cases) {
        TIntegrityApp app;
        // No distributive: a check would fail, so success shows the figures matched.
        WriteFile(app.Bin() + "c.xml", content);
        app.Registry("unpacked-version=\"7.0.0.0\"",
                     std::string(kPacker) + "<file ver=\"5.1.2.3\" cache-xml=\"true\" file-crc=\"" + c.Crc +
                         "\" file-size=\"" + std::to_string(content.size()) + "\">c.xml</file>");
        EXPECT_EQ(c.Error, app.Start()) << c.Crc;
    }
}

TEST(Integrity, ReanimateFromDistFalse) {
    if (ChildMode()) return;
    TIntegrityApp app;
    const std::string good = Content(20000, 13);
    app.Component("d.txt", good);
    app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\" reanimate-from-dist=\"false\">d.txt</file>");
    WriteFile(app.Bin() + "d.txt", "damaged");
    EXPECT_EQ("", app.Start());
    EXPECT_EQ("damaged", ReadFile(app.Bin() + "d.txt"));
    DeleteFileA((app.Bin() + "d.txt").c_str());
    EXPECT_EQ("TLintraFactory.Init: Cannot found file " + app.Bin() + "d.txt, specified in Lintra registry",
              app.Start());
    EXPECT_FALSE(FileOrDirExists(app.Bin() + "d.txt"));
}

// The packer comes from the factory: its library must be registered before the first
// file that needs a check, and its own entry cannot be checked before it is registered.
TEST(Integrity, PackerLibraryAfterTheFirstCheckedFile) {
    if (ChildMode()) return;
    const std::string message =
        "TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = {7571C094-046D-4767-B863-AED16F401C6C}";
    {
        TIntegrityApp app;
        app.Component("e.txt", "e");
        app.Registry("", "<file ver=\"5.1.2.3\">e.txt</file><file>PackerLib.dll</file>");
        EXPECT_EQ(message, app.Start());
    }
    {
        TIntegrityApp app;
        const std::string packer = ReadFile(app.Bin() + "PackerLib.dll");
        app.Component("PackerLib.dll", packer);
        app.Registry("", "<file ver=\"5.1.2.3\">PackerLib.dll</file>");
        EXPECT_EQ(message, app.Start());
    }
}

TEST(Integrity, FailedRestoreNamesFileDistributiveAndCause) {
    if (ChildMode()) return;
    TIntegrityApp app;
    app.Component("data\\f.txt", "f");
    DeleteFileA(app.Dist("data\\f.txt", "5.1.2.3").c_str());
    app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">data\\f.txt</file>");
    // Short names are relative to the current folder: the child runs in the application folder.
    EXPECT_EQ(
        "TLintraFactory.CheckIntegrity: Reanimate file \"data\\f.txt\" from \"..\\.dist\\data\\f.txt.5.1.2.3.dist\" "
        "failed, error\r\nDistributive file ..\\.dist\\data\\f.txt.5.1.2.3.dist not exists",
        app.Start());
    // The error log has the message too.
    const std::string errorLog = app.Bin() + "app.lintra.error.log";
    ASSERT_TRUE(FileOrDirExists(errorLog));
    EXPECT_NE(std::string::npos,
              ReadFile(errorLog).find("TLintraFactory.Init: TLintraFactory.CheckIntegrity: Reanimate"));
}

// Names of the files in a folder and its sub-folders, relative to it.
std::vector<std::string> FilesUnder(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    TFindHandle h(FindFirstFileA((dir + "*").c_str(), &fd));
    if (!h) return names;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& n : FilesUnder(dir + name + "\\", prefix + name + "\\")) names.push_back(n);
        } else {
            names.push_back(prefix + name);
        }
    } while (FindNextFileA(h.Get(), &fd));
    return names;
}

// A loader with a strong key installs a distributive only when both signatures hold for
// its bytes, its path and its version. Each forgery below passes the RSA check (it is
// made with the genuine RSA private key, as a factored key would be) and is refused,
// naming the distributive and the reason, with the installed file and the folder as they
// were; the same forgeries pass a loader without a strong key, as before; a distributive
// with a side file passes a loader that knows only RSA.
TEST(Integrity, StrongPolicyRefusesEveryForgery) {
    if (ChildMode()) return;
    const std::string genuine = Content(40000, 21), forged = Content(40000, 22), installed = "damaged";
    TDistSpec spec;
    spec.Content = genuine;
    const std::string genuineDist = MakeDistBytes(Packer(), spec);
    spec.Content = forged;
    const std::string forgedDist = MakeDistBytes(Packer(), spec);
    const std::string rel = "lib\\x.txt", other = "lib\\y.txt";
    const std::string genuineSide = distfixture::SideFileFor(genuineDist, rel, "5.1.2.3");
    std::string flippedSignature = genuineSide, flippedHeader = genuineSide, sPlusL = genuineSide;
    flippedSignature[40] ^= 0x01;
    flippedHeader[4] ^= 0x02;
    // The signature's S (the side file's last 32 bytes, little-endian) plus the group order
    // L: the same equation holds, but RFC 8032 takes only S < L.
    const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    for (unsigned i = 0, carry = 0; i < 32; ++i) {
        const unsigned sum = static_cast<uint8_t>(sPlusL[48 + i]) + kOrder[i] + carry;
        sPlusL[48 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    const std::string none = "<none>";
    const struct {
        const char* What;
        std::string Dist, Side, Reason;
    } forgeries[] = {
        {"no side file", forgedDist, none, "signature file ..\\.dist\\lib\\x.txt.5.1.2.3.dist.sig not found"},
        {"another strong key", forgedDist, distfixture::SideFileFor(forgedDist, rel, "5.1.2.3", 1), "is made with key"},
        {"the genuine pair of another file", forgedDist, distfixture::SideFileFor(forgedDist, other, "5.1.2.3"),
         "does not hold for these bytes as lib\\x.txt version 5.1.2.3"},
        {"signed for another version", genuineDist, distfixture::SideFileFor(genuineDist, rel, "5.1.2.4"),
         "does not hold for these bytes"},
        {"the genuine side file of other bytes", forgedDist, genuineSide, "does not hold for these bytes"},
        {"a flipped byte in the signature", genuineDist, flippedSignature, "does not hold for these bytes"},
        {"a flipped byte in the header", genuineDist, flippedHeader, "has format 3; this program reads format 1"},
        {"a truncated side file", genuineDist, genuineSide.substr(0, 40), "is truncated (40 of 80 bytes)"},
        {"S + L in place of S", genuineDist, sPlusL, "does not hold for these bytes"},
    };
    const std::string registry = std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\x.txt</file>";
    const std::string prefix =
        "TLintraFactory.CheckIntegrity: Reanimate file \"lib\\x.txt\" from "
        "\"..\\.dist\\lib\\x.txt.5.1.2.3.dist\" failed, error\r\nVerification strong signature "
        "of distributive file ..\\.dist\\lib\\x.txt.5.1.2.3.dist failed: ";
    for (const bool strongLoader : {true, false}) {
        for (const auto& f : forgeries) {
            TIntegrityApp app;
            if (strongLoader) {
                ASSERT_TRUE(distfixture::EmbedStrongKey(app.Bin() + "loader.exe"));
            }
            app.Component("lib\\x.txt", installed);
            app.Registry("", registry);
            const std::string dist = app.Dist("lib\\x.txt", "5.1.2.3");
            WriteFile(dist, f.Dist);
            if (f.Side != none) WriteFile(dist + ".sig", f.Side);
            const std::vector<std::string> before = FilesUnder(app.T.File("App\\"));
            const std::string answer = app.Start();
            if (strongLoader) {
                EXPECT_EQ(0u, answer.find(prefix)) << f.What << ": " << answer;
                EXPECT_NE(std::string::npos, answer.find(f.Reason, prefix.size())) << f.What << ": " << answer;
                EXPECT_EQ(installed, ReadFile(app.Bin() + "lib\\x.txt")) << f.What;
                std::vector<std::string> after = FilesUnder(app.T.File("App\\"));
                after.erase(
                    std::remove_if(after.begin(), after.end(),
                                   [](const std::string& n) { return n.find(".lintra.") != std::string::npos; }),
                    after.end());
                EXPECT_EQ(before, after) << f.What;
            } else {
                EXPECT_EQ("", answer) << f.What;
                EXPECT_EQ(f.Dist == genuineDist ? genuine : forged, ReadFile(app.Bin() + "lib\\x.txt")) << f.What;
            }
        }
        // The genuine pair restores, under either loader.
        TIntegrityApp app;
        if (strongLoader) {
            ASSERT_TRUE(distfixture::EmbedStrongKey(app.Bin() + "loader.exe"));
        }
        app.Component("lib\\x.txt", installed);
        app.Registry("", registry);
        WriteFile(app.Dist("lib\\x.txt", "5.1.2.3"), genuineDist);
        WriteFile(app.Dist("lib\\x.txt", "5.1.2.3") + ".sig", genuineSide);
        EXPECT_EQ("", app.Start());
        EXPECT_EQ(genuine, ReadFile(app.Bin() + "lib\\x.txt"));
    }
}

// The start-up log names the strong check, on or off, and the key a loader holds; a
// strong key resource that cannot be read keeps the check on and refuses everything.
TEST(Integrity, StartUpLogNamesTheStrongCheck) {
    if (ChildMode()) return;
    const std::string id =
        strongsign::KeyIdText(strongsign::KeyIdOf(strongsign::PublicKeyOf(distfixture::StrongSeed())));
    {
        TIntegrityApp app;
        app.Component("a.txt", "a");
        app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">a.txt</file>");
        EXPECT_EQ("", app.Start("-debug"));
        EXPECT_NE(std::string::npos, app.Log().find(": TLintraFactory.Init: strong check off: loader.exe holds no "
                                                    "strong key, distributives need the RSA signature only"))
            << app.Log();
    }
    {
        TIntegrityApp app;
        ASSERT_TRUE(distfixture::EmbedStrongKey(app.Bin() + "loader.exe"));
        app.Component("a.txt", "a");
        app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">a.txt</file>");
        WriteFile(app.Dist("a.txt", "5.1.2.3") + ".sig",
                  distfixture::SideFileFor(ReadFile(app.Dist("a.txt", "5.1.2.3")), "A.TXT", "5.1.2.3"));
        EXPECT_EQ("", app.Start("-debug"));  // the path's letter case does not matter
        EXPECT_NE(std::string::npos, app.Log().find(": TLintraFactory.Init: strong check on: distributives need the "
                                                    "RSA and the Ed25519 signature (key ID " +
                                                    id + ")"))
            << app.Log();
    }
    {
        TIntegrityApp app;
        ASSERT_TRUE(distfixture::EmbedResource(app.Bin() + "loader.exe", "STRONGKEY", "OPUB"));
        app.Component("a.txt", "a");
        app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">a.txt</file>");
        WriteFile(app.Dist("a.txt", "5.1.2.3") + ".sig",
                  distfixture::SideFileFor(ReadFile(app.Dist("a.txt", "5.1.2.3")), "a.txt", "5.1.2.3"));
        EXPECT_NE(std::string::npos,
                  app.Start("-debug").find("failed: the strong public key of loader.exe is truncated (4 of 48 bytes)"));
        EXPECT_NE(std::string::npos, app.Log().find("strong check on")) << app.Log();
    }
}

// A strong key in loader.exe that is no point of prime order is refused like an unreadable
// one: every distributive is refused, by a start-up that ends with its message (the
// crypto library's own code aborts the process on such keys; it never sees them).
TEST(Integrity, WeakStrongKeyOfTheLoaderRefusesEverything) {
    if (ChildMode()) return;
    const struct {
        const char *What, *Key, *Problem;
    } keys[] = {
        {"the identity", "0100000000000000000000000000000000000000000000000000000000000000", "it is the identity"},
        {"all zeros", "0000000000000000000000000000000000000000000000000000000000000000",
         "it is a point of small order"},
        {"a point of order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
         "it is a point of small order"},
        {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "its encoding is not canonical"},
    };
    for (const auto& k : keys) {
        strongsign::TPublicKey key;
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(std::stoul(std::string(k.Key + 2 * i, 2), nullptr, 16));
        TIntegrityApp app;
        ASSERT_TRUE(
            distfixture::EmbedResource(app.Bin() + "loader.exe", "STRONGKEY", strongsign::EncodePublicKeyFile(key)));
        app.Component("a.txt", "a");
        app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">a.txt</file>");
        // A side file naming the weak key: the check goes as far as the signature itself.
        std::string side = distfixture::SideFileFor(ReadFile(app.Dist("a.txt", "5.1.2.3")), "a.txt", "5.1.2.3");
        const strongsign::TKeyId id = strongsign::KeyIdOf(key);
        side.replace(8, id.size(), reinterpret_cast<const char*>(id.data()), id.size());
        WriteFile(app.Dist("a.txt", "5.1.2.3") + ".sig", side);
        const std::string answer = app.Start("-full-check");
        EXPECT_NE(std::string::npos,
                  answer.find(
                      std::string("failed: the strong public key of loader.exe holds no usable Ed25519 public key: ") +
                      k.Problem))
            << k.What << ": " << answer;
    }
}

TEST(Integrity, PublicKeyOfTheFactory) {
    if (ChildMode()) return;
    TIntegrityApp app;
    app.Registry("", kPacker);
    EXPECT_EQ("key:" + app.Key, app.Start("-public-key"));
    // Without loader.exe the message names the missing file.
    DeleteFileA((app.Bin() + "loader.exe").c_str());
    EXPECT_EQ("TLintraFactory.GetPublicKey: File loader.exe not found", app.Start("-public-key"));
}

}  // namespace

// A shared distributive cut short (or a pipe at the shared names) never takes the place of
// the good local one: the start-up that restores the file from it succeeds.
TEST(Integrity, BadSharedDistributiveLeavesTheGoodLocalOneAndTheStartUpSucceeds) {
    if (ChildMode()) return;
    const std::string good = Content(60000, 14);
    for (const bool pipe : {false, true}) {
        TIntegrityApp app;
        app.Component("d.txt", good);
        const std::string local = app.Dist("d.txt", "5.1.2.3");
        const std::string localBytes = ReadFile(local);
        const std::string shared =
            pipe ? Format("\\\\.\\pipe\\orvel-integrity-%lu", GetCurrentProcessId()) : app.T.File("Shared");
        TFileHandle server;
        if (pipe) {
            // The first name asked for: the packer library's (it has no version).
            server.Reset(CreateNamedPipeA((shared + "\\.dist\\PackerLib.dll..dist").c_str(), PIPE_ACCESS_OUTBOUND,
                                          PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
            ASSERT_TRUE(server);
        } else {
            // The files before it copy well; its own is cut in half.
            WriteFile(app.SharedDistWithTheFilesBefore(shared) + "d.txt.5.1.2.3.dist",
                      localBytes.substr(0, localBytes.size() / 2));
        }
        app.Registry("", "<shared-path>" + shared + "</shared-path>" + std::string(kPacker) +
                             "<file ver=\"5.1.2.3\">d.txt</file>");
        WriteFile(app.Bin() + "d.txt", "damaged");
        EXPECT_EQ("", app.Start()) << (pipe ? "pipe" : "cut");
        EXPECT_EQ(good, ReadFile(app.Bin() + "d.txt")) << (pipe ? "pipe" : "cut");
        EXPECT_TRUE(ReadFile(local) == localBytes)
            << (pipe ? "pipe" : "cut") << ": the local distributive was replaced";
        if (!pipe) {
            EXPECT_TRUE(FileOrDirExists(app.T.File("App\\.dist\\loader.ini.7.0.0.0.dist"))) << "copied before";
        }
    }
}

namespace {

// The line of a start-up's output (or log) that begins with prefix, "" when none does.
std::string LineStarting(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return std::string();
    return text.substr(at, text.find("\r\n", at) - at);
}

// Every outcome of a file's check at start-up and its line, through the real factory: the
// line on standard output (and in the debug log with "-debug"); an intact file has none.
TEST(Integrity, EveryOutcomeHasItsLine) {
    if (ChildMode()) return;
    const std::string good = Content(20000, 31);
    std::string flipped = good;
    flipped[5000] ^= 0x10;
    const uint32_t goodCRC = CalcCRC32(good.data(), static_cast<int32_t>(good.size()));
    const uint32_t flippedCRC = CalcCRC32(flipped.data(), static_cast<int32_t>(flipped.size()));
    enum TInstalled { kGood, kMissing, kShort, kFlipped };
    const struct {
        const char* What;
        TInstalled Installed;
        const char* FileAttrs;
        bool BadDist;
        std::string Line;  // after "Файл \"<file>\" "; "" for none
        std::string After;
        std::string Error;  // the start-up's failure, "" for success
    } cases[] = {
        {"intact", kGood, "", false, "", good, ""},
        {"missing", kMissing, "", false, "отсутствует: восстановлен из \"<dist>\" за ", good, ""},
        {"cut short", kShort, "", false,
         "отличается от дистрибутива размером (7 байт, ожидалось 20000): восстановлен из \"<dist>\" за ", good, ""},
        {"flipped byte", kFlipped, "", false,
         Format("отличается от дистрибутива CRC ($%08X, ожидалось $%08X): восстановлен из \"<dist>\" за ", flippedCRC,
                goodCRC),
         good, ""},
        {"left as it is", kFlipped, "reanimate-from-dist=\"false\"", false,
         Format("отличается от дистрибутива CRC ($%08X, ожидалось $%08X): оставлен как есть (reanimate-from-dist "
                "выключен)",
                flippedCRC, goodCRC),
         flipped, ""},
        {"refused", kShort, "", true,
         "отличается от дистрибутива размером (7 байт, ожидалось 20000): не восстановлен из \"<dist>\": Verification "
         "digital signature of distributive file ..\\.dist\\lib\\g.txt.5.1.2.3.dist failed",
         "damaged",
         "TLintraFactory.CheckIntegrity: Reanimate file \"lib\\g.txt\" from \"..\\.dist\\lib\\g.txt.5.1.2.3.dist\" "
         "failed, error\r\nVerification digital signature of distributive file ..\\.dist\\lib\\g.txt.5.1.2.3.dist "
         "failed"},
    };
    for (const bool debug : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.What) + (debug ? " -debug" : "");
            TIntegrityApp app;
            const std::string file = app.Bin() + "lib\\g.txt", dist = app.Dist("lib\\g.txt", "5.1.2.3");
            app.Component("lib\\g.txt", good);
            if (c.BadDist) {
                std::string bytes = ReadFile(dist);
                bytes[10] ^= 0x01;
                WriteFile(dist, bytes);
            }
            if (c.Installed == kMissing) DeleteFileA(file.c_str());
            if (c.Installed == kShort) WriteFile(file, "damaged");
            if (c.Installed == kFlipped) WriteFile(file, flipped);
            app.Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\" " + c.FileAttrs + ">lib\\g.txt</file>");
            EXPECT_EQ(c.Error, app.Start(debug ? "-debug" : "")) << what;
            EXPECT_TRUE(ReadFile(file) == c.After) << what;

            const std::string prefix = StrToOem("Файл \"" + file + "\" ");
            std::string expected = c.Line;
            const size_t at = expected.find("<dist>");
            if (at != std::string::npos) expected.replace(at, 6, dist);
            const std::string line = LineStarting(app.Output(), prefix);
            if (c.Line.empty()) {
                EXPECT_EQ("", line) << what;
            } else {
                EXPECT_EQ(0u, line.find(prefix + StrToOem(expected))) << what << "\n" << line;
            }
            // The debug log has the same line, and a failure's line at its end.
            EXPECT_EQ(debug ? line : std::string(), LineStarting(app.Log(), prefix)) << what;
            if (debug && !c.Error.empty()) {
                const std::string failure = ": TLintraFactory.Init: " + c.Error + "\r\n";
                const std::string log = app.Log();
                ASSERT_GE(log.size(), failure.size()) << what;
                EXPECT_EQ(failure, log.substr(log.size() - failure.size())) << what << "\n" << log;
                EXPECT_EQ("TLintraFactory.Init: " + c.Error + "\r\n", ReadFile(app.Bin() + "app.lintra.error.log"));
                // On standard output once.
                const std::string out = app.Output();
                EXPECT_EQ(out.find(c.Error), out.rfind(c.Error)) << what;
            }
            // With "-debug" the summary: the three entries checked, each outcome counted.
            const std::string summary = LineStarting(app.Log(), "TLintraFactory.Init: integrity: ");
            if (debug) {
                const bool restored = c.Error.empty() && c.Installed != kGood && c.FileAttrs[0] == '\0';
                EXPECT_EQ(0u, summary.find(Format("TLintraFactory.Init: integrity: 1 file(s) checked, %d restored, %d "
                                                  "left as they are, %d failed in ",
                                                  restored ? 1 : 0, c.FileAttrs[0] ? 1 : 0, c.Error.empty() ? 0 : 1)))
                    << what << "\n"
                    << app.Log();
            } else {
                EXPECT_EQ("", summary) << what;
            }
        }
    }
}

// "<check-figures>all</check-figures>": the registry's figures of every file are compared
// at a plain start-up, so a library with a flipped byte is restored; "cache-xml" (or no
// element) keeps them for "@cache-xml" files alone; any other value is refused.
TEST(Integrity, CheckFiguresAll) {
    if (ChildMode()) return;
    const std::string good = Content(30000, 32);
    std::string flipped = good;
    flipped[20000] ^= 0x04;
    const uint32_t crc = CalcCRC32(good.data(), static_cast<int32_t>(good.size()));
    const std::string figures = Format("file-crc=\"$%08X\" file-size=\"%u\"", crc, static_cast<unsigned>(good.size()));
    const struct {
        std::string Element;
        bool Restored;
        std::string Error;
    } cases[] = {
        {"<check-figures>all</check-figures>", true, ""},
        {"", false, ""},
        {"<check-figures>cache-xml</check-figures>", false, ""},
        {"<check-figures>every</check-figures>", false,
         "TLintraFactory.Init: check-figures 'every' in Lintra registry is neither 'all' nor 'cache-xml'"},
    };
    for (const auto& c : cases) {
        TIntegrityApp app;
        app.Component("lib\\h.dll", good);
        app.Registry("unpacked-version=\"7.0.0.0\"",
                     c.Element + kPacker + "<file ver=\"5.1.2.3\" has-tlb=\"false\" " + figures + ">lib\\h.dll</file>");
        WriteFile(app.Bin() + "lib\\h.dll", flipped);
        EXPECT_EQ(c.Error, app.Start()) << c.Element;
        EXPECT_TRUE(ReadFile(app.Bin() + "lib\\h.dll") == (c.Restored ? good : flipped)) << c.Element;
        EXPECT_EQ(c.Restored, app.Output().find(StrToOem("отличается от дистрибутива CRC")) != std::string::npos)
            << c.Element;
    }
}

}  // namespace

// A local distributive damaged where the shared copy cannot see it (same size and
// last-write time as the shared one, so the copy takes it for current) is fetched again
// when the restore finds it damaged, and the restore then succeeds. When the shared copy
// is damaged too, the start-up fails with the restore's message, and the lines say which
// copy failed.
TEST(Integrity, DamagedLocalDistributiveIsFetchedAgainFromTheSource) {
    if (ChildMode()) return;
    const std::string good = Content(30000, 9);
    for (const bool sharedDamaged : {false, true}) {
        TIntegrityApp app;
        app.Component("d.txt", good);
        const std::string local = app.Dist("d.txt", "5.1.2.3");
        const std::string localBytes = ReadFile(local);
        const std::string shared = app.T.File("Shared");
        const std::string sharedDist = app.SharedDistWithTheFilesBefore(shared) + "d.txt.5.1.2.3.dist";
        ASSERT_TRUE(CopyFileA(local.c_str(), sharedDist.c_str(), FALSE));
        // One byte flipped in place, the last-write time kept.
        auto flip = [](const std::string& path) {
            std::string bytes = ReadFile(path);
            bytes[bytes.size() / 2] ^= 0x10;
            TFileHandle h(
                CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            FILETIME t;
            ASSERT_TRUE(h && GetFileTime(h.Get(), nullptr, nullptr, &t));
            DWORD n = 0;
            SetFilePointer(h.Get(), 0, nullptr, FILE_BEGIN);
            ASSERT_TRUE(WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
            ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &t));
        };
        flip(local);
        if (sharedDamaged) flip(sharedDist);
        app.Registry("", "<shared-path>" + shared + "</shared-path>" + std::string(kPacker) +
                             "<file ver=\"5.1.2.3\">d.txt</file>");
        WriteFile(app.Bin() + "d.txt", "damaged");
        const std::string answer = app.Start("-debug");
        const std::string log = app.Log();
        EXPECT_NE(std::string::npos,
                  log.find(StrToOem(testsupport::Cp1251(u8"не прошла проверку, копируем её заново"))))
            << log;
        if (!sharedDamaged) {
            EXPECT_EQ("", answer);
            EXPECT_EQ(good, ReadFile(app.Bin() + "d.txt"));
            EXPECT_TRUE(ReadFile(local) == localBytes) << "the local distributive is the source's again";
        } else {
            EXPECT_NE(std::string::npos, answer.find("TLintraFactory.CheckIntegrity: Reanimate file")) << answer;
            EXPECT_NE(std::string::npos, log.find(StrToOem(testsupport::Cp1251(u8"\" не принят, \"")))) << log;
            EXPECT_EQ("damaged", ReadFile(app.Bin() + "d.txt"));
        }
    }
}
