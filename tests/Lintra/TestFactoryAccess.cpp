#include "LintraLib_TLB_PREPARED.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UGlobalMem.h"
#include "UHandle.h"
#include "ULintraLog.h"

#include <gtest/gtest.h>

namespace {

const char kRegistry[] =
    "<root><lintra id=\"LintraRegistry\"><user-login>u1</user-login>"
    "<file>test_lintra_access.exe</file></lintra></root>";

std::string Entry() {
    std::string v;
    static_cast<void>(LoadStrFromGlobalMem("LintraFactory", v));  // none reads as ""
    return v;
}

// Takes a plain function pointer, so only lambdas without captures fit. The closing text makes a
// missing exception show up as a mismatch in the caller's comparison.
std::string RaisedBy(void (*f)()) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing raised>";
}

// What a failed call raised, when it also left the same line as the one line of a fresh
// error log: a first initialisation that fails says why there, whatever step failed.
std::string RaisedAndLogged(void (*f)()) {
    const std::string log = LintraErrorLogFileName();
    testsupport::WriteFile(log, "an earlier failure\r\n");
    const std::string raised = RaisedBy(f);
    EXPECT_EQ("TLintraFactory.Init: " + raised + "\r\n", testsupport::ReadFile(log));
    return raised;
}

using ProbeFn = HRESULT (*)(const char*, IUnknown**);

// The library is never unloaded, which keeps the returned pointer, and the code of a factory
// created there, valid until the process ends.
ProbeFn LoadProbe() {
    HMODULE m = LoadLibraryA((testsupport::ExeDir() + "lintra_probe.dll").c_str());
    EXPECT_NE(nullptr, m);
    return m ? reinterpret_cast<ProbeFn>(reinterpret_cast<void*>(GetProcAddress(m, "ProbeLintraFactory"))) : nullptr;
}

// COM promises one pointer per object only for IID_IUnknown; pointers to other interfaces of the
// same object may differ, so comparisons go through this. p must not be null.
ComRef<IUnknown> Identity(IUnknown* p) {
    ComRef<IUnknown> r;
    p->QueryInterface(IID_IUnknown, r.PutVoid());
    return r;
}

DWORD WINAPI RequestFactory(void*) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LintraFactory();
    return 0;  // not reached: the request ends the thread
}

}  // namespace

TEST(FactoryAccess, PublishesItsInterfaceAsDecimalText) {
    ASSERT_FALSE(IsLintraFactoryLoaded());
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    ASSERT_TRUE(f);
    EXPECT_EQ(IntfToStr(f.Get()), Entry());
    EXPECT_TRUE(IsLintraFactoryLoaded());
    char buf[64];
    std::string name = Format("LintraFactory_%X", static_cast<unsigned>(GetCurrentProcessId()));
    // A nonzero result shows only that the variable exists; its value is not compared.
    EXPECT_GT(GetEnvironmentVariableA(name.c_str(), buf, sizeof buf), 0u);
    // Later requests find the same factory.
    EXPECT_EQ(f.Get(), LintraFactory().Get());
    EXPECT_EQ("u1", GetNodeValueDef(GetLintraRegistryRoot().Get(), "//user-login", ""));
}

TEST(FactoryAccess, SecondModuleFindsTheFactoryOfTheExecutable) {
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    ProbeFn probe = LoadProbe();
    ASSERT_NE(nullptr, probe);
    ComRef<IUnknown> theirs;
    // The null text reaches LintraFactory as "", so the library can succeed only by finding the
    // published factory.
    ASSERT_EQ(S_OK, probe(nullptr, theirs.Put()));
    EXPECT_EQ(Identity(f.Get()).Get(), theirs.Get());
}

TEST(FactoryAccess, ExecutableFindsTheFactoryALibraryCreated) {
    ProbeFn probe = LoadProbe();
    ASSERT_NE(nullptr, probe);
    ComRef<IUnknown> theirs;
    ASSERT_EQ(S_OK, probe(kRegistry, theirs.Put()));
    ComRef<ILintraFactory> mine = LintraFactory();
    EXPECT_EQ(theirs.Get(), Identity(mine.Get()).Get());
}

TEST(FactoryAccess, ReinitializingInRunModeIsRefused) {
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    DeleteFileA(LintraErrorLogFileName().c_str());
    std::string before = Entry();
    try {
        LintraFactory("<x/>");
        FAIL();
    } catch (const ELintraError& e) {
        EXPECT_EQ("LintraFactory(): Attempt to reinitialize in RUN_MODE XMLStr = <x/>", e.Message());
    }
    EXPECT_EQ(before, Entry());
    // The factory that stands was not initialised again, so no initialisation failed.
    EXPECT_FALSE(FileExistsA(LintraErrorLogFileName()));
}

