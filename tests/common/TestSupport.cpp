/*
 * Gives tests temporary folders, redirected streams, whole-file reads and writes and text
 * conversions on top of Win32 and the C runtime. The scope objects change the disk or the process
 * in their constructor and undo it in their destructor, so an object that holds a file or the
 * current folder inside a TempDir is declared after it and goes first. The current folder and the
 * standard handles belong to the whole process, so other threads see the change too. Folder paths
 * are joined by plain concatenation and therefore end in a backslash.
 */
#include "TestSupport.h"

#include "USysUtils.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace testsupport {

ErrorInfo ErrorInfo::Take() {
    ErrorInfo r;
    ComRef<IErrorInfo> ei;
    // GetErrorInfo hands over the thread's error object and clears it; with none it returns
    // S_FALSE, and r keeps its empty texts and GUID_NULL.
    if (GetErrorInfo(0, ei.Put()) == S_OK && ei) {
        BStr d, s;
        ei->GetDescription(d.Put());
        ei->GetSource(s.Put());
        ei->GetGUID(&r.Iid);
        r.Description = BstrToAnsi(d.Get());
        r.Source = BstrToAnsi(s.Get());
    }
    return r;
}

void TempDir::RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    TFindHandle h(FindFirstFileA((dir + "*").c_str(), &fd));
    if (h) {
        do {
            std::string n = fd.cFileName;
            // Following ".." would make the recursion climb out and delete the parent's content.
            if (n == "." || n == "..") continue;
            std::string p = dir + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(p + "\\");
            } else {
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(p.c_str());
            }
        } while (FindNextFileA(h.Get(), &fd));
    }
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(dir.c_str());
}

StdRedirect::StdRedirect(unsigned long which, const std::string& file)
    : FWhich(which),
      FOld(GetStdHandle(which)),
      FFile(CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)) {
    SetStdHandle(which, FFile.Get());
}

// The old handle goes back before the member FFile is destroyed, so the stream is not left naming
// a closed handle.
StdRedirect::~StdRedirect() { SetStdHandle(FWhich, FOld); }

std::string CurrentDir() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
    return std::string(buf, n);
}

CurrentDirScope::CurrentDirScope(const std::string& dir) : FOld(CurrentDir()) { SetCurrentDirectoryA(dir.c_str()); }

CurrentDirScope::~CurrentDirScope() { SetCurrentDirectoryA(FOld.c_str()); }

TempDir::TempDir(const std::string& hint, const std::string& parent) {
    char tmp[MAX_PATH + 1];
    if (parent.empty())
        GetTempPathA(MAX_PATH, tmp);
    else
        lstrcpynA(tmp, parent.c_str(), MAX_PATH);
    static unsigned counter = 0;
    for (;;) {
        std::string p =
            Format("%s%s-%lu-%lu-%u\\", tmp, hint.c_str(), GetCurrentProcessId(), GetTickCount(), ++counter);
        // Creating the folder is itself the test that the name is free, so two processes cannot
        // both get it. A taken name is retried with the next counter; another error, such as a
        // missing parent, throws instead of looping forever.
        if (CreateDirectoryA(p.c_str(), nullptr)) {
            FPath = p;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create temp folder " + p);
    }
}

TempDir::~TempDir() { RemoveTree(FPath); }

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path);
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

HWND ProcessWindow(const char* windowClass, const char* caption) {
    for (HWND h = nullptr; (h = FindWindowExA(nullptr, h, windowClass, caption));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == GetCurrentProcessId()) return h;
    }
    return nullptr;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    TFindHandle h(FindFirstFileA((folder + "*").c_str(), &d));
    if (!h) return names;
    do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(d.cFileName);
    } while (FindNextFileA(h.Get(), &d));
    return names;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // The unsigned type matters: a signed 0xC4 would widen to a negative int and print as
    // FFFFFFC4.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += Format("%02X", c);
    }
    return out;
}

// Goes through UTF-16, sizing each buffer with a first call. The length -1 makes the counts
// include the terminating zero, where the returned string stops.
std::string Cp1251(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::vector<wchar_t> w(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    int m = WideCharToMultiByte(1251, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> a(static_cast<size_t>(m));
    WideCharToMultiByte(1251, 0, w.data(), -1, a.data(), m, nullptr, nullptr);
    return std::string(a.data());
}

bool RunningOnWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

unsigned long ExitCodeOfThread(unsigned long(__stdcall* body)(void*), void* arg) {
    TKernelHandle t(CreateThread(nullptr, 0, body, arg, 0, nullptr));
    if (!t) return 0xFFFFFFFFu;
    DWORD code = 0xFFFFFFFFu;
    // After a timeout code keeps 0xFFFFFFFF and the thread runs on, so what arg points to must
    // outlive the body, not just this call.
    if (WaitForSingleObject(t.Get(), 30000) == WAIT_OBJECT_0) GetExitCodeThread(t.Get(), &code);
    return code;
}

std::string ExeDir() {
    char buf[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string p(buf, n);
    return p.substr(0, p.find_last_of('\\') + 1);
}

std::string BuildDir() {
    char buf[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA("ORVEL_BUILD_DIR_WIN", buf, MAX_PATH);
    // An unset or empty variable gives 0, and a too small buffer gives the size needed; both fall
    // back to ExeDir.
    if (n > 0 && n < MAX_PATH) {
        std::string p(buf, n);
        return p.back() == '\\' ? p : p + "\\";
    }
    return ExeDir();
}

}  // namespace testsupport
