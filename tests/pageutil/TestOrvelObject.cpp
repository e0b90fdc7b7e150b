#include "LintraLib_TLB_PREPARED.h"
#include "ServerModule.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ErrorInfo;

// Takes a pointer to member so that one helper serves every getter with a single BSTR result. A
// wrong HRESULT is recorded but does not stop the test, and the text is still converted and
// returned for the caller's own comparison.
std::string Call(IOrvel* o, HRESULT (STDMETHODCALLTYPE IOrvel::*m)(BSTR*), HRESULT expect = S_OK) {
    BStr v;
    EXPECT_EQ(expect, (o->*m)(v.Put()));
    return BstrToAnsi(v.Get());
}

// Each value exercises one clean-up rule: a branch of blanks only must read as empty, and a padded
// login must lose its blanks. The carriage return is written as a character reference because an
// XML parser would turn a raw CR LF into a single LF.
const char kRegistry[] =
    "<app><reg id=\"LintraRegistry\">"
    "<branch-name>   </branch-name>"
    "<user-login>  petrov  </user-login>"
    "<user-name>Пётр</user-name>"
    "<files-info><result-cache><as-text>a&#13;\nb\nc\n</as-text></result-cache></files-info>"
    "<file>test_pageutil.exe</file>"
    "</reg></app>";

}  // namespace

TEST(OrvelObject, FileExists) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("one.txt"), "1");
    CreateDirectoryA(dir.File("sub").c_str(), nullptr);
    struct Case {
        std::string name;
        unsigned char expect;
    } cases[] = {
        {dir.File("one.txt"), 1},
        {dir.File("ONE.TXT"), 1},
        {dir.File("two.txt"), 0},
        {dir.File("sub"), 0},
        {"", 0},
        {dir.File("*.txt"), 1},
        {dir.File("*.none"), 0},
        {dir.File("s?b"), 0},
        {std::string(5000, 'x'), 0},
    };
    for (const Case& c : cases) {
        unsigned char v = 7;
        BStr name(AnsiToWide(c.name));
        EXPECT_EQ(S_OK, o->FileExists(name.Get(), &v)) << c.name;
        EXPECT_EQ(c.expect, v) << c.name;
    }
    EXPECT_EQ(E_POINTER, o->FileExists(nullptr, nullptr));
}

// Names that are no file: characters the code page cannot hold (they would come back as
// "?", a wildcard), an embedded NUL (the name would end there) and device names.
TEST(OrvelObject, FileExistsAnswersNoForWhatIsNoFile) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("ab.txt"), "1");
    testsupport::WriteFile(dir.File(testsupport::Cp1251(u8"ёж.txt")), "1");
    const std::wstring folder = AnsiToWide(dir.Path());
    struct Case {
        std::wstring name;
        unsigned char expect;
    } cases[] = {
        {folder + L"ab.txt", 1},
        {folder + L"\u0451\u0436.txt", 1},  // Cyrillic survives the code page
        {folder + L"a\u4E00.txt", 0},       // would become "a?.txt"
        {folder + L"\u4E00\u4E00.txt", 0},  // would become "??.txt"
        {folder + L"a\u0101.txt", 0},       // a best-fit letter would make "aa.txt"
        {folder + std::wstring(L"ab.txt\0junk", 11), 0},
        {std::wstring(L"\0", 1), 0},
        {L"NUL", 0},
        {L"nul", 0},
        {L"CON", 0},
        {L"COM1", 0},
        {L"LPT1", 0},
        {L"AUX", 0},
        {L"PRN", 0},
        {L"CONIN$", 0},
        {L"CONOUT$", 0},
        {L"nul.txt", 0},
        {L"NUL ", 0},
        {folder + L"NUL", 0},
        {folder + L"con", 0},
        {folder + L"COM1", 0},
        {folder + L"CONIN$", 0},
        {L"\\\\.\\NUL", 0},
        {L"\\\\.\\C:", 0},
        {folder + L"a?.txt", 1},
        {folder + L"*.txt", 1},  // wildcards still answer for their first match
    };
    for (const Case& c : cases) {
        unsigned char v = 7;
        BStr name(c.name);
        EXPECT_EQ(S_OK, o->FileExists(name.Get(), &v)) << WideToAnsi(c.name);
        EXPECT_EQ(c.expect, v) << WideToAnsi(c.name);
    }
}

