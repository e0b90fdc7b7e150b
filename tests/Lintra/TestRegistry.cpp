// The factory's initialisation from a registry element: the format, its defaults, its
// messages and the state it leaves.
#include "RegistryFixture.h"

using namespace registrytest;
using testsupport::Cp1251;

namespace {

// Registry element around the given content.
std::string Reg(const std::string& content, const std::string& attrs = "") {
    return "<lintra id=\"LintraRegistry\"" + attrs + ">" + content + "</lintra>";
}

}  // namespace

TEST(Registry, AliasIsThePathRelativeToTheBasePathWithoutDll) {
    TApp app;
    ASSERT_NE(ExtractFileDrive(app.Path()), ExtractFileDrive(testsupport::ExeDir()))
        << "the test needs a folder on another drive than the temporary folder";
    struct Case {
        const char* file;
        const char* attrs;
        std::string alias;
    } cases[] = {
        {"lib\\Some.DLL", " has-tlb=\"0\"", "lib\\Some"},
        {"data\\table.xml", "", "data\\table.xml"},
        {"x.dll", " base-path=\"sub\" has-tlb=\"0\"", "x"},            // relative to its own base path
        {"..\\up.Dll", " base-path=\"sub\" has-tlb=\"0\"", "..\\up"},  // above the base path
        {"named.dll", " alias=\"Named\" has-tlb=\"0\"", "Named"},
        {"plain.dll.txt", "", "plain.dll.txt"},
    };
    std::string files;
    for (const Case& c : cases) {
        std::string attrs = c.attrs;
        app.Put(attrs.find("sub") != std::string::npos ? "sub\\" + std::string(c.file) : c.file);
        files += "<file" + attrs + ">" + c.file + "</file>";
    }
    // A file on another drive keeps its full path as alias (the test executable's folder).
    const std::string farFile = testsupport::ExeDir() + "test_lintra_registry.exe";
    files += "<file has-tlb=\"0\">" + farFile + "</file>";

    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(), app.Registry(Reg(files)).Get()));
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.alias);
    expected.push_back(farFile);
    EXPECT_EQ(expected, Aliases(f.Get()));
    EXPECT_EQ(app.File("lib\\Some.DLL"), AliasPath(f.Get(), "LIB\\some"));  // aliases ignore letter case
    EXPECT_EQ(app.File("up.Dll"), AliasPath(f.Get(), "..\\up"));
}

TEST(Registry, DuplicatePathsAndAliases) {
    struct Case {
        std::string files;
        std::string error;
        int count;
        std::string lastAlias;
    } cases[] = {
        {"<file>a.xml</file><file>a.xml</file>",
         "TLintraFactory.Init: File name '%sa.xml' is duplicate in Lintra registry", 1, "a.xml"},
        // Paths differing only in letter case pass the name check; the second record wins.
        {"<file alias=\"one\">a.xml</file><file alias=\"two\">A.XML</file>", "", 1, "two"},
        {"<file>a.xml</file><file>A.XML</file>",
         "TLintraFactory.Init: File alias 'A.XML' has duplicate in Lintra registry", 1, "a.xml"},
        {Cp1251(u8"<file alias=\"Имя\">a.xml</file><file alias=\"ИМЯ\">b.xml</file>"),
         Cp1251(u8"TLintraFactory.Init: File alias 'ИМЯ' has duplicate in Lintra registry"), 1, Cp1251(u8"Имя")},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("a.xml");
        app.Put("b.xml");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        std::string expected =
            c.error.find("%s") != std::string::npos ? Format(c.error.c_str(), app.Path().c_str()) : c.error;
        EXPECT_EQ(expected, Init(f.Get(), app.Registry(Reg(c.files)).Get())) << c.files;
        ASSERT_EQ(c.count, FileCount(f.Get())) << c.files;
        EXPECT_EQ(c.lastAlias, FileAt(f.Get(), 0).Alias) << c.files;
    }
}

