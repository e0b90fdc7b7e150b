// An application folder for start-ups through InitFromXML, each in a process of its own:
// a copy of the test program (whose child branch initialises a factory from registry.xml
// beside it) with loader.exe carrying the test's public key, PackerLib.dll, the registry
// document and the component files; distributives in the ".dist" folder beside it.
#pragma once

#include "DistFixture.h"
#include "LintraLib_TLB_PREPARED.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UConsoleUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "ULintra.h"

#include <gtest/gtest.h>

#include <string>

namespace integrityapp {

using distfixture::Content;
using distfixture::MakeDistBytes;
using distfixture::TDistSpec;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

inline IPacker* Packer() { return distfixture::Packer(testsupport::BuiltFile(PACKER_DLL).c_str()); }

constexpr char kAnswerVar[] = "ORVEL_INTEGRITY_CHILD_ANSWER";

// ---- the child: initialise a factory from registry.xml beside the program.
inline void ChildInit(const std::string& answer) {
    std::string result;
    std::string key;
    try {
        TXMLDocument doc = LoadDOMDocumentFromFile(GetExeFolder() + "registry.xml");
        TXMLNode registry = GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
        ComRef<ILintraFactory> factory = TLintraFactory::Create();
        ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
        HRESULT hr = definable->InitFromXML(registry.Get());
        if (FAILED(hr)) result = testsupport::Raised([&] { OleCheck(hr); });
        if (result.empty() && HasCmdLineSwitch("-public-key")) {
            TMemoryStream out;
            result = testsupport::Raised([&] { OleCheck(factory->GetPublicKey(&out)); });
            if (result == "<nothing raised>") result = "key:" + out.Bytes();
        }
    } catch (const std::exception& e) {
        result = std::string("<child> ") + e.what();
    }
    WriteFile(answer, result);
}

// ---- the parent's application folder.
class TIntegrityApp {
public:
    // The folder under the temporary folder, or under parent (with trailing "\").
    explicit TIntegrityApp(const std::string& parent = std::string()) : T("orvint", parent) {
        CheckDirAccess(Bin());
        const std::string self = GetAppFileName();
        EXPECT_TRUE(CopyFileA(self.c_str(), (Bin() + "app.exe").c_str(), FALSE));
        EXPECT_TRUE(CopyFileA(testsupport::BuiltFile(PACKER_DLL).c_str(), (Bin() + "PackerLib.dll").c_str(), FALSE));
        EXPECT_TRUE(CopyFileA(testsupport::BuiltFile(LOADER_EXE).c_str(), (Bin() + "loader.exe").c_str(), FALSE));
        Key = distfixture::PublicKeyRecord();
        EXPECT_TRUE(distfixture::EmbedPublicKey(Bin() + "loader.exe", Key));
        WriteFile(Bin() + "loader.ini", "[loader]\r\n");
    }
    std::string Bin() const { return T.File("App\\bin\\"); }
    std::string Dist(const std::string& name, const std::string& version) const {
        return T.File("App\\.dist\\") + name + "." + version + ".dist";
    }
    // A component file and its distributive (the same content).
    void Component(const std::string& name, const std::string& content, const std::string& version = "5.1.2.3") {
        CheckDirAccess(ExtractFilePath(Bin() + name));
        WriteFile(Bin() + name, content);
        CheckDirAccess(ExtractFilePath(Dist(name, version)));
        TDistSpec spec;
        spec.Content = content;
        TVersionParts parts;
        StrToVersion(version.c_str(), parts);
        for (int i = 0; i < 4; ++i) spec.Version[i] = parts[i];
        WriteFile(Dist(name, version), MakeDistBytes(Packer(), spec));
    }
    void Registry(const std::string& attrs, const std::string& files) {
        WriteFile(Bin() + "registry.xml",
                  "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<application><registry id=\"LintraRegistry\" " +
                      attrs + ">" + files + "</registry></application>");
    }
    // The ".dist\" folder of a shared folder from which the files before a component (the
    // packer library's distributive, unversioned, and loader.ini's) copy well.
    std::string SharedDistWithTheFilesBefore(const std::string& shared) const {
        const std::string dist = shared + "\\.dist\\";
        CheckDirAccess(dist);
        WriteFile(dist + "PackerLib.dll..dist", "any bytes: no version, nothing to verify");
        TDistSpec loader;
        loader.Content = "[loader]\r\n";
        const int32_t version[4] = {7, 0, 0, 0};
        std::copy(version, version + 4, loader.Version);
        WriteFile(dist + "loader.ini.7.0.0.0.dist", MakeDistBytes(Packer(), loader));
        return dist;
    }
    // Runs the child with the switches; its answer.
    std::string Start(const std::string& switches = "") {
        const std::string answer = T.File("answer.txt");
        DeleteFileA(answer.c_str());
        SetEnvironmentVariableA(kAnswerVar, answer.c_str());
        const std::string test = CurrentTest();
        bool started = false;
        {
            // What the start-up writes on standard output (beside the test program's own).
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            TFileHandle output(CreateFileA(T.File("output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            started = distfixture::RunAndWait(
                "\"" + Bin() + "app.exe\" --gtest_also_run_disabled_tests --gtest_filter=" + test + " " + switches,
                Bin(), output.Get());
        }
        SetEnvironmentVariableA(kAnswerVar, nullptr);
        if (!started) return "<not started>";
        return FileOrDirExists(answer) ? ReadFile(answer) : "<no answer>";
    }
    // "Suite.Test" of the running test: the child runs that test's child branch.
    static std::string CurrentTest() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "." + info->name();
    }
    // The standard output of the last start-up.
    std::string Output() const { return ReadFile(T.File("output.txt")); }
    std::string Log() const {
        const std::string log = Bin() + "app.lintra.log";
        return FileOrDirExists(log) ? ReadFile(log) : "";
    }

    TempDir T;
    std::string Key;
};

constexpr char kPacker[] = "<file>PackerLib.dll</file><file ver=\"7.0.0.0\" no-check-dist=\"true\">loader.ini</file>";

inline bool ChildMode() {
    char answer[MAX_PATH];
    if (!GetEnvironmentVariableA(kAnswerVar, answer, MAX_PATH)) return false;
    ChildInit(answer);
    return true;
}

}  // namespace integrityapp
