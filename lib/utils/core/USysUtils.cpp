#include "USysUtils.h"

#include "UHandle.h"

#include <cstring>
#include <vector>

namespace {
const char kUnit[] = "USysUtils.cpp";
}

std::wstring AnsiToWide(const std::string& s) {
    if (s.empty()) return std::wstring();
    // With an explicit length no terminator is counted, and embedded null characters survive.
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string WideToAnsi(const wchar_t* s, size_t len) {
    if (!s || len == 0) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(len), &a[0], n, nullptr, nullptr);
    return a;
}

std::string WideToAnsi(const std::wstring& s) { return WideToAnsi(s.data(), s.size()); }

std::wstring Utf8ToWide(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string WideToUtf8(const std::wstring& s) {
    if (s.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &a[0], n, nullptr, nullptr);
    return a;
}

bool AnsiHoldsWide(const wchar_t* s, size_t len) {
    const std::wstring wide(s ? s : L"", s ? len : 0);
    // Characters the ANSI code page lacks are replaced on the way out, so they come back different
    // and the comparison fails. Null or empty text counts as representable.
    return AnsiToWide(WideToAnsi(wide)) == wide;
}

BSTR AnsiToBstr(const std::string& s) {
    std::wstring w = AnsiToWide(s);
    // The caller owns the result and must free it with SysFreeString.
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// The length comes from the BSTR itself, so embedded nulls are kept. A null BSTR means empty text,
// and the string is not freed here.
std::string BstrToAnsi(BSTR s) { return s ? WideToAnsi(s, SysStringLen(s)) : std::string(); }

std::string SysErrorMessage(DWORD code) {
    char* buf = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             nullptr, code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
    TLocalMem owner(buf);
    std::string text;
    if (n && buf) text.assign(buf, n);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) text.pop_back();
    return text;
}

std::string SysErrorMessage(DWORD code, const std::string& insert) {
    std::string text = SysErrorMessage(code);
    // Moves past the inserted text, so an insert that itself contains "%1" is not expanded again
    // without end.
    for (size_t p = 0; (p = text.find("%1", p)) != std::string::npos; p += insert.size()) text.replace(p, 2, insert);
    return text;
}

void RaiseOSError(DWORD code) {
    if (code == 0) throw EOSError("A call to an OS function failed", code);
    throw EOSError(SysErrorMessage(code), code);
}

// Call this directly after the failed function, since any other system call in between may change
// the last error.
void RaiseLastOSError() { RaiseOSError(GetLastError()); }

std::string UpperCaseAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string LowerCaseAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperCaseAscii(a) == UpperCaseAscii(b);
}

std::string IntfToStr(IUnknown* intf) { return Format("%d", static_cast<int>(reinterpret_cast<INT_PTR>(intf))); }

namespace {

bool Readable(const void* p, size_t size) {
    MEMORY_BASIC_INFORMATION mbi;
    const char* a = static_cast<const char*>(p);
    while (size > 0) {
        if (!VirtualQuery(a, &mbi, sizeof mbi)) return false;
        if (mbi.State != MEM_COMMIT) return false;
        // The low byte holds the basic protection; modifiers such as PAGE_GUARD lie above it and
        // are tested separately.
        DWORD prot = mbi.Protect & 0xFF;
        if ((mbi.Protect & PAGE_GUARD) || prot == PAGE_NOACCESS || prot == 0) return false;
        const char* end = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize;
        size_t chunk = static_cast<size_t>(end - a);
        // The range may cross regions with different protection. With 4 bytes wanted and 2 left in
        // this region, the loop goes on to query the next one for the other 2.
        if (chunk >= size) break;
        size -= chunk;
        a = end;
    }
    return true;
}

bool IsCode(const void* p) {
    MEMORY_BASIC_INFORMATION mbi;
    if (!p || !VirtualQuery(p, &mbi, sizeof mbi)) return false;
    if (mbi.State != MEM_COMMIT) return false;
    const DWORD exec = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (mbi.Protect & exec) != 0;
}

// An interface pointer is an object whose first word points at a table whose first
// three entries (QueryInterface, AddRef, Release) are code. Checked before any call,
// so a number that is no interface raises instead of crashing the process.
bool LooksLikeInterface(void* p) {
    if (!p || (reinterpret_cast<UINT_PTR>(p) & 3) != 0) return false;
    // Each pointer is checked before it is followed: first the object's first word, then the
    // table, then its entries.
    if (!Readable(p, sizeof(void*))) return false;
    void** vtbl = *static_cast<void***>(p);
    if (!vtbl || (reinterpret_cast<UINT_PTR>(vtbl) & 3) != 0) return false;
    if (!Readable(vtbl, 3 * sizeof(void*))) return false;
    return IsCode(vtbl[0]) && IsCode(vtbl[1]) && IsCode(vtbl[2]);
}

}  // namespace

