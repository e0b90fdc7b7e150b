// The integrity decision, the check and the restore at start-up, through InitFromXML with
// real registries. Each scenario runs in an application folder of its own (IntegrityApp.h);
// the child initialises a new factory and answers with the failure message (empty on
// success) and what it was asked to report.
#include "IntegrityApp.h"
#include "ShaCrcUnit.h"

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
    app.Registry("unpacked-version=\"7.0.0.0\"",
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
    app.Registry("unpacked-version=\"6.0.0.0\"",
                 std::string(kPacker) + "<file ver=\"5.1.2.3\">lib\\sub\\b.ini</file><file ver=\"5.1.2.3\">data\\c.txt</file>");
    EXPECT_EQ("", app.Start());
    EXPECT_FALSE(FileOrDirExists(TDistPacker::RestoreTempName(app.Bin() + "data\\c.txt")));
    EXPECT_EQ(intact, ReadFile(app.Bin() + "data\\c.txt"));
}

TEST(Integrity, CachedXmlWithTheRegistrysCRCAndSize) {
    if (ChildMode()) return;
    const std::string good = "<b>1</b>", damaged = "<b>2</b>";
    const uint32_t crc = CalcCRC32(good.data(), static_cast<int32_t>(good.size()));
    const std::string figures = Format("file-crc=\"%d\" file-size=\"%u\"", static_cast<int>(crc),
                                       static_cast<unsigned>(good.size()));
    const struct {
        std::string Attrs;
        const char* Switches;
        bool Restored;
    } cases[] = {
        {figures, "-debug", true},                                   // the CRC does not match: checked
        {figures, "-debug -no-check-crc", false},                    // not asked to compare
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
    EXPECT_EQ("TLintraFactory.Init: Cannot found file " + app.Bin() + "d.txt, specified in Lintra registry", app.Start());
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
    EXPECT_EQ("TLintraFactory.CheckIntegrity: Reanimate file \"data\\f.txt\" from \"..\\.dist\\data\\f.txt.5.1.2.3.dist\" "
              "failed, error\r\nDistributive file ..\\.dist\\data\\f.txt.5.1.2.3.dist not exists",
              app.Start());
    // The error log has the message too.
    const std::string errorLog = app.Bin() + "app.lintra.error.log";
    ASSERT_TRUE(FileOrDirExists(errorLog));
    EXPECT_NE(std::string::npos, ReadFile(errorLog).find("TLintraFactory.Init: TLintraFactory.CheckIntegrity: Reanimate"));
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
        const std::string sharedDist = shared + "\\.dist\\";
        TFileHandle server;
        if (pipe) {
            // The first name asked for: the packer library's (it has no version).
            server.Reset(CreateNamedPipeA((sharedDist + "PackerLib.dll..dist").c_str(), PIPE_ACCESS_OUTBOUND,
                                          PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
            ASSERT_TRUE(server);
        } else {
            // The files before it copy well; its own is cut in half.
            CheckDirAccess(sharedDist);
            WriteFile(sharedDist + "PackerLib.dll..dist", "any bytes: no version, nothing to verify");
            TDistSpec loader;
            loader.Content = "[loader]\r\n";
            const int32_t version[4] = {7, 0, 0, 0};
            std::copy(version, version + 4, loader.Version);
            WriteFile(sharedDist + "loader.ini.7.0.0.0.dist", MakeDistBytes(Packer(), loader));
            WriteFile(sharedDist + "d.txt.5.1.2.3.dist", localBytes.substr(0, localBytes.size() / 2));
        }
        app.Registry("", "<shared-path>" + shared + "</shared-path>" + std::string(kPacker) +
                             "<file ver=\"5.1.2.3\">d.txt</file>");
        WriteFile(app.Bin() + "d.txt", "damaged");
        EXPECT_EQ("", app.Start()) << (pipe ? "pipe" : "cut");
        EXPECT_EQ(good, ReadFile(app.Bin() + "d.txt")) << (pipe ? "pipe" : "cut");
        EXPECT_TRUE(ReadFile(local) == localBytes) << (pipe ? "pipe" : "cut") << ": the local distributive was replaced";
        if (!pipe) EXPECT_TRUE(FileOrDirExists(app.T.File("App\\.dist\\loader.ini.7.0.0.0.dist"))) << "copied before";
    }
}
