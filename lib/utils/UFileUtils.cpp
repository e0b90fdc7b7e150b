/*
 * Splits and joins Windows path strings, finds the paths of the program and of the module holding
 * this code, and tests what exists on disk. The splitting functions work on text alone and share
 * LastDelimiter, for which a backslash or a colon ends the folder part. ExpandFileNameEx combines
 * them with the disk checks to resolve a name against the folder of another file.
 */
#include "UFileUtils.h"

#include "USysUtils.h"

#include <windows.h>

namespace {

const char kUnit[] = "UFileUtils.cpp";

std::string ModulePath(HMODULE module) {
    std::vector<char> buf(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetModuleFileNameA(module, buf.data(), static_cast<DWORD>(buf.size()));
        // A result as long as the buffer means the path was cut off, so the buffer doubles and the
        // call repeats. A failed call returns 0 and gives an empty string.
        if (n < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

bool IsLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t LastDelimiter(const std::string& s) { return s.find_last_of("\\:"); }

}  // namespace

std::string AddPathDelimiter(const std::string& folder) {
    if (folder.empty()) return folder;
    char last = folder.back();
    // "C:" stays as it is, since "C:\" would name the root instead of the drive's current folder;
    // a lone letter "C" does become "C:\".
    if (last == ':' || last == '\\') return folder;
    if (folder.size() == 1 && IsLatinLetter(folder[0])) return folder + ":\\";
    return folder + "\\";
}

std::string ExtractFilePath(const std::string& fileName) {
    size_t p = LastDelimiter(fileName);
    // The delimiter stays with the folder: "C:\a\b.txt" gives "C:\a\" and "C:b.txt" gives "C:".
    return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& fileName) {
    size_t p = LastDelimiter(fileName);
    return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    size_t delim = LastDelimiter(fileName);
    // A dot before the last delimiter belongs to a folder, so "C:\a.b\c" has no extension.
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return std::string();
    return fileName.substr(dot);
}

// ext brings its own dot: "a.txt" with ".bak" gives "a.bak". A name without an extension just gets
// ext appended.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    std::string cur = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - cur.size()) + ext;
}

std::string GetAppFileName() {
    std::string path = ModulePath(nullptr);
    ORVEL_ASSERT_MSG(!path.empty(), "ParamStr(0) = \"\"", kUnit, 558);
    return path;
}

std::string GetExeFolder() { return AddPathDelimiter(ExtractFilePath(GetAppFileName())); }

std::string GetModuleFileSpec() {
    static const char anchor = 0;
    HMODULE m = nullptr;
    // The address of anchor identifies the module this code is linked into. The reference count is
    // left unchanged, so there is no handle to free.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       &anchor, &m);
    if (m && m != GetModuleHandleA(nullptr)) {
        char buf[MAX_PATH + 1];
        DWORD n = GetModuleFileNameA(m, buf, MAX_PATH);  // a library reads at most 260 characters
        return std::string(buf, n);
    }
    return GetAppFileName();
}

bool ExtInList(const std::string& fileName, const std::vector<std::string>& exts) {
    std::string ext = ExtractFileExt(fileName);
    for (const std::string& e : exts)
        if (SameTextAscii(ext, e)) return true;
    return false;
}

bool FileOrDirExists(const std::string& name) {
    return !name.empty() && GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileExistsA(const std::string& name) {
    if (name.empty()) return false;
    DWORD a = GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& name) {
    if (name.empty()) return false;
    DWORD a = GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {
std::string FullPath(const std::string& name) {
    std::vector<char> buf(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetFullPathNameA(name.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return name;
        // On success n excludes the closing zero and is below the buffer size; otherwise it is the
        // size needed, and the loop repeats with enough room.
        if (n < buf.size()) return std::string(buf.data(), n);
        buf.resize(n + 1);
    }
}

bool IsAbsolutePath(const std::string& name) {
    // "C:x" counts as absolute as well, so it resolves against the current folder of drive C and
    // not against base.
    if (name.size() >= 2 && name[1] == ':') return true;
    return !name.empty() && (name[0] == '\\' || name[0] == '/');
}
}  // namespace

std::string ExpandFileNameEx(const std::string& name, const std::string& base) {
    // Only the part of base up to its last delimiter counts: "C:\work" means "C:\", while
    // "C:\work\" means the folder itself. A base without a delimiter leaves this empty and throws
    // below.
    const std::string given = AddPathDelimiter(ExtractFilePath(base));
    std::string folder = given.empty() ? given : AddPathDelimiter(FullPath(given));
    // The folder must exist even when name is absolute and does not use it.
    if (folder.empty() || !DirectoryExists(folder))
        throw Exception(Format("ExpandFileNameEx: directory %s not exists", given.c_str()));
    return FullPath(IsAbsolutePath(name) ? name : folder + name);
}
