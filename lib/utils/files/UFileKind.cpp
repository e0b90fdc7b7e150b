#include "UFileKind.h"

#include "UFilePaths.h"
#include "UStrUtils.h"
#include "USysUtils.h"

#include <vector>

namespace {

// Opened for its attributes only, as itself: reads nothing and waits for no writer.
TFileHandle OpenAsItself(const std::string& name) {
    return TFileHandle(CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The open file's attributes. The basic information alone: the whole record of
// GetFileInformationByHandle costs a hundred times more (a third of a millisecond under
// Wine), and every distributive and side file opened is looked at this way.
bool AttributesOfHandle(HANDLE h, DWORD& attrs) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic))) return false;
    attrs = basic.FileAttributes;
    return true;
}

// What the open handle is when it is no regular file, "" when it is one.
std::string KindOfHandle(HANDLE h) {
    switch (GetFileType(h)) {
        case FILE_TYPE_PIPE:
            return "a pipe";
        case FILE_TYPE_CHAR:
            return "a device";
        case FILE_TYPE_DISK:
            break;
        default:
            return "no file";
    }
    DWORD attrs = 0;
    if (!AttributesOfHandle(h, attrs)) return "no file";
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return kLinkKind;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    if (attrs & FILE_ATTRIBUTE_DEVICE) return "a device";
    return std::string();
}

}  // namespace

bool IsDeviceName(const std::string& name) {
    if (name.size() >= 4 && IsPathSeparator(name[0]) && IsPathSeparator(name[1]) && name[2] == '.' &&
        IsPathSeparator(name[3]))
        return true;
    std::string base = name.substr(name.find_last_of("\\/:") + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"})
        if (SameTextAscii(base, device)) return true;
    return base.size() == 4 && (SameTextAscii(base.substr(0, 3), "COM") || SameTextAscii(base.substr(0, 3), "LPT")) &&
           base[3] >= '0' && base[3] <= '9';
}

bool IsRegularFileHandle(HANDLE file) { return KindOfHandle(file).empty(); }

std::string FinalPathOfHandle(HANDLE h) {
    std::vector<char> buf(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return std::string();
        if (n < buf.size()) return std::string(buf.data(), n);
        buf.resize(n + 1);
    }
    return std::string();
}

bool IsFileAtName(HANDLE h, const std::string& name) {
    DWORD attrs = 0;
    if (!AttributesOfHandle(h, attrs)) return false;
    if (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    const std::string full = ExpandFileName(name);
    const size_t cut = full.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    TFileHandle dir(OpenAsItself(full.substr(0, cut + 1)));
    if (!dir) return false;
    std::string dirPath = FinalPathOfHandle(dir.Get());
    const std::string filePath = FinalPathOfHandle(h);
    if (dirPath.empty() || filePath.empty()) return false;
    if (dirPath.back() != '\\') dirPath += '\\';
    return SameTextLocale(filePath, dirPath + full.substr(cut + 1));
}

std::string NotARegularFile(const std::string& name) {
    const std::string full = ExpandFileName(name);
    if (full.size() > 2 && IsPathSeparator(full[0]) && IsPathSeparator(full[1]) && full[2] == '.' &&
        AnsiUpperCase(full.substr(0, 9)) == "\\\\.\\PIPE\\") {
        // Asked without connecting: a client's open would take one of the pipe's instances
        // from the program serving it.
        if (WaitNamedPipeA(full.c_str(), 0) || GetLastError() != ERROR_FILE_NOT_FOUND) return "a pipe";
        return std::string();
    }
    if (IsDeviceName(full)) return "a device";  // never opened: a port may wait for its line
    TFileHandle h(OpenAsItself(full));
    if (!h) return std::string();
    const std::string kind = KindOfHandle(h.Get());
    if (!kind.empty()) return kind;
    // A link the system follows even when asked not to (a Unix one, under Wine) resolves
    // to another name.
    return IsFileAtName(h.Get(), full) ? std::string() : kLinkKind;
}

ENotAFile::ENotAFile(const std::string& name, const std::string& kind)
    : Exception(name + " is " + kind + ", not a file"), FKind(kind) {}

TFileHandle OpenRegularFileForRead(const std::string& name, DWORD share, bool followLink) {
    const std::string kind = NotARegularFile(name);
    const bool link = kind == kLinkKind;
    if (!kind.empty() && !(link && followLink)) throw ENotAFile(name, kind);
    TFileHandle h(CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!h) return h;
    // What was opened may have been put in place after the first look.
    const std::string now = KindOfHandle(h.Get());
    if (!now.empty()) throw ENotAFile(name, now);
    return h;
}