TEST(Registry, ClassesAreRegisteredForDllsUnlessHasTlbSaysOtherwise) {
    // The files are no type libraries: a registration attempt fails naming the file.
    struct Case {
        const char* file;
        const char* attrs;
        bool registers;
    } cases[] = {
        {"a.dll", "", true},
        {"b.DLL", "", true},
        {"c.xml", "", false},
        {"d.dll", " has-tlb=\"0\"", false},
        {"e.xml", " has-tlb=\"yes\"", true},
        {"f.dll", " has-tlb=\"no\"", false},
    };
    for (const Case& c : cases) {
        TApp app;
        std::string path = app.Put(c.file, "not a type library");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        std::string error =
            Init(f.Get(), app.Registry(Reg(std::string("<file") + c.attrs + ">" + c.file + "</file>")).Get());
        if (c.registers) {
            EXPECT_EQ(0u, error.find("TLintraFactory.InitDllFile: ")) << c.file << ": " << error;
            EXPECT_NE(std::string::npos, error.find(path)) << error;
            EXPECT_EQ(0, FileCount(f.Get()));
        } else {
            EXPECT_EQ("", error) << c.file;
            EXPECT_EQ(1, FileCount(f.Get()));
        }
    }
}

TEST(Registry, UnpackedVersionIsWrittenBackThroughItsIniVariable) {
    const std::string loader = "<file ver=\"7.1.0.12\" no-check-dist=\"1\">loader.ini</file>";
    struct Case {
        const char* attr;
        std::string error;
        std::string iniAfter;
    } cases[] = {
        {" unpacked-version=\"${state.ini:Install\\Unpacked}\"", "", "7.1.0.12"},
        {" unpacked-version=\"5.5.5.5\"", "", "0.0.0.1"},  // plain text: left as it is
        {" unpacked-version=\"\"", Cp1251(u8"Значение \"@unpacked-version\" не определено в следующем контексте:"),
         "0.0.0.1"},
        {"", "", "0.0.0.1"},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("loader.ini", "[Version]\r\n");
        std::string ini = app.Put("state.ini", "[Install]\r\nUnpacked=0.0.0.1\r\n");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        std::string error = Init(f.Get(), app.Registry(Reg(loader, c.attr)).Get());
        if (c.error.empty())
            EXPECT_EQ("", error) << c.attr;
        else
            EXPECT_EQ(0u, error.find(c.error)) << c.attr << ": " << error;
        // The loop has run in every case; the write-back is the last step.
        EXPECT_EQ(1, FileCount(f.Get())) << c.attr;
        char buf[64] = {};
        GetPrivateProfileStringA("Install", "Unpacked", "", buf, sizeof buf, ini.c_str());
        EXPECT_EQ(c.iniAfter, buf) << c.attr;
    }
}

TEST(Registry, FailuresNameTheirCauseAndKeepTheFilesBefore) {
    struct Case {
        std::string content;
        std::string error;
        int files;
    } cases[] = {
        {"<shared-path>.</shared-path>", "TLintraFactory.Init: Cannot find node list 'file' in Lintra registry", 0},
        {"<file>a.xml</file><file>missing.xml</file><file>b.xml</file>",
         "TLintraFactory.Init: Cannot found file %smissing.xml, specified in Lintra registry", 1},
        {"<file>a.xml</file><file base-path=\"nodir\">b.xml</file>", "ExpandFileNameEx: directory %snodir\\ not exists",
         1},
        {"<file cache-xml=\"maybe\">a.xml</file>",
         "\"maybe\" is invalid boolean node value, valid is [\"1\", \"y\", \"yes\", \"true\"], "
         "[\"\", \"0\", \"n\", \"no\", \"false\"], xml:\r\n<file cache-xml=\"maybe\">a.xml</file>",
         0},
        {"<shared-path timeout=\"abc\">.</shared-path><file>a.xml</file>", "'abc' is not a valid time", 0},
        {"<show-splash>often</show-splash><file>a.xml</file>",
         "\"often\" is invalid boolean node value, valid is [\"1\", \"y\", \"yes\", \"true\"], "
         "[\"\", \"0\", \"n\", \"no\", \"false\"], xml:\r\n",
         0},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("a.xml");
        app.Put("b.xml");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        std::string error = Init(f.Get(), app.Registry(Reg(c.content)).Get());
        std::string expected =
            c.error.find("%s") != std::string::npos ? Format(c.error.c_str(), app.Path().c_str()) : c.error;
        EXPECT_EQ(0u, error.find(expected)) << c.content << "\n" << error;
        EXPECT_EQ(c.files, FileCount(f.Get())) << c.content;
    }
}