TEST(OrvelObject, FileExistsRaiseExceptionCarriesErrorInfo) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    // The trigger word is matched without regard to case, while the description below carries one
    // fixed spelling for both inputs.
    for (const wchar_t* word : {L"RaiseException", L"raiseexception"}) {
        unsigned char v = 0;
        BStr name(word);
        EXPECT_EQ(E_UNEXPECTED, o->FileExists(name.Get(), &v));
        ErrorInfo ei = ErrorInfo::Take();
        EXPECT_EQ("TOrvel.FileExists('RaiseException')", ei.Description);
        EXPECT_EQ("OrvelLib.Orvel", ei.Source);
        EXPECT_TRUE(IsEqualGUID(IID_IOrvel, ei.Iid));
    }
}

TEST(OrvelObject, SetHostInfoAssertions) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    // The two refusals have an order: null is caught first, then an object that lacks the needed
    // interface. The expected texts contain line numbers, so a change to the numbers reported by
    // UOrvel.cpp has to be matched here.
    EXPECT_EQ(E_UNEXPECTED, o->SetHostInfo(nullptr));
    EXPECT_EQ("Assertion failure (UOrvel.cpp, line 49)", ErrorInfo::Take().Description);
    testsupport::CountedUnknown nh;  // no IMainForm
    EXPECT_EQ(E_UNEXPECTED, o->SetHostInfo(&nh));
    EXPECT_EQ("Assertion failure (UOrvel.cpp, line 50)", ErrorInfo::Take().Description);
    // The object lives on the stack and is destroyed before o, so a reference kept after the
    // failed call would be left dangling.
    EXPECT_EQ(1, nh.refs);  // no reference kept
    // Without a host the host-window methods fail with their assertions.
    BStr t;
    EXPECT_EQ(E_UNEXPECTED, o->GetHostAppTitle(t.Put()));
    EXPECT_EQ("Assertion failure (UOrvel.cpp, line 79)", ErrorInfo::Take().Description);
    EXPECT_EQ(E_UNEXPECTED, o->CloseSlaveWindow(0));
    EXPECT_EQ("Assertion failure (UOrvel.cpp, line 151)", ErrorInfo::Take().Description);
}

TEST(OrvelObject, NullResultSlotsAreRefused) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    EXPECT_EQ(E_POINTER, o->GetUserLogin(nullptr));
    EXPECT_EQ(E_POINTER, o->GetDatabaseInfo(nullptr));
    // No host has been set, so E_POINTER here also shows that the null slot is refused before the
    // missing host is noticed.
    EXPECT_EQ(E_POINTER, o->GetSlaveWindow(0, nullptr));
}

// The factory created by this executable is the one the library finds and reads.
TEST(OrvelObject, HostFactsFromTheFactoryOfTheProcess) {
    ComRef<ILintraFactory> f = LintraFactory(kRegistry);
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    EXPECT_EQ("", Call(o.Get(), &IOrvel::GetHostAppBranch));
    EXPECT_EQ("petrov", Call(o.Get(), &IOrvel::GetUserLogin));
    EXPECT_EQ(testsupport::Cp1251(u8"Пётр"), Call(o.Get(), &IOrvel::GetUserName));
    // Line feeds become "; ", carriage returns stay, the trailing one was trimmed.
    EXPECT_EQ("a\r; b; c", Call(o.Get(), &IOrvel::GetDatabaseInfo));
    EXPECT_EQ("?.?.?.?", Call(o.Get(), &IOrvel::GetHostAppVersion));
}

TEST(OrvelObject, MissingFilesInfoNamesTheRegistry) {
    ComRef<ILintraFactory> f =
        LintraFactory("<app><reg id=\"LintraRegistry\"><file>test_pageutil.exe</file></reg></app>");
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    BStr v;
    EXPECT_EQ(E_UNEXPECTED, o->GetDatabaseInfo(v.Put()));
    std::string d = ErrorInfo::Take().Description;
    EXPECT_EQ(0u, d.find("Узел \"//files-info\" не найден  в следующем контексте:\r\n<app>")) << d;
}

TEST(OrvelObject, VeryLongAndNonAnsiStrings) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    // Combines two difficulties, a length of 100000 and a character outside the ANSI code page;
    // neither may turn the answer into an error.
    std::wstring longName(100000, L'\u4E2D');
    BStr name(longName);
    unsigned char v = 9;
    EXPECT_EQ(S_OK, o->FileExists(name.Get(), &v));
    EXPECT_EQ(0, v);
}
