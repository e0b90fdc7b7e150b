#include "UFileUtils.h"
#include "UIniFile.h"
#include "UVars.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

using testsupport::Cp1251;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using testsupport::Raised;

std::string Var(const std::string& ref, const std::string& base) {
    std::string v;
    return ReadIniVar(ref, base, v) ? v : "<not found>";
}

bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

TEST(IniFile, ReadsLinesSectionsAndComments) {
    TImprovedMemIniFile ini("");
    ini.SetStrings(
        "orphan=dropped\r\n[Main]\r\n  Name=Иван  \n# comment\n; comment\r\rK = 1\nEmpty=\n"
        "plain line\n[ Spaced ]\nA=1\n[main]\nName=second\n");
    EXPECT_EQ(Cp1251(u8"Иван"), ini.ReadString("MAIN", "name", "def"));
    EXPECT_EQ("def", ini.ReadString("Main", "K", "def"));  // the key is "K "
    EXPECT_EQ(" 1", ini.ReadString("Main", "K ", "def"));
    EXPECT_EQ("", ini.ReadString("Main", "Empty", "def"));
    EXPECT_EQ("def", ini.ReadString("Main", "plain line", "def"));
    EXPECT_EQ("def", ini.ReadString("Main", "orphan", "def"));
    EXPECT_EQ("1", ini.ReadString(" Spaced ", "A", "def"));  // section names are not trimmed
    EXPECT_EQ(4, ini.GetSectionSize("Main"));
    EXPECT_EQ(-1, ini.GetSectionSize("None"));
    std::vector<std::string> keys, sections;
    ini.ReadSection("Main", keys);
    EXPECT_EQ((std::vector<std::string>{"Name", "K ", "Empty", ""}), keys);
    ini.ReadSections(sections);
    EXPECT_EQ((std::vector<std::string>{"Main", " Spaced ", "main"}), sections);
    // A duplicate section is seen only first by reads, but written back.
    EXPECT_EQ(Cp1251(u8"[Main]\r\nName=Иван\r\nK = 1\r\nEmpty=\r\nplain line\r\n\r\n[ Spaced ]\r\nA=1\r\n\r\n"
                     u8"[main]\r\nName=second\r\n\r\n"),
              ini.GetStrings());
}

TEST(IniFile, WriteDeleteErase) {
    TImprovedMemIniFile ini("");
    ini.SetStrings("[A]\nx=1\ny=2\nX=3\n");
    ini.WriteString("a", "X", "new");  // replaces the first line of that key
    ini.WriteString("B", "k", "v");    // a missing section is appended
    EXPECT_EQ("[A]\r\nX=new\r\ny=2\r\nX=3\r\n\r\n[B]\r\nk=v\r\n\r\n", ini.GetStrings());
    ini.DeleteKey("A", "x");
    ini.DeleteKey("A", "missing");
    ini.EraseSection("b");
    EXPECT_EQ("[A]\r\ny=2\r\nX=3\r\n\r\n", ini.GetStrings());
}

TEST(IniFile, ParsesReferences) {
    const std::string appIni = ChangeFileExt(GetAppFileName(), ".ini.vendor");
    struct Case {
        const char* ref;
        std::string file, section, key;
    } cases[] = {
        {"branch.ini:Main\\Name", "branch.ini", "Main", "Name"},
        {"f.ini:Sec/Key", "f.ini", "Sec", "Key"},
        {"f.ini:A\\B/C", "f.ini", "A", "B/C"},
        {"  f.ini:S\\K  ", "f.ini", "S", "K"},
        {"Name", appIni, "Main", "Name"},
        {"Sec\\Key", appIni, "Sec", "Key"},
        {"f.ini:Key", "f.ini", "Main", "Key"},
    };
    for (const Case& c : cases) {
        TIniRef r;
        ASSERT_TRUE(ParseIniRef(c.ref, r)) << c.ref;
        EXPECT_EQ(c.file, r.FileName) << c.ref;
        EXPECT_EQ(c.section, r.Section) << c.ref;
        EXPECT_EQ(c.key, r.Key) << c.ref;
    }
    TIniRef r;
    EXPECT_FALSE(ParseIniRef("   ", r));
    for (const char* bad : {"f.ini:", "f.ini:Sec\\", "Sec/"})
        EXPECT_TRUE(StartsWith(Raised<EAssertionFailed>([&] { static_cast<void>(ParseIniRef(bad, r)); }),
                               "Assertion failure (UIniFile.cpp, line "))
            << bad;
}