TEST(Registry, RegistryWithoutFilesTouchesOnlyTheRegistryNode) {
    TApp app;
    app.Put("a.xml");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(), app.Registry(Reg("<file alias=\"A\">a.xml</file>")).Get()));
    TXMLNode second = app.Registry(Reg("<branch-name>b</branch-name>"), "second.xml");
    EXPECT_EQ("TLintraFactory.Init: Cannot find node list 'file' in Lintra registry", Init(f.Get(), second.Get()));
    ComRef<IUnknown> node;
    OleCheck(f->GetRegistryNode(node.Put()));
    EXPECT_EQ(second.Query<IUnknown>().Get(), node.Get());
    EXPECT_EQ(app.File("a.xml"), AliasPath(f.Get(), "A"));
    EXPECT_EQ(1, FileCount(f.Get()));
}

TEST(Registry, SecondInitialisationRebuildsAliasesAndKeepsRecordsAndNames) {
    TApp app;
    app.Put("a.xml");
    app.Put("b.xml");
    app.Put("c.xml");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ(
        "", Init(f.Get(), app.Registry(Reg("<file alias=\"one\">a.xml</file><file alias=\"two\">b.xml</file>")).Get()));
    testsupport::CountedUnknown kept;
    unsigned char isNew = 0;
    OleCheck(f->SaveNamedIntf(BStr(L"kept").Get(), &kept, &isNew));

    ASSERT_EQ("",
              Init(f.Get(),
                   app.Registry(Reg("<file alias=\"deux\" ver=\"\">b.xml</file><file>c.xml</file>"), "2.xml").Get()));
    EXPECT_EQ("<not found>", AliasPath(f.Get(), "one"));
    EXPECT_EQ("<not found>", AliasPath(f.Get(), "two"));
    EXPECT_EQ(app.File("b.xml"), AliasPath(f.Get(), "deux"));
    // a.xml is no longer listed and stays; b.xml's record is replaced in its place.
    EXPECT_EQ((std::vector<std::string>{"one", "deux", "c.xml"}), Aliases(f.Get()));
    ComRef<IUnknown> back;
    unsigned char found = 0;
    OleCheck(f->LoadNamedIntf(BStr(L"kept").Get(), back.Put(), &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ(static_cast<IUnknown*>(&kept), back.Get());
}

TEST(Registry, CacheXmlFileIsKeptAsItsDocumentElementUnderItsAlias) {
    TApp app;
    app.Put("data\\cfg.xml", "<config><item/></config>");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(), app.Registry(Reg("<file cache-xml=\"1\" alias=\"Cfg\">data\\cfg.xml</file>")).Get()));
    ComRef<IUnknown> named;
    unsigned char found = 0;
    OleCheck(f->LoadNamedIntf(BStr(L"CFG").Get(), named.Put(), &found));
    ASSERT_EQ(1, found);
    ComRef<IXMLDOMElement> element = named.Query<IXMLDOMElement>();
    ASSERT_TRUE(element);
    BStr name;
    OleCheck(element->get_nodeName(name.Put()));
    EXPECT_EQ("config", BstrToAnsi(name.Get()));
    TLintraFileRecord rec = FileAt(f.Get(), 0);
    EXPECT_TRUE(rec.CacheXml);
    EXPECT_EQ("no version info", rec.Version);

    // A cached file that does not parse ends initialisation with its parse report.
    app.Put("bad.xml", "<open>");
    std::string error = Init(f.Get(), app.Registry(Reg("<file cache-xml=\"1\">bad.xml</file>"), "2.xml").Get());
    EXPECT_NE(std::string::npos, error.find("errorCode: ")) << error;
    EXPECT_NE(std::string::npos, error.find("reason: ")) << error;
    EXPECT_EQ(1, FileCount(f.Get()));
}

