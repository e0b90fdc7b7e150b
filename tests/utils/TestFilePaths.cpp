/*
 * Checks path handling as pure text: splitting a name into parts, building a relative path between
 * two places, and recognising device names. Most tests run a table of inputs through the
 * functions, with a trace naming the row that failed. Drive-relative names, network shares and
 * dots in folder names get rows of their own.
 */
#include "UFileKind.h"
#include "UFilePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The parts of a name as text: nothing here touches the disk.
TEST(FilePaths, PartsOfAName) {
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* ext;
        const char* dir;
        const char* drive;
    } cases[] = {
        {"C:\\app\\lib\\Demo.dll", "C:\\app\\lib\\", "Demo.dll", ".dll", "C:\\app\\lib", "C:"},
        {"C:\\Demo", "C:\\", "Demo", "", "C:\\", "C:"},
        {"C:Demo.x.y", "C:", "Demo.x.y", ".y", "C:", "C:"},
        {"\\\\srv\\share\\a\\b.txt", "\\\\srv\\share\\a\\", "b.txt", ".txt", "\\\\srv\\share\\a", "\\\\srv\\share"},
        {"lib.d\\name", "lib.d\\", "name", "", "lib.d", ""},
        {"plain", "", "plain", "", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path, ExtractFilePath(c.name));
        EXPECT_EQ(c.file, ExtractFileName(c.name));
        EXPECT_EQ(c.ext, ExtractFileExt(c.name));
        // The folder loses its trailing backslash except at a root: "C:\Demo" gives "C:\", since
        // "C:" alone would mean the drive's current folder.
        EXPECT_EQ(c.dir, ExtractFileDir(c.name));
        EXPECT_EQ(c.drive, ExtractFileDrive(c.name));
    }
    // The dot in "lib.d" belongs to the folder, so the name has no extension to replace and the
    // new one is appended.
    EXPECT_EQ("lib.d\\name.dist", ChangeFileExt("lib.d\\name", ".dist"));
    EXPECT_EQ("a\\b.ver", ChangeFileExt("a\\b.dll", ".ver"));
    EXPECT_EQ("C:\\app", ExcludeTrailingBackslash("C:\\app\\"));
    EXPECT_EQ("C:\\app", ExcludeTrailingBackslash("C:\\app"));
}

TEST(FilePaths, ComponentsAndRelativePaths) {
    EXPECT_EQ((std::vector<std::string>{"app", "lib"}), PathComponents("C:\\app\\\\lib\\"));
    // Server and share together act as the drive and are left out of the components; forward
    // slashes separate too.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), PathComponents("\\\\srv\\share/a/b"));
    struct Case {
        const char* base;
        const char* path;
        bool sameDrive;
        const char* rel;
    } cases[] = {
        {"C:\\app\\", "C:\\app\\lib\\x.dll", true, "lib\\x.dll"},
        {"C:\\app\\bin\\", "C:\\APP\\lib\\x.dll", true, "..\\lib\\x.dll"},
        {"C:\\app\\", "C:\\app\\", true, ""},
        {"C:\\app\\", "D:\\app\\x.dll", false, ""},
        // Separators of either kind, doubled ones, a network drive, a base below the path.
        {"C:\\app\\\\bin/", "c:/APP/lib//x.dll", true, "..\\lib\\x.dll"},
        {"\\\\srv\\share\\a\\", "\\\\SRV\\share\\A\\b\\c.dll", true, "b\\c.dll"},
        {"C:\\a\\b\\c\\", "C:\\a\\x", true, "..\\..\\x"},
        {"C:\\a\\b", "C:\\a\\bc\\x", true, "..\\bc\\x"},
    };
    // Whole components are compared, ignoring case. From "C:\a\b" to "C:\a\bc\x" only "a" is
    // shared, so "b" costs one ".." and the result is "..\bc\x".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.path);
        // A non-empty start shows that rel is emptied when the drives differ.
        std::string rel = "stale";
        EXPECT_EQ(c.sameDrive, RelativePathFrom(c.base, c.path, rel));
        EXPECT_EQ(c.rel, rel);
    }
}

TEST(FilePaths, DeviceNamesAndComparison) {
    // Folder, extension, case and trailing spaces do not hide a device name, yet the rest must
    // match whole: "COM1" is one, "COM10" is not.
    for (const char* device : {"NUL", "c:\\x\\con.txt", "COM1", "lpt9.log", "AUX  ", "\\\\.\\pipe\\p", "CONOUT$"})
        EXPECT_TRUE(IsDeviceName(device)) << device;
    for (const char* file : {"NULL", "COM10", "console.txt", "C:\\app\\Demo.dll", ""})
        EXPECT_FALSE(IsDeviceName(file)) << file;
    EXPECT_TRUE(SameFileName("C:\\App\\Lib.DLL", "c:\\app\\lib.dll"));
    EXPECT_TRUE(SameFileName("C:\\Файлы", "c:\\ФАЙЛЫ"));
    EXPECT_FALSE(SameFileName("C:\\app\\a", "C:\\app\\b"));
}