TEST(IniFile, FileNameExtensions) {
    EXPECT_TRUE(HasFileExt("C:\\a\\x.ini.VENDOR", ".vendor"));
    EXPECT_FALSE(HasFileExt("C:\\a.vendor\\x", ".vendor"));
    EXPECT_EQ("C:\\a\\x.ini", RemoveFileExt("C:\\a\\x.ini.vendor", ".vendor"));
    EXPECT_EQ("C:\\a\\x.ini", RemoveFileExt("C:\\a\\x.ini", ".vendor"));
    EXPECT_EQ("x.ini.vendor", AddVendorExt("x.ini.vendor", ".vendor"));
    EXPECT_EQ("x.ini.vendor", AddVendorExt("x.ini", ".vendor"));
}

TEST(IniFile, OverlayIsPerKey) {
    TempDir tmp;
    WriteFile(tmp.File("x.ini.vendor"), "[Main]\r\nK=1\r\nL=vendor\r\n");
    EXPECT_EQ("1", Var("x.ini.vendor:Main\\K", tmp.Path()));
    WriteFile(tmp.File("x.ini"), "[main]\r\nk=2\r\n");
    EXPECT_EQ("2", Var("x.ini.vendor:Main\\K", tmp.Path()));
    EXPECT_EQ("vendor", Var("x.ini.vendor:Main\\L", tmp.Path()));  // not in the override: the default
    EXPECT_EQ("2", Var("x.ini:Main\\K", tmp.Path()));
    EXPECT_EQ("<not found>", Var("x.ini:Main\\L", tmp.Path()));  // a plain name has no overlay
    EXPECT_EQ("<not found>", Var("missing.ini:Main\\K", tmp.Path()));
}

TEST(IniFile, WritesGoToTheOverrideAndTheDefaultRemovesIt) {
    TempDir tmp;
    const std::string vendor = "[Main]\r\nK=1\r\nL=2\r\n";
    WriteFile(tmp.File("x.ini.vendor"), vendor);
    WriteIniVar("x.ini.vendor:Main\\K", "3", tmp.Path());
    EXPECT_EQ("[Main]\r\nK=3\r\n\r\n", ReadFile(tmp.File("x.ini")));
    EXPECT_EQ("3", Var("x.ini.vendor:Main\\K", tmp.Path()));  // survives a fresh read
    WriteIniVar("x.ini.vendor:Other\\M", "m", tmp.Path());
    WriteIniVar("x.ini.vendor:Main\\K", "1", tmp.Path());  // the default again: the override goes
    EXPECT_EQ("[Other]\r\nM=m\r\n\r\n", ReadFile(tmp.File("x.ini")));
    WriteIniVar("x.ini.vendor:Other\\M", "", tmp.Path());   // vendor has no M: "" is its value
    EXPECT_FALSE(FileExistsA(tmp.File("x.ini")));           // nothing left: the file goes
    EXPECT_EQ(vendor, ReadFile(tmp.File("x.ini.vendor")));  // the shipped file is never written
    // A relative file name in a folder that is not there yet: the folder is made.
    WriteIniVar(Cp1251(u8"новая папка\\y.ini:Раздел\\Ключ"), Cp1251(u8"значение"), tmp.Path());
    EXPECT_EQ(Cp1251(u8"значение"), Var(Cp1251(u8"новая папка\\y.ini:раздел\\ключ"), tmp.Path()));
}

TEST(IniFile, RewriteDropsCommentsAndReplacesTheFileWhole) {
    TempDir tmp;
    const std::string f = tmp.File("c.ini");
    WriteFile(f, "; head\r\n[S]\r\n\r\n# note\r\na=1\r\n[T]\r\nb=2");
    WriteIniString(f, "S", "c", "3");
    EXPECT_EQ("[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n\r\n", ReadFile(f));
    // A file that cannot be replaced keeps its content; the error is the system's.
    HANDLE h =
        CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::string msg = Raised<EOSError>([&] { WriteIniString(f, "S", "c", "4"); });
    CloseHandle(h);
    EXPECT_TRUE(StartsWith(msg, "Cannot create file \"" + f + "\". ")) << msg;
    EXPECT_EQ("[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n\r\n", ReadFile(f));
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((tmp.Path() + "~or*").c_str(), &fd));
}