TEST(Registry, FileVersionsByPathThenAlias) {
    TApp app;
    app.Put("loader.ini");
    app.Put("a.xml");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(), app.Registry(Reg("<file ver=\"7.1.0.12\" no-check-dist=\"1\">loader.ini</file>"
                                                 "<file alias=\"Data\">a.xml</file>"))
                                    .Get()));
    struct Case {
        std::string name;
        bool found;
        std::string version;
        std::string fileSpec;
    } cases[] = {
        {app.File("LOADER.INI"), true, "7.1.0.12", app.File("loader.ini")},
        {"loader.ini", true, "7.1.0.12", app.File("loader.ini")},  // its derived alias
        {"data", true, "no version info", app.File("a.xml")},
        {app.File("b.xml"), false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        TLintraFileInfo info = {};
        unsigned char found = 7;
        OleCheck(f->GetFileVersion(c.name.c_str(), &info, &found));
        TLintraFileRecord rec = TakeFileInfo(info);
        EXPECT_EQ(c.found ? 1 : 0, found) << c.name;
        EXPECT_EQ(c.version, rec.Version) << c.name;
        EXPECT_EQ(c.fileSpec, rec.FileSpec) << c.name;
    }
}

TEST(Registry, RegistryContentThroughAMount) {
    TApp app;
    app.Put("a.xml");
    app.Put("files.xml", "<files><file alias=\"Mounted\">a.xml</file></files>");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(), app.Registry(Reg("<mount src=\"files.xml\"/>")).Get()));
    EXPECT_EQ(app.File("a.xml"), AliasPath(f.Get(), "mounted"));
}

TEST(Registry, IntegerFormsOfTheFileCrc) {
    // "<config/>": CRC-32 0xF1D11011 (zlib's crc32), 9 bytes. The versions agree, so a
    // cached file is checked only when its figures do not match.
    struct Case {
        const char* crc;
        const char* size;
        std::string error;
    } cases[] = {
        {"$F1D11011", "9", ""},
        {"0xf1d11011", "$9", ""},
        {"XF1D11011", "x9", ""},
        {"-237957103", "9", ""},  // the two's-complement value in decimal
        {"4057010193", "9", "'4057010193' is not a valid integer value"},
        {"$F1D11011", "9.0", "'9.0' is not a valid integer value"},
        {"$1F1D11011", "9", "'$1F1D11011' is not a valid integer value"},
        // A figure that does not match sends the file to the check, which needs the
        // packer library registered before it.
        {"$F1D11012", "9", "TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = "},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("loader.ini");
        app.Put("cfg.xml", "<config/>");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        std::string files =
            "<file ver=\"1.0.0.0\" no-check-dist=\"1\">loader.ini</file>"
            "<file ver=\"2.0.0.0\" cache-xml=\"1\" file-crc=\"" +
            std::string(c.crc) + "\" file-size=\"" + c.size + "\">cfg.xml</file>";
        std::string error = Init(f.Get(), app.Registry(Reg(files, " unpacked-version=\"1.0.0.0\"")).Get());
        if (c.error.empty())
            EXPECT_EQ("", error) << c.crc;
        else
            EXPECT_EQ(0u, error.find(c.error)) << c.crc << ": " << error;
    }
}