ComRef<IUnknown> StrToIntf(const std::string& text) {
    ORVEL_ASSERT(!text.empty(), kUnit, 228);
    int address = StrToInt(text);
    // A high 32-bit address was written as a negative number, and StrToInt returns the same bits.
    void* p = reinterpret_cast<void*>(static_cast<INT_PTR>(address));
    ComRef<IUnknown> result;
    if (LooksLikeInterface(p)) {
        IUnknown* unk = static_cast<IUnknown*>(p);
        // QueryInterface adds a reference for the pointer it returns, so the result does not
        // depend on the one behind the text.
        if (FAILED(unk->QueryInterface(IID_IUnknown, result.PutVoid()))) result.Reset();
    }
    if (!result) throw Exception(Format("Pointer on IUnknown in string %s is invalid", text.c_str()));
    return result;
}

HMODULE ThisModule(DWORD flags) {
    // Its address lies in the module that contains this code, so within a DLL the lookup finds the
    // DLL and not the program.
    static const char anchor = 0;
    HMODULE m = nullptr;
    // Unless flags contains GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, the module's reference
    // count goes up and the caller must balance it with FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags, &anchor, &m);
    return m;
}

std::wstring ModuleFileNameW(HMODULE module) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, &buf[0], static_cast<DWORD>(buf.size()));
        // A result as long as the buffer means the path was cut off, so the size doubles from 260
        // to 520 and so on. A failure returns 0 and ends the loop with an empty string.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string ModuleFileName(HMODULE module) { return WideToAnsi(ModuleFileNameW(module)); }

int CompareTextLocale(const char* a, size_t aLength, const char* b, size_t bLength) {
    // The same bytes are the same text in any locale (paths compared by component mostly are).
    if (aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0)) return 0;
    int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, static_cast<int>(aLength), b,
                           static_cast<int>(bLength));
    if (r == 0) RaiseLastOSError();
    // CompareStringA returns 1, 2 or 3 for less, equal or greater, with 0 kept for failure;
    // subtracting CSTR_EQUAL gives -1, 0 or 1.
    return r - CSTR_EQUAL;
}

int CompareTextLocale(const std::string& a, const std::string& b) {
    return CompareTextLocale(a.data(), a.size(), b.data(), b.size());
}

bool SameTextLocale(const std::string& a, const std::string& b) { return CompareTextLocale(a, b) == 0; }

int AppMessageBox(const std::string& text, UINT flags) {
    // A null module stands for the running program, so its full path becomes the title.
    return MessageBoxA(nullptr, text.c_str(), ModuleFileName(nullptr).c_str(), flags);
}

void FatalError(const std::string& text) {
    AppMessageBox(text, MB_ICONERROR);
    DWORD code = 0;
    GetExitCodeProcess(GetCurrentProcess(), &code);
    // A running process reports STILL_ACTIVE (259) as its exit code. Passing that on would make
    // the ended process look alive to anyone who polls the code.
    if (code == STILL_ACTIVE) code = 0;
    ExitProcess(code);
}
