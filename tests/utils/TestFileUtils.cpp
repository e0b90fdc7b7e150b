#include "UFileUtils.h"
#include "UFileKind.h"
#include "UFileLock.h"
#include "UFolderListing.h"
#include "TestSupport.h"
#include "UHandle.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <thread>

using testsupport::Cp1251;
using testsupport::CurrentDir;
using testsupport::CurrentDirScope;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using EMine = testsupport::ETestError;

using testsupport::Raised;

// True when no temporary of a copy (~or*) is left in the folder within 5 s: a worker
// whose caller gave up at its limit removes its own as it ends.
bool TemporaryGoes(const TempDir& dir) {
    for (int i = 0; i < 500; ++i) {
        WIN32_FIND_DATAA fd;
        const TFindHandle f(FindFirstFileA((dir.Path() + "~or*").c_str(), &fd));
        if (!f) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

TEST(FileUtils, ExpandFileNameExResolvesAgainstTheBaseFolder) {
    TempDir tmp;
    const std::string root = tmp.Path();  // e.g. C:\users\...\Temp\orvel-..\   (ends with "\")
    const std::string cyr = Cp1251(u8"Папка с пробелом");
    CreateDirectoryA((root + "App").c_str(), nullptr);
    CreateDirectoryA((root + "App\\bin").c_str(), nullptr);
    CreateDirectoryA((root + cyr).c_str(), nullptr);
    const std::string drive = root.substr(0, 2);
    struct Case {
        std::string name, base, expected;
    } cases[] = {
        {"..\\", root + "App\\bin\\x.xml", root + "App\\"},
        {"..\\..\\a.ini", root + "App\\bin\\x.xml", root + "a.ini"},
        {"sub\\.\\f.xml", root + "App\\bin\\", root + "App\\bin\\sub\\f.xml"},
        {Cp1251(u8"файл отчёта.xml"), root + cyr + "\\x.xml", root + cyr + "\\" + Cp1251(u8"файл отчёта.xml")},
        {"D:\\other\\..\\f.txt", root + "App\\x", "D:\\f.txt"},     // another drive: only normalised
        {"\\rooted.txt", root + "App\\x", drive + "\\rooted.txt"},  // the base's drive root
        {drive + "rel.txt", root + "App\\bin\\x", root + "App\\bin\\rel.txt"},
        {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x", root + "App\\x", drive + "\\x"},  // ".." stops at the root
    };
    const std::string before = CurrentDir();
    for (const Case& c : cases) EXPECT_EQ(c.expected, ExpandFileNameEx(c.name, c.base)) << c.name << " | " << c.base;
    EXPECT_EQ(before, CurrentDir());
}

TEST(FileUtils, ExpandFileNameExRaisesForAMissingBaseFolder) {
    TempDir tmp;
    EXPECT_EQ("ExpandFileNameEx: directory " + tmp.Path() + "nope\\ not exists",
              Raised([&] { ExpandFileNameEx("a.xml", tmp.Path() + "nope\\x.xml"); }));
    EXPECT_EQ("ExpandFileNameEx: directory  not exists", Raised([&] { ExpandFileNameEx("a.xml", "x.xml"); }));
}

TEST(FileUtils, ShortFileName) {
    TempDir tmp;
    const std::string cur = tmp.Path() + "a\\b\\c\\d";
    const std::string cyr = Cp1251(u8"Данные");
    CreateDirectoryA((tmp.Path() + "a").c_str(), nullptr);
    CreateDirectoryA((tmp.Path() + "a\\b").c_str(), nullptr);
    CreateDirectoryA((tmp.Path() + "a\\b\\c").c_str(), nullptr);
    CreateDirectoryA(cur.c_str(), nullptr);
    CurrentDirScope scope(cur);
    struct Case {
        std::string name, base, expected;
    } cases[] = {
        {cur + "\\sub\\file.txt", "", "sub\\file.txt"},
        {"sub\\" + cyr + ".txt", "", "sub\\" + cyr + ".txt"},
        {UpperCaseAscii(cur) + "\\x", "", "x"},  // folders compared without letter case
        {tmp.Path() + "a\\b\\f.txt", "", "..\\..\\f.txt"},
        {tmp.Path() + "a\\f.txt", "", tmp.Path() + "a\\f.txt"},  // three levels up: full path
        {cur + "\\", "", "."},
        {cur, "", "."},
        {"Q:\\x\\f.txt", "", "Q:\\x\\f.txt"},
        {tmp.Path() + "a\\b\\f.txt", tmp.Path() + "a\\b\\c", "f.txt"},  // a base without "\" loses "c"
        {tmp.Path() + "a\\b\\c\\f.txt", tmp.Path() + "a\\b\\", "c\\f.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ShortFileName(c.name, c.base)) << c.name << " | " << c.base;
}

TEST(FileUtils, GetFileDirNameAndExcludeTrailingBackslash) {
    EXPECT_EQ("bin", GetFileDirName("C:\\App\\bin\\app.exe"));
    EXPECT_EQ("C:", GetFileDirName("C:\\app.exe"));
    EXPECT_EQ(Cp1251(u8"Мои файлы"), GetFileDirName(Cp1251(u8"C:\\Мои файлы\\a.txt")));
    std::string exeDir = testsupport::ExeDir();
    exeDir.pop_back();
    EXPECT_EQ(exeDir.substr(exeDir.rfind('\\') + 1), GetFileDirName(""));
    EXPECT_EQ("C:\\a", ExcludeTrailingBackslash("C:\\a\\"));
    EXPECT_EQ("C:\\a\\", ExcludeTrailingBackslash("C:\\a\\\\"));
    EXPECT_EQ("", ExcludeTrailingBackslash("\\"));
    EXPECT_EQ("abc", ExcludeTrailingBackslash("abc"));
}

TEST(FileUtils, MessagesAreTheSystemsRussianTexts) {
    TempDir tmp;
    const std::string missing = tmp.File(Cp1251(u8"нет такого.txt"));
    EXPECT_EQ(Hex(Cp1251(u8"Файл \"") + missing + Cp1251(u8"\" не существует")),
              Hex(Raised<EMine>([&] { CheckFileExists(missing, "", &RaiseAs<EMine>); })));
    EXPECT_EQ(Hex(Cp1251(u8"Файл \"показано\" не существует")),
              Hex(Raised([&] { CheckFileExists(missing, Cp1251(u8"показано")); })));
    EXPECT_EQ(Cp1251(u8"Файл \"") + tmp.Path() + Cp1251(u8"\" не существует"),
              Raised([&] { CheckFileExists(tmp.Path()); }));  // folders do not count

    EXPECT_EQ(Hex(Cp1251(u8"GetFileSize: ошибка открытия файла \"") + missing +
                  "\": " + SysErrorMessage(ERROR_FILE_NOT_FOUND)),
              Hex(Raised([&] { GetFileSize(missing); })));
    EXPECT_FALSE(FileExistsA(missing));  // not created empty by the size query
    WriteFile(tmp.File("five"), "12345");
    EXPECT_EQ(5, GetFileSize(tmp.File("five")));

    EXPECT_EQ(Hex(Cp1251(u8"Не удалось скопировать файл \"") + missing + Cp1251(u8"\" в \"") + tmp.File("t") +
                  Cp1251(u8"\", ошибка: ") + SysErrorMessage(ERROR_FILE_NOT_FOUND)),
              Hex(Raised<EMine>([&] { CopyFileChecked(missing, tmp.File("t"), &RaiseAs<EMine>); })));
    // The system's texts are the Russian ones under the system's locale.
    EXPECT_NE(std::string::npos, SysErrorMessage(ERROR_FILE_NOT_FOUND).find(Cp1251(u8"айл")));
}

TEST(FileUtils, DeleteFileChecked) {
    TempDir tmp;
    const std::string f = tmp.File(Cp1251(u8"занят.txt"));
    DeleteFileChecked(tmp.File("missing"));  // nothing to do
    WriteFile(f, "x");
    HANDLE h = CreateFileA(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DeleteFileChecked(f, true);
    EXPECT_TRUE(FileExistsA(f));
    std::string msg = Raised<EMine>([&] { DeleteFileChecked(f, false, &RaiseAs<EMine>); });
    CloseHandle(h);
    EXPECT_EQ(Hex(Cp1251(u8"Не удалось удалить файл \"") + f + Cp1251(u8"\", ошибка: ") +
                  SysErrorMessage(ERROR_SHARING_VIOLATION)),
              Hex(msg));
    DeleteFileChecked(f);
    EXPECT_FALSE(FileExistsA(f));
}

TEST(FileUtils, CopyReplacesTheTargetWholeOrNotAtAll) {
    TempDir tmp;
    const std::string src = tmp.File(Cp1251(u8"источник.bin")), dst = tmp.File(Cp1251(u8"цель.bin"));
    WriteFile(src, std::string(300000, 'n'));
    WriteFile(dst, "old content");
    CopyFileChecked(src, dst);
    EXPECT_EQ(std::string(300000, 'n'), ReadFile(dst));

    // A target held open without delete sharing cannot be replaced: it keeps its old
    // bytes, and no temporary file stays behind.
    WriteFile(dst, "kept");
    HANDLE h =
        CreateFileA(dst.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::string msg = Raised([&] { CopyFileChecked(src, dst); });
    CloseHandle(h);
    EXPECT_EQ(0u, msg.find(Cp1251(u8"Не удалось скопировать файл \"")));
    EXPECT_EQ("kept", ReadFile(dst));
    WIN32_FIND_DATAA fd;
    int files = 0;
    HANDLE f = FindFirstFileA((tmp.Path() + "*").c_str(), &fd);
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileA(f, &fd));
    FindClose(f);
    EXPECT_EQ(2, files);
}

TEST(FileUtils, CheckDirAccessCreatesNestedFoldersAndLeavesNoProbe) {
    TempDir tmp;
    const std::string deep = tmp.Path() + Cp1251(u8"уровень 1\\уровень 2\\level3");
    CheckDirAccess(deep);
    EXPECT_TRUE(DirectoryExists(deep));
    WIN32_FIND_DATAA probe;
    TFindHandle left(FindFirstFileA((deep + "\\" + kDirAccessProbeStem + "*").c_str(), &probe));
    EXPECT_FALSE(left) << "probe left: " << probe.cFileName;
    CheckDirAccess(deep + "\\");  // an existing folder passes as well
    // A doubled "\" inside a local path (as the application-data macro gives) is local.
    CheckDirAccess(tmp.Path() + "x\\\\y\\");
    EXPECT_TRUE(DirectoryExists(tmp.Path() + "x\\y"));
}

// The folder check's probe is made to go with its handle: a process killed between
// creating and deleting it (its handles closed by the system) leaves no probe behind, while
// a restore temporary, which is renamed into place, must stay until it is deleted or renamed.
TEST(FileUtils, AUniqueFileMadeToGoWithItsHandleLeavesNothingWhenItsHandleCloses) {
    TempDir tmp;
    std::string probe, kept;
    {
        TFileHandle h = CreateUniqueFile(tmp.File(kDirAccessProbeStem), ".txt", probe, FILE_FLAG_DELETE_ON_CLOSE);
        ASSERT_TRUE(h);
        EXPECT_TRUE(FileExistsA(probe));
        TFileHandle t = CreateUniqueFile(tmp.File("x.dll"), ".~dist.tmp", kept);
        ASSERT_TRUE(t);
    }
    EXPECT_FALSE(FileExistsA(probe)) << probe;
    EXPECT_TRUE(FileExistsA(kept)) << kept;
}

TEST(FileUtils, CheckDirAccessNeverCreatesNetworkFolders) {
    const std::string folder = "\\\\orvel-no-such-server\\share\\x\\";
    EXPECT_EQ(Hex(Cp1251(u8"Папка \"") + folder + Cp1251(u8"\" недоступна или не существует")),
              Hex(Raised<EMine>([&] { CheckDirAccess("\\\\orvel-no-such-server\\share\\x", &RaiseAs<EMine>); })));
}

TEST(FileUtils, CheckDirAccessReportsAFolderItCannotCreate) {
    // A folder below a file cannot be made; the system's reason is appended.
    TempDir tmp;
    WriteFile(tmp.File("file"), "x");
    std::string msg = Raised([&] { CheckDirAccess(tmp.File("file") + "\\sub"); });
    const std::string head = Cp1251(u8"Нет прав, чтобы создать папку \"") + tmp.File("file") + "\\sub\\\"";
    EXPECT_EQ(0u, msg.find(head)) << msg;
    EXPECT_EQ(0u, msg.find(Cp1251(u8", ошибка: "), head.size()) - head.size()) << msg;
}

TEST(FileUtils, CheckDirAccessRefusesAReadOnlyFolder) {
    // Under Wine a folder whose files cannot be created is one the host system refuses:
    // /proc is such a folder even for the superuser. Windows reports access denied
    // there, and the message then carries no appended system text.
    if (!DirectoryExists("Z:\\proc\\")) GTEST_SKIP() << "no unwritable folder on this system";
    std::string msg = Raised([&] { CheckDirAccess("Z:\\proc"); });
    EXPECT_EQ(0u, msg.find(Cp1251(u8"Нет прав на запись в папку \"Z:\\proc\\\"\r\nОбратитесь к системному "
                                  u8"администратору (\"компьютерщику\")")))
        << msg;
}

TEST(FileUtils, WineGapReadOnlyAttributeDoesNotProtectAFolder) {
    // Smallest check of a platform gap: the read-only attribute of a folder does not stop
    // file creation (as on Windows), and running as the superuser Wine cannot make an
    // ordinary folder unwritable, so the access-denied form is shown on /proc only.
    TempDir tmp;
    const std::string dir = tmp.Path() + "ro";
    CreateDirectoryA(dir.c_str(), nullptr);
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ("<nothing raised>", Raised([&] { CheckDirAccess(dir); }));
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileUtils, CopyFileWithTimeoutCopies) {
    TempDir tmp;
    WriteFile(tmp.File("a.dist"), "payload");
    std::string error = "stale";
    EXPECT_TRUE(
        CopyFileWithTimeout(tmp.File("a.dist"), tmp.Path() + Cp1251(u8"новая\\папка\\a.dist"), 5.0 / 86400, error));
    EXPECT_EQ("", error);
    EXPECT_EQ("payload", ReadFile(tmp.Path() + Cp1251(u8"новая\\папка\\a.dist")));
}

TEST(FileUtils, CopyFileWithTimeoutReportsAFailure) {
    TempDir tmp;
    std::string error;
    EXPECT_FALSE(CopyFileWithTimeout(tmp.File("missing.dist"), tmp.File("b.dist"), 5.0 / 86400, error));
    EXPECT_EQ(Hex(Cp1251(u8"Не удалось скопировать файл \"") + tmp.File("missing.dist") + Cp1251(u8"\" в \"") +
                  tmp.File("b.dist") + Cp1251(u8"\", ошибка: ") + SysErrorMessage(ERROR_FILE_NOT_FOUND)),
              Hex(error));
    EXPECT_FALSE(CopyFileWithTimeout(tmp.File("x"), "\\\\orvel-no-such-server\\share\\b.dist", 5.0 / 86400, error));
    EXPECT_EQ(Cp1251(u8"Папка \"\\\\orvel-no-such-server\\share\\\" недоступна или не существует"), error);
}

TEST(FileUtils, CopyFileWithTimeoutGivesUpAtItsLimit) {
    // A source of 1 GB (sparse: it costs no disk) with a limit of 0: the first poll after
    // 10 ms finds the copy running. It is cancelled and the target keeps its old bytes.
    TempDir tmp;
    const std::string src = tmp.File("big.dist");
    HANDLE h = CreateFileA(src.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER size;
    size.QuadPart = 1LL << 30;
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
    WriteFile(tmp.File("target.dist"), "previous");
    std::string error = "stale";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CopyFileWithTimeout(src, tmp.File("target.dist"), 0, error));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ("", error);
    EXPECT_LT(took, std::chrono::seconds(5));  // returned at the limit, not after the copy
    EXPECT_EQ("previous", ReadFile(tmp.File("target.dist")));
    EXPECT_TRUE(TemporaryGoes(tmp));
    EXPECT_EQ("previous", ReadFile(tmp.File("target.dist")));
}

TEST(FileUtils, CopyFileWithTimeoutReturnsWhileTheSourceBlocks) {
    // The source is held shut by another handle (a distributive being replaced on its
    // share): the copy waits for it. The call still returns at its limit.
    TempDir tmp;
    WriteFile(tmp.File("source.dist"), "new");
    WriteFile(tmp.File("target.dist"), "previous");
    TFileHandle holder(CreateFileA(tmp.File("source.dist").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    std::string error = "stale";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CopyFileWithTimeout(tmp.File("source.dist"), tmp.File("target.dist"), 0.3 / 86400, error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // a guard against a hang
    EXPECT_EQ("", error);
    EXPECT_EQ("previous", ReadFile(tmp.File("target.dist")));
    // The worker left waiting for the source ends on its own, taking its temporary with it
    // (else the process could end first, the temporary still open, and the folder stay).
    EXPECT_TRUE(TemporaryGoes(tmp));
    // Let go within the limit, it is copied.
    holder.Reset();
    EXPECT_TRUE(CopyFileWithTimeout(tmp.File("source.dist"), tmp.File("target.dist"), 60.0 / 86400, error)) << error;
    EXPECT_EQ("new", ReadFile(tmp.File("target.dist")));
}

TEST(FileUtils, CopyOfAPipeADeviceOrAFolderFailsSayingSo) {
    // A pipe whose writer sends nothing would block the copy inside the system: it is
    // known for what it is before anything opens it, like a device and a folder.
    const std::string pipe = Format("\\\\.\\pipe\\orvel-slow-source-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    TFileHandle server(
        CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    TempDir tmp;
    CreateDirectoryA(tmp.File("folder.dist").c_str(), nullptr);
    for (const std::string& source : {pipe, std::string("NUL"), tmp.File("folder.dist")}) {
        WriteFile(tmp.File("target.dist"), "previous");
        std::string error;
        // A limit far beyond the test's: only a refusal ends the call with a text.
        EXPECT_FALSE(CopyFileWithTimeout(source, tmp.File("target.dist"), 600.0 / 86400, error)) << source;
        EXPECT_EQ(Cp1251(u8"Не удалось скопировать файл \"") + source + Cp1251(u8"\" в \"") + tmp.File("target.dist") +
                      Cp1251(u8"\": это не файл, а канал, устройство или папка"),
                  error);
        EXPECT_EQ("previous", ReadFile(tmp.File("target.dist")));
    }
}

TEST(FileUtils, RestrictFileToCurrentUserLeavesOneProtectedEntry) {
    TempDir tmp;
    const std::string name = tmp.File("secret.key");
    WriteFile(name, "k");
    RestrictFileToCurrentUser(name);
    EXPECT_EQ("k", ReadFile(name));  // the owner still reads it
    if (testsupport::RunningOnWine())
        GTEST_SKIP() << "Wine keeps a file's access list as Unix permission bits: the list read back is made "
                        "from the mode (owner, group, everyone), not the one that was set";

    PACL dacl = nullptr;
    TLocalMem sd;  // the descriptor the system allocates for us
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetNamedSecurityInfoA(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, sd.Put()));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd.Get(), &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(1, dacl->AceCount);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), ace->Mask & FILE_ALL_ACCESS);

    TKernelHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()));
    char buf[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.Get(), TokenUser, buf, sizeof buf, &size));
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &ace->SidStart));
}

// One listing answers every look into a folder: names whatever their case (Cyrillic ones
// too), sizes, times and kinds; a name the folder lacks and a folder that is not there hold
// nothing. A change made afterwards is seen once it is refreshed. A source folder that is
// not there is an error of its own, not an empty folder.
TEST(FileUtils, FolderLooksAnswerFromOneListingOfEachFolder) {
    TempDir dir("orvlist");
    const std::string cyrillic = Cp1251(u8"Отчёт.dat"), cyrillicUpper = Cp1251(u8"ОТЧЁТ.DAT");
    WriteFile(dir.File("Dist.A"), "12345");
    WriteFile(dir.File(cyrillic), "1234567");
    CreateDirectoryA(dir.File("sub").c_str(), nullptr);
    TFolderEntry direct;
    ASSERT_TRUE(LookAtFile(dir.File("Dist.A"), direct));

    TFolderLooks looks;
    const TFolderEntry* a = looks.Look(dir.File("dIST.a"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(5, a->Size);
    EXPECT_TRUE(a->Plain());
    EXPECT_TRUE(a->SameSizeAndTime(direct));
    const TFolderEntry* c = looks.Look(dir.File(cyrillicUpper));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(7, c->Size);
    const TFolderEntry* sub = looks.Look(dir.File("sub"));
    ASSERT_NE(nullptr, sub);
    EXPECT_FALSE(sub->Plain());
    EXPECT_EQ(nullptr, looks.Look(dir.File("absent.txt")));
    EXPECT_EQ(nullptr, looks.Look(dir.File("nowhere\\a.txt")));

    WriteFile(dir.File("late.txt"), "xy");
    EXPECT_EQ(nullptr, looks.Look(dir.File("late.txt")));
    looks.Refresh(dir.File("late.txt"));
    ASSERT_NE(nullptr, looks.Look(dir.File("late.txt")));
    EXPECT_EQ(2, looks.Look(dir.File("late.txt"))->Size);
    DeleteFileA(dir.File("Dist.A").c_str());
    looks.Refresh(dir.File("Dist.A"));
    EXPECT_EQ(nullptr, looks.Look(dir.File("Dist.A")));

    TFolderListing listing;
    DWORD err = 0;
    ASSERT_TRUE(ListFolderWithTimeout(dir.Path(), 10.0 / 86400, listing, err));
    EXPECT_EQ(0u, err);
    EXPECT_NE(nullptr, listing.Find("LATE.TXT"));
    ASSERT_TRUE(ListFolderWithTimeout(dir.File("nowhere"), 10.0 / 86400, listing, err));
    EXPECT_NE(0u, err);
}

// A name in the pipes' namespace is told to be a pipe at once, also when every instance of
// the pipe is taken and its server names a long default wait: asking may not wait for it.
TEST(FileUtils, ABusyPipeIsToldAtOnce) {
    const std::string pipe = Format("\\\\.\\pipe\\orvel-busy-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    const TFileHandle server(CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                              4096, 60000, nullptr));
    ASSERT_TRUE(server.Valid());
    const TFileHandle client(
        CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(client.Valid());  // the one instance is taken
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pipe + " is a pipe, not a file",
              Raised<ENotAFile>([&] { static_cast<void>(OpenRegularFileForRead(pipe, FILE_SHARE_READ)); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