TEST(Registry, OfTwoBadValuesTheOneAskedForFirstWins) {
    // The versions agree (no check unless a file is missing) and the packer library is not
    // registered, so a file that goes to the check fails there. "${x" (no closing brace)
    // fails when it is expanded; "maybe" and "often" are no Booleans.
    const std::string notBool = "\" is invalid boolean node value";
    const std::string toCheck = "TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = ";
    const std::string badVar = "Assertion failure (UVars.cpp";
    struct Case {
        const char* files;
        std::string error;
    } cases[] = {
        // Existence comes before "@cache-xml", and an unasked text is never expanded.
        {"<file cache-xml=\"maybe\">gone.xml</file>", "TLintraFactory.Init: Cannot found file %sgone.xml"},
        {"<file cache-xml=\"${x\">gone.xml</file>", "TLintraFactory.Init: Cannot found file %sgone.xml"},
        // "@has-tlb" before "@cache-xml".
        {"<file cache-xml=\"maybe\" has-tlb=\"often\">a.xml</file>", "\"often" + notBool},
        // "@no-check-dist" before "@has-tlb", and only for a file with a version.
        {"<file ver=\"2.0.0.0\" no-check-dist=\"often\" has-tlb=\"maybe\">a.xml</file>", "\"often" + notBool},
        {"<file no-check-dist=\"often\" has-tlb=\"maybe\">a.xml</file>", "\"maybe" + notBool},
        // "@file-crc" is converted before "@file-size", and the size only when the CRC matches.
        {"<file ver=\"2.0.0.0\" cache-xml=\"1\" file-crc=\"abc\" file-size=\"def\">a.xml</file>",
         "'abc' is not a valid integer value"},
        {"<file ver=\"2.0.0.0\" cache-xml=\"1\" file-crc=\"$1\" file-size=\"def\">a.xml</file>", toCheck},
        // A missing file goes to the check without asking "@cache-xml"; "@reanimate-from-dist"
        // is read before the check starts.
        {"<file ver=\"2.0.0.0\" cache-xml=\"maybe\">gone.xml</file>", toCheck},
        {"<file ver=\"2.0.0.0\" reanimate-from-dist=\"often\">gone.xml</file>", "\"often" + notBool},
        // "@alias" comes before existence, the path's uniqueness before "@alias", the
        // alias's before "@ver".
        {"<file alias=\"${x\" cache-xml=\"maybe\">gone.xml</file>", badVar},
        {"<file>a.xml</file><file alias=\"${x\">a.xml</file>",
         "TLintraFactory.Init: File name '%sa.xml' is duplicate in Lintra registry"},
        {"<file alias=\"A\">a.xml</file><file alias=\"A\" ver=\"${x\">b.xml</file>",
         "TLintraFactory.Init: File alias 'A' has duplicate in Lintra registry"},
        // A loader.ini entry gives its "@ver" to the loader version before its path's uniqueness.
        {"<file ver=\"${x\">loader.ini</file>", badVar},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("loader.ini");
        app.Put("a.xml", "<a/>");
        app.Put("b.xml", "<b/>");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        const std::string files = "<file ver=\"1.0.0.0\" no-check-dist=\"1\">loader.ini</file>" + std::string(c.files);
        std::string error = Init(f.Get(), app.Registry(Reg(files, " unpacked-version=\"1.0.0.0\"")).Get());
        std::string expected =
            c.error.find("%s") != std::string::npos ? Format(c.error.c_str(), app.Path().c_str()) : c.error;
        EXPECT_EQ(0u, error.find(expected)) << c.files << "\n" << error;
    }
}