TEST(IniVars, Substitution) {
    TempDir tmp;
    WriteFile(tmp.File("v.ini"), Cp1251(u8"[Main]\r\nuser=Пётр\r\nempty=\r\nnested=${x}\r\n[S]\r\nk=K\r\n"));
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"a}b${v.ini:Main\\user}", Cp1251(u8"a}bПётр")},
        {"${v.ini:user} and ${V.INI:USER}", Cp1251(u8"Пётр and Пётр")},  // one pass fills both
        {"[${v.ini:empty}|${v.ini:missing}|${nofile.ini:k}]", "[||]"},
        {"${v.ini:S/k}${v.ini:S\\k}", "KK"},
        {"no vars at all", "no vars at all"},
        {"${}", ""},
        {"$${v.ini:S\\k}", "$K"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, SubstIniVars(c.text, tmp.Path())) << c.text;
    EXPECT_EQ("SubstIniVars: \"${x}\" - ini value cannot include vars",
              Raised([&] { SubstIniVars("a ${v.ini:nested} b", tmp.Path()); }));
    EXPECT_TRUE(StartsWith(Raised<EAssertionFailed>([&] { SubstIniVars("x ${v.ini:user", tmp.Path()); }),
                           "Assertion failure (UVars.cpp, line "));
    EXPECT_TRUE(StartsWith(Raised<EAssertionFailed>([&] { SetIniVar("x ${v.ini:user", "1", tmp.Path()); }),
                           "Assertion failure (UVars.cpp, line "));
    EXPECT_EQ("ExpandFileNameEx: directory " + tmp.Path() + "nope\\ not exists",
              Raised([&] { SubstIniVars("${v.ini:user}", tmp.Path() + "nope\\"); }));
}

TEST(IniVars, SetIniVarWritesTheFirstVariableOnly) {
    TempDir tmp;
    SetIniVar("no variable", "1", tmp.Path());
    EXPECT_FALSE(FileExistsA(tmp.File("a.ini")));
    SetIniVar("${a.ini:S\\k} ${b.ini:S\\k}", "1", tmp.Path());
    EXPECT_EQ("[S]\r\nk=1\r\n\r\n", ReadFile(tmp.File("a.ini")));
    EXPECT_FALSE(FileExistsA(tmp.File("b.ini")));
}

// A value that ends in "$" completes a reference with the text after it, which the rule
// expands again: "{a}{a}$" as the value of a, behind forty "$", would double the text
// forty times. The expansion stops at 64 MiB beyond the text, with a message, at once.
TEST(IniVars, AnExpansionThatGrowsWithoutEndIsRefused) {
    TempDir tmp;
    WriteFile(tmp.File("grow.ini"), "[Main]\r\na={grow.ini:a}{grow.ini:a}$\r\n");
    const std::string text = std::string(40, '$') + "${grow.ini:a}";
    EXPECT_EQ("SubstIniVars: \"" + text + "\" - expands to more than 67108864 bytes beyond its own length",
              testsupport::Raised([&] { SubstIniVars(text, tmp.Path()); }));
    // Three "$" grow it only so far: the rule's own result.
    const std::string small = SubstIniVars("$$${grow.ini:a}", tmp.Path());
    EXPECT_EQ(std::string::npos, small.find("${"));
    EXPECT_LT(small.size(), 1000u);
}

TEST(IniVars, ReadsAreBoundedOnlyBeyondTheTextsOwnReferences) {
    TempDir tmp;
    WriteFile(tmp.File("v.ini"), "[Main]\r\nk=$\r\n");
    // 16,000 references written out are 16,000 reads, each of its own key (none set).
    std::string many;
    for (int i = 0; i < 16000; ++i) many += "${v.ini:Main\\K" + std::to_string(i) + "};";
    EXPECT_EQ(std::string(16000, ';'), SubstIniVars(many, tmp.Path()));
    // One reference whose value "$" completes a new one with each "{...}" after it: a read
    // for every one it completes, refused past 10,000 beyond the text's own.
    std::string chain = "${v.ini:k}";
    for (int i = 0; i < 10000; ++i) chain += "{v.ini:k}";
    EXPECT_EQ("$", SubstIniVars(chain, tmp.Path()));
    chain += "{v.ini:k}";
    EXPECT_EQ("SubstIniVars: \"" + chain.substr(0, 100) + "...\" - needs more than 10001 values read",
              testsupport::Raised([&] { SubstIniVars(chain, tmp.Path()); }));
}

TEST(IniVars, OddFilesGiveValuesOrNothingButNeverHang) {
    TempDir tmp;
    // A very long line and a binary file: read as text, no crash, no hang.
    const std::string longValue(2 * 1024 * 1024, 'x');
    WriteFile(tmp.File("long.ini"), "[Main]\r\nk=" + longValue + "\r\n");
    EXPECT_EQ(longValue, SubstIniVars("${long.ini:k}", tmp.Path()));
    std::string binary;
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919) % 256);
    binary += "\n[Main]\nk=after binary\n";
    WriteFile(tmp.File("bin.ini"), binary);
    EXPECT_EQ("after binary", SubstIniVars("${bin.ini:k}", tmp.Path()));
    EXPECT_EQ("", SubstIniVars("${bin.ini:nothing}", tmp.Path()));
    // A folder given as the ini file counts as missing.
    CreateDirectoryA(tmp.File("dir.ini").c_str(), nullptr);
    EXPECT_EQ("", SubstIniVars("${dir.ini:k}", tmp.Path()));
}

