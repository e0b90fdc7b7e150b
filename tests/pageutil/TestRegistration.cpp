#include "ServerModule.h"
#include "TestSupport.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

namespace {

const char kClassKey[] = "CLSID\\{BC68B3D1-5232-47C1-88AF-3D7454C906F8}";

// The default (or named) REG_SZ value of an HKCR key; nullopt-like flag when missing.
bool ReadValue(const std::string& key, const char* name, std::string& out) {
    // False covers a missing key, a missing value, a type other than REG_SZ and a value that does
    // not fit the 1024-byte buffer; out is left unchanged in all of these cases.
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    char buf[1024];
    DWORD size = sizeof buf, type = 0;
    LONG rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    // The registry does not guarantee a stored terminator, so one is dropped only if present:
    // "1.0" stored as 4 bytes yields 3 characters. The size test keeps an empty value from reading
    // before the buffer.
    out.assign(buf, size > 0 && buf[size - 1] == '\0' ? size - 1 : size);
    return true;
}

// Any failure to open counts as absent, so a key that exists but denies reading also gives false.
bool KeyExists(const std::string& key) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::string Snapshot(const std::string& modulePath) {
    struct Entry {
        std::string key;
        const char* name;
    } entries[] = {
        {kClassKey, nullptr},
        {std::string(kClassKey) + "\\InprocServer32", nullptr},
        {std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"},
        {"OrvelLib.Orvel", nullptr},
        {"OrvelLib.Orvel\\Clsid", nullptr},
        {std::string(kClassKey) + "\\ProgID", nullptr},
        {std::string(kClassKey) + "\\Version", nullptr},
        {std::string(kClassKey) + "\\TypeLib", nullptr},
    };
    std::string s;
    for (const Entry& e : entries) {
        std::string v;
        s += e.key + "|" + (e.name ? e.name : "") + "=" + (ReadValue(e.key, e.name, v) ? v : "<missing>") + "\n";
    }
    return s;
}

}  // namespace

TEST(Registration, WritesTheEntriesOnceAndRemovesThem) {
    ServerModule m;
    ASSERT_NE(nullptr, m.Module);
    // Also clears entries left by an earlier run that stopped halfway.
    ASSERT_EQ(S_OK, m.Unregister());  // nothing registered yet is no error
    ASSERT_EQ(S_OK, m.Register());
    std::string v;
    ASSERT_TRUE(ReadValue(kClassKey, nullptr, v));
    EXPECT_EQ("", v);
    ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\InprocServer32", nullptr, v));
    // The long path is expected here, which holds only while the build folder's path has no space;
    // the next test covers the other case.
    EXPECT_TRUE(SameTextAscii(testsupport::BuiltFile(ORVEL_DLL), v)) << v;
    ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", v));
    EXPECT_EQ("Apartment", v);
    ASSERT_TRUE(ReadValue("OrvelLib.Orvel", nullptr, v));
    EXPECT_EQ("", v);
    ASSERT_TRUE(ReadValue("OrvelLib.Orvel\\Clsid", nullptr, v));
    EXPECT_EQ("{BC68B3D1-5232-47C1-88AF-3D7454C906F8}", v);
    ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\ProgID", nullptr, v));
    EXPECT_EQ("OrvelLib.Orvel", v);
    ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\Version", nullptr, v));
    EXPECT_EQ("1.0", v);
    ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\TypeLib", nullptr, v));
    EXPECT_EQ("{3B1DF950-BBC6-45CF-AA2B-352B1EAF075B}", v);
    EXPECT_TRUE(KeyExists("TypeLib\\{3B1DF950-BBC6-45CF-AA2B-352B1EAF075B}\\1.0"));

    std::string once = Snapshot(testsupport::BuiltFile(ORVEL_DLL));
    // A second registration over existing entries must succeed and leave the same values.
    ASSERT_EQ(S_OK, m.Register());
    EXPECT_EQ(once, Snapshot(testsupport::BuiltFile(ORVEL_DLL)));

    // A registered class is created through the system.
    ComRef<IDispatch> d;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Orvel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.PutVoid()));
    // Lets go of the instance before its class is unregistered.
    d.Reset();

    ASSERT_EQ(S_OK, m.Unregister());
    // The empty suffix stands for the class key itself, so removal has to take the parent as well
    // as its subkeys.
    for (const char* k : {"\\TypeLib", "\\Version", "\\ProgID", "\\InprocServer32", ""})
        EXPECT_FALSE(KeyExists(std::string(kClassKey) + k)) << k;
    EXPECT_FALSE(KeyExists("OrvelLib.Orvel"));
    EXPECT_EQ(S_OK, m.Unregister());
}

TEST(Registration, ShortPathWhenTheModulePathHasASpace) {
    // Both the folder and the file name contain a space, so each needs a short form.
    testsupport::TempDir dir("orvel reg");
    std::string copy = dir.File("Orvel Lib Copy.dll");
    ASSERT_TRUE(CopyFileA(testsupport::BuiltFile(ORVEL_DLL).c_str(), copy.c_str(), FALSE));
    char shortBuf[MAX_PATH];
    // The file must already exist, since short names are looked up on disk. On a volume without
    // them the long path comes back, and the check for a space below stops the test with a
    // message.
    DWORD n = GetShortPathNameA(copy.c_str(), shortBuf, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string shortPath(shortBuf, n);
    ASSERT_EQ(std::string::npos, shortPath.find(' ')) << "the platform gives no short form: " << shortPath;
    {
        ServerModule m(copy.c_str());
        ASSERT_NE(nullptr, m.Module);
        ASSERT_EQ(S_OK, m.Register());
        std::string v;
        ASSERT_TRUE(ReadValue(std::string(kClassKey) + "\\InprocServer32", nullptr, v));
        EXPECT_EQ(shortPath, v);
        EXPECT_EQ(S_OK, m.Unregister());
        // Windows does not delete a DLL that is still loaded, so the copy is unloaded before the
        // temporary folder goes out of scope.
        FreeLibrary(m.Module);
    }
}
