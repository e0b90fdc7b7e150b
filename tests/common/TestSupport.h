// Helpers shared by the test suites.
#pragma once

#include <exception>
#include "UHandle.h"
#include "USysCore.h"

#include <guiddef.h>
#include <unknwn.h>

#include <string>
#include <vector>

namespace testsupport {

// An exception class of the tests, for functions that take the class to raise.
class ETestError : public Exception {
public:
    using Exception::Exception;
};

// A plain object on the stack that answers only IUnknown and counts its references
// (never deletes itself): for checks of who keeps or drops a reference.
struct CountedUnknown : IUnknown {
    long refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
};

// A fresh empty folder (with trailing "\") under the system's temporary folder, or under
// parent when one is given (with trailing "\"); removed with its content when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& hint = "orvel", const std::string& parent = std::string());
    // Removes the folder dir (with trailing "\") with everything in it.
    static void RemoveTree(const std::string& dir);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + name; }

private:
    std::string FPath;
};

// Points a standard stream (STD_OUTPUT_HANDLE...) at a new file for the life of the object.
class StdRedirect {
public:
    StdRedirect(unsigned long which, const std::string& file);
    ~StdRedirect();
    StdRedirect(const StdRedirect&) = delete;
    StdRedirect& operator=(const StdRedirect&) = delete;

private:
    unsigned long FWhich;
    void* FOld;
    TFileHandle FFile;
};

// The process's current folder.
std::string CurrentDir();

// The current folder is dir for the life of the object, then again the one before: a
// folder that is still the current one cannot be removed (a TempDir would stay behind).
class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::string& dir);
    ~CurrentDirScope();
    CurrentDirScope(const CurrentDirScope&) = delete;
    CurrentDirScope& operator=(const CurrentDirScope&) = delete;

private:
    std::string FOld;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The top-level window of this process with the class and caption given, or null (tests
// of other processes may show theirs).
HWND ProcessWindow(const char* windowClass, const char* caption);
// Names of the files in folder (with trailing "\"), subfolders left out.
std::vector<std::string> FilesIn(const std::string& folder);
// Bytes as upper-case hex pairs ("C4 E0"), for byte-exact message checks.
std::string Hex(const std::string& bytes);
// UTF-8 text (a u8"" literal) -> Windows-1251 bytes, independent of the process code
// page and of the compiler's literal encoding; plain literals are already 1251.
std::string Cp1251(const char* utf8);
// Runs body(arg) on a new thread and gives its exit code (waits at most 30 s; 0xFFFFFFFF
// when it could not be started or did not end).
unsigned long ExitCodeOfThread(unsigned long(__stdcall* body)(void*), void* arg);
// True under Wine (its ntdll exports wine_get_version).
bool RunningOnWine();
// The folder of the test executable, with trailing "\".
std::string ExeDir();
// The build folder (from ORVEL_BUILD_DIR as a Windows path), with trailing "\".
std::string BuildDir();

// The error information a failed call left for this thread (taken: the thread has none
// afterwards); empty texts when there is none.
struct ErrorInfo {
    std::string Description, Source;
    GUID Iid = GUID_NULL;
    static ErrorInfo Take();
};

// The message of the error of class E that f raised; "<nothing raised>" when f returned,
// "<other> " and the text for an error of another class.
template <class E = Exception, class F>
std::string Raised(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("<other> ") + e.what();
    }
    return "<nothing raised>";
}

// A file of the build as the test's process sees it: the test's settings name it by its
// target ($<TARGET_FILE:...>, a Linux path), and Wine shows the Linux root as drive Z:.
inline std::string BuiltFile(const char* linuxPath) {
    std::string path = std::string("Z:") + linuxPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace testsupport
