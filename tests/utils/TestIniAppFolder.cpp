// Ini references that resolve against the executable's folder and the user's
// application-data folder. These tests share the folder of the test executable.
#include "UFileUtils.h"
#include "UIniFile.h"
#include "UVars.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string RoamingAppData() {
    char buf[MAX_PATH + 1] = {0};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
    return buf;
}

// Files beside the executable for the life of the object.
struct ExeFiles {
    ~ExeFiles() {
        for (const std::string& f : FFiles) DeleteFileA(f.c_str());
    }
    void Write(const std::string& name, const std::string& bytes) {
        FFiles.push_back(GetExeFolder() + name);
        WriteFile(FFiles.back(), bytes);
    }
    std::vector<std::string> FFiles;
};

}  // namespace

TEST(IniAppFolder, DefaultFileIsTheApplicationsIniVendorWithItsOverride) {
    ExeFiles files;
    const std::string appIni = ExtractFileName(ChangeFileExt(GetAppFileName(), ".ini"));
    files.Write(appIni + ".vendor", "[Main]\r\nName=vendor\r\nOther=o\r\n");
    EXPECT_EQ("vendor o", SubstIniVars("${Name} ${Other}", ""));
    files.Write(appIni, "[Main]\r\nName=local\r\n");
    EXPECT_EQ("local o", SubstIniVars("${Name} ${Other}", ""));
}

TEST(IniAppFolder, AppDataMacro) {
    ExeFiles files;
    const std::string dirName = Format("OrvelTest-%lu", GetCurrentProcessId());
    const std::string roaming = RoamingAppData();
    ASSERT_FALSE(roaming.empty());

    // Without branch.ini(.vendor) the folder name is the product's.
    EXPECT_EQ(roaming + "\\Tavrix5\\\\my.ini", ResolveIniFileName("[tavrix5appdata]\\my.ini", ""));
    files.Write("branch.ini.vendor", "[Main]\r\nDirName=vendor-name\r\n");
    EXPECT_EQ(roaming + "\\vendor-name\\\\my.ini", ResolveIniFileName("[tavrix5appdata]\\my.ini", ""));
    files.Write("branch.ini", "[Main]\r\nDirName=" + dirName + "\r\n");
    const std::string folder = roaming + "\\" + dirName + "\\";
    EXPECT_EQ(folder + "\\my.ini", ResolveIniFileName("[tavrix5appdata]\\my.ini", "C:\\ignored\\"));
    // The test for the macro is case-sensitive: in capitals it is an ordinary name.
    EXPECT_EQ(GetExeFolder() + "[TAVRIX5APPDATA]\\my.ini", ResolveIniFileName("[TAVRIX5APPDATA]\\my.ini", ""));

    // Written through the macro: the per-user folder is made and the value read back.
    const std::string ref = Cp1251(u8"[tavrix5appdata]\\настройки.ini:User\\Login");
    WriteIniVar(ref, "petrov", "");
    EXPECT_EQ("login=petrov", "login=" + SubstIniVars("${" + ref + "}", ""));
    EXPECT_EQ("[User]\r\nLogin=petrov\r\n\r\n", ReadFile(folder + Cp1251(u8"настройки.ini")));
    DeleteFileA((folder + Cp1251(u8"настройки.ini")).c_str());
    RemoveDirectoryA(folder.c_str());
}