TEST(FactoryAccess, MissingBootstrapNamesTheFileAndPublishesNothing) {
    std::string xml = GetLintraXmlFileName();
    EXPECT_EQ(ChangeFileExt(GetAppFileName(), ".xml"), xml);
    ASSERT_FALSE(FileExistsA(xml));
    EXPECT_EQ(
        "LintraFactory(): Must have first initialization xml, XMLStr is empty, xml file " + xml + " also not found",
        RaisedAndLogged([] { LintraFactory(); }));
    EXPECT_FALSE(IsLintraFactoryLoaded());
    // A later request with the text succeeds.
    EXPECT_TRUE(LintraFactory(kRegistry));
}

TEST(FactoryAccess, BootstrapWithoutRegistryElementPublishesNothing) {
    EXPECT_EQ("LintraFactory(): Cannot found xpath //*[@id=\"LintraRegistry\"] in xml document of Lintra registry",
              RaisedAndLogged([] { LintraFactory("<root><lintra id=\"Other\"/></root>"); }));
    EXPECT_FALSE(IsLintraFactoryLoaded());
}

TEST(FactoryAccess, MalformedBootstrapGivesTheParseReport) {
    std::string m = RaisedAndLogged([] { LintraFactory("<root><unclosed></root>"); });
    EXPECT_EQ(0u, m.find("errorCode: -")) << m;
    EXPECT_NE(std::string::npos, m.find("\r\nfilepos: ")) << m;
    EXPECT_FALSE(IsLintraFactoryLoaded());
}

TEST(FactoryAccess, BogusEntryValuesRaiseWithoutCrash) {
    // A stale address: a fake interface in memory that is then given back.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(nullptr, page);
    void** obj = static_cast<void**>(page);
    // The first word points into the same page, as an object's method table pointer would.
    obj[0] = &obj[1];
    // Signed 32-bit decimal: an address of 0x80000000 is written as -2147483648.
    std::string stale = Format("%d", static_cast<int>(reinterpret_cast<INT_PTR>(page)));
    VirtualFree(page, 0, MEM_RELEASE);

    for (const std::string& value : {std::string("12345"), stale, std::string("0")}) {
        SaveStrToGlobalMem("LintraFactory", value);
        std::string m = RaisedBy([] { LintraFactory(); });
        EXPECT_EQ("Pointer on IUnknown in string " + value + " is invalid", m);
    }
    SaveStrToGlobalMem("LintraFactory", "not a number");
    EXPECT_NE(std::string::npos, RaisedBy([] { LintraFactory(); }).find("not a number"));
}

TEST(FactoryAccess, RequestAfterReleaseEndsTheCallingThread) {
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    // The test's own reference must go first, or it would keep the factory alive past the release.
    f.Reset();
    EXPECT_TRUE(FreeLintraFactory());
    EXPECT_EQ("LintraFactoryFreed", Entry());
    // Release leaves a marker in the entry instead of removing it, so the factory still counts as
    // loaded.
    EXPECT_TRUE(IsLintraFactoryLoaded());
    // Runs on a separate thread because the request ends its caller; exit code 1 differs from the
    // 0 of a normal return.
    EXPECT_EQ(1u, testsupport::ExitCodeOfThread(&RequestFactory, nullptr));
}

TEST(FactoryAccess, HelpersWithoutRegisteredFiles) {
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    EXPECT_EQ("?.?.?.?", GetLintraFileVersion("C:\\nowhere\\x.dll"));
    EXPECT_EQ("?.?.?.?", GetLoaderVersion());
    std::string spec;
    EXPECT_FALSE(FindFileSpecByAlias("nothing", spec));
    try {
        FileSpecByAlias("nothing");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("По алиасу \"nothing\" не найдено записей в Lintra-реестре", e.Message());
        // Pins the message to windows-1251 bytes; the comparison above would also pass if both
        // sources were saved in another encoding.
        EXPECT_EQ("CF EE 20 E0 EB E8 E0 F1 F3", testsupport::Hex(e.Message().substr(0, 9)));
    }
    try {
        SaveLintraFactory(nullptr);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ("Assertion failure (LintraLib_TLB_PREPARED.cpp, line 1191)", e.Message());
    }
}

TEST(AppPathsInALibrary, ModuleIsTheLibraryFolderIsTheExecutables) {
    // The library lives in another folder than the executable.
    testsupport::TempDir dir;
    std::string copy = dir.File("probe copy.dll");
    ASSERT_TRUE(CopyFileA((testsupport::ExeDir() + "lintra_probe.dll").c_str(), copy.c_str(), FALSE));
    TModuleHandle m(LoadLibraryA(copy.c_str()));
    ASSERT_TRUE(m);
    auto probe =
        reinterpret_cast<void (*)(char*, char*, int)>(reinterpret_cast<void*>(GetProcAddress(m.Get(), "ProbePaths")));
    ASSERT_NE(nullptr, probe);
    char module[MAX_PATH], folder[MAX_PATH];
    probe(module, folder, MAX_PATH);
    EXPECT_TRUE(SameTextAscii(copy, module)) << module;
    EXPECT_EQ(testsupport::ExeDir(), folder);
}
