/*
 * Checks the text rules for closing a folder name with a backslash and for matching extensions,
 * then compares the running program's reported path and folder with the place the build recorded.
 */
#include "UFileUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// A single Latin letter counts as a drive, so "C" becomes "C:\", while "1" just gets a backslash.
// "C:" stays as it is, because "C:\" would name the root instead of the drive's current folder.
TEST(AppPaths, AddPathDelimiter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"C", "C:\\"},
        {"z", "z:\\"},
        {"C:", "C:"},
        {"C:\\a\\", "C:\\a\\"},
        {"C:\\a", "C:\\a\\"},
        {"1", "1\\"},
        {"ab", "ab\\"},
        {"Я", "Я\\"},
        {"C:\\Мои документы", "C:\\Мои документы\\"},
        {"\\\\srv\\share", "\\\\srv\\share\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, AddPathDelimiter(c.in)) << c.in;
}

TEST(AppPaths, ExtInList) {
    std::vector<std::string> dll = {".dll"};
    std::vector<std::string> withEmpty = {".exe", ""};
    EXPECT_TRUE(ExtInList("C:\\x\\A.DLL", dll));
    EXPECT_FALSE(ExtInList("C:\\x\\a.dll.bak", dll));
    EXPECT_FALSE(ExtInList("C:\\x.d\\file", dll));
    EXPECT_FALSE(ExtInList("file", dll));
    EXPECT_TRUE(ExtInList("file", withEmpty));
    EXPECT_TRUE(ExtInList("C:\\x.d\\file", withEmpty));
    EXPECT_FALSE(ExtInList("a.dll", {}));
}

// Against where the build put this executable, not against the system call the
// functions make themselves.
TEST(AppPaths, ExeFolderAndModuleOfAnExecutable) {
    const std::string built = testsupport::BuiltFile(TEST_UTILS_EXE);
    EXPECT_TRUE(SameFileName(built, GetAppFileName())) << GetAppFileName();
    EXPECT_TRUE(SameFileName(ExtractFilePath(built), GetExeFolder())) << GetExeFolder();
    EXPECT_EQ(GetAppFileName(), GetModuleFileSpec());
    EXPECT_EQ('\\', GetExeFolder().back());
}