TEST(Registry, FileRecordTakesItsAttributesAsTheirQueriesWould) {
    // One row per rule of the values: trimmed, ini variables expanded against the
    // element's base path, a blank value is absent, a prefixed name is another attribute.
    // No file is checked ("@no-check-dist").
    struct Case {
        const char* file;
        const char* version;
        const char* alias;
    } cases[] = {
        {"<file no-check-dist=\" 1\" ver=\"  3.0.0.1 \" alias=\" A \">a.xml</file>", "3.0.0.1", "A"},
        {"<file no-check-dist=\"1\" ver=\" ${v.ini:V\\Ver} \">a.xml</file>", "4.0.0.2", "a.xml"},
        {"<file no-check-dist=\"1\" base-path=\"sub\" ver=\"${v.ini:V\\Ver}\">a.xml</file>", "5.0.0.3", "a.xml"},
        {"<file ver=\"   \" alias=\"\">a.xml</file>", "no version info", "a.xml"},
        {"<file xmlns:x=\"urn:x\" x:ver=\"6.0.0.4\" x:alias=\"X\">a.xml</file>", "no version info", "a.xml"},
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("a.xml");
        app.Put("sub\\a.xml");
        app.Put("v.ini", "[V]\r\nVer=4.0.0.2\r\n");
        app.Put("sub\\v.ini", "[V]\r\nVer=5.0.0.3\r\n");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        ASSERT_EQ("", Init(f.Get(), app.Registry(Reg(c.file)).Get())) << c.file;
        const TLintraFileRecord rec = FileAt(f.Get(), 0);
        EXPECT_EQ(c.version, rec.Version) << c.file;
        EXPECT_EQ(c.alias, rec.Alias) << c.file;
    }
}

TEST(Registry, VersionIsFourNumbersSeparatedByDotsOrNothing) {
    struct Case {
        const char* ver;
        const char* recorded;
        const char* expanded = nullptr;
    } cases[] = {
        {"5.1.2.3", "5.1.2.3"},
        {"05.001.0.0007", "05.001.0.0007"},  // leading zeros kept as written: names are built from it
        {"2147483640.0.0.0", "2147483640.0.0.0"},
        {"", "no version info"},                  // no version: no check, as always
        {"1.0.0.1\\..\\..\\x.1.0.0.1", nullptr},  // would name a distributive outside ".dist"
        {"1.0.0.1/../x", nullptr},
        {"..\\1.0.0.1", nullptr},
        {"1.0.0", nullptr},
        {"1.0.0.1.2", nullptr},
        {"1.0.0.", nullptr},
        {"1..0.0", nullptr},
        {"1,0,0,1", nullptr},
        {"1.0.0.1a", nullptr},
        {"-1.0.0.1", nullptr},
        {"2147483647.0.0.0", nullptr},  // a part the version parser refuses
        {"v1.0.0.1", nullptr},
        {"${v.ini:V\\Ver}", nullptr, "1.0.0.1\\..\\x.1.0.0.1"},  // a version from a variable, checked expanded
    };
    for (const Case& c : cases) {
        TApp app;
        app.Put("a.xml");
        app.Put("v.ini", "[V]\r\nVer=1.0.0.1\\..\\x.1.0.0.1\r\n");
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        const std::string error =
            Init(f.Get(),
                 app.Registry(Reg(std::string("<file no-check-dist=\"1\" ver=\"") + c.ver + "\">a.xml</file>")).Get());
        if (c.recorded) {
            EXPECT_EQ("", error) << c.ver;
            TLintraFileInfo info = {};
            unsigned char found = 0;
            OleCheck(f->GetFileVersion("a.xml", &info, &found));
            EXPECT_EQ(c.recorded, TakeFileInfo(info).Version) << c.ver;
        } else {
            EXPECT_EQ(Format("TLintraFactory.Init: File %s has version '%s' in Lintra registry, which is not four "
                             "numbers separated by dots",
                             app.File("a.xml").c_str(), c.expanded ? c.expanded : c.ver),
                      error);
            EXPECT_EQ(0, FileCount(f.Get())) << c.ver;
        }
    }
}