namespace {

// What reading the file anew gives: the answer every read must give.
std::string Fresh(const std::string& file, const std::string& section, const std::string& key) {
    if (!FileExistsA(file)) return "<not found>";
    const std::string v = TImprovedMemIniFile(file).ReadString(section, key, kIniEmptyValue);
    return v == kIniEmptyValue ? "<not found>" : v;
}

FILETIME WriteTimeOf(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &a);
    return a.ftLastWriteTime;
}

void SetWriteTime(const std::string& file, const FILETIME& t) {
    TFileHandle h(CreateFileA(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h && SetFileTime(h.Get(), nullptr, nullptr, &t)) << file;
}

FILETIME HoursAgo(int hours) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER v{{now.dwLowDateTime, now.dwHighDateTime}};
    v.QuadPart -= static_cast<uint64_t>(hours) * 3600 * 10000000ULL;
    return FILETIME{v.LowPart, v.HighPart};
}

}  // namespace

// Reads between edits of every kind answer as reading the file anew would, also when an
// edit keeps the size and the last-write time: a time too close to the read to tell a
// later change is never trusted, a file found missing is forgotten, and writes of this
// process drop what was kept. (An edit of an old file that keeps its size and puts its
// old time back cannot be told by anyone reading attributes; no row does that.)
TEST(IniCache, AnswersAsReadingAnewAfterEveryEdit) {
    TempDir dir;
    const std::string file = dir.File("c.ini");
    const FILETIME old = HoursAgo(1), older = HoursAgo(2);
    FILETIME written{};
    auto content = [](const char* v) { return std::string("[Main]\r\nK=") + v + "\r\n\r\n"; };
    WriteFile(file, content("11"));
    SetWriteTime(file, old);
    const struct {
        const char* what;
        const char* expected;
        std::function<void()> edit;
    } rows[] = {
        {"old file, read first", "11", [] {}},
        {"unchanged since", "11", [] {}},
        {"other size, time put back", "222",
         [&] {
             WriteFile(file, content("222"));
             SetWriteTime(file, old);
         }},
        {"same size, other old time", "333",
         [&] {
             WriteFile(file, content("333"));
             SetWriteTime(file, older);
         }},
        {"written just now", "444",
         [&] {
             WriteFile(file, content("444"));
             written = WriteTimeOf(file);
         }},
        {"same size within the same time", "555",
         [&] {
             WriteFile(file, content("555"));
             SetWriteTime(file, written);
         }},
        {"put back to an old time", "555", [&] { SetWriteTime(file, old); }},
        {"deleted", "<not found>", [&] { DeleteFileA(file.c_str()); }},
        {"made anew: same size and time as kept before", "666",
         [&] {
             WriteFile(file, content("666"));
             SetWriteTime(file, old);
         }},
        {"WriteIniString: same size, time put back", "777",
         [&] {
             WriteIniString(file, "Main", "K", "777");
             SetWriteTime(file, old);
         }},
        {"WriteIniVar: same size, time put back", "888",
         [&] {
             WriteIniVar("c.ini:Main\\K", "888", dir.Path());
             SetWriteTime(file, old);
         }},
        {"SetIniVar: same size, time put back", "999",
         [&] {
             SetIniVar("x ${c.ini:K} y", "999", dir.Path());
             SetWriteTime(file, old);
         }},
    };
    for (const auto& row : rows) {
        row.edit();
        EXPECT_EQ(row.expected, Fresh(file, "Main", "K")) << row.what;
        EXPECT_EQ(row.expected, Var("c.ini:Main\\K", dir.Path())) << row.what;
        EXPECT_EQ(row.expected, Var("c.ini:K", dir.Path())) << row.what;
    }
}

// The overlay: a default kept from an old vendor file gives way to an override made
// beside it, comes back when writing the default removes the override, and gives way
// again to an override another program leaves with an old time.
TEST(IniCache, OverrideBesideAKeptVendorDefault) {
    TempDir dir;
    const std::string vendor = dir.File("o.ini.vendor"), plain = dir.File("o.ini");
    const FILETIME old = HoursAgo(1);
    WriteFile(vendor, "[Main]\r\nK=1\r\n");
    SetWriteTime(vendor, old);
    EXPECT_EQ("1", Var("o.ini.vendor:K", dir.Path()));
    WriteIniVar("o.ini.vendor:K", "2", dir.Path());
    EXPECT_EQ("2", Var("o.ini.vendor:K", dir.Path()));
    WriteIniVar("o.ini.vendor:K", "1", dir.Path());
    EXPECT_FALSE(FileExistsA(plain));
    EXPECT_EQ("1", Var("o.ini.vendor:K", dir.Path()));
    WriteFile(plain, "[Main]\r\nK=3\r\n");
    SetWriteTime(plain, old);
    EXPECT_EQ("3", Var("o.ini.vendor:K", dir.Path()));
}
