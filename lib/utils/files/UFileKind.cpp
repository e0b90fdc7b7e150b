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

// A path in the system's own long form, as the final path of a handle gives it:
// "\\?\C:\..." or "\\?\UNC\server\share\...".
std::string LongPathForm(const std::string& full) {
    if (full.size() > 2 && IsPathSeparator(full[0]) && IsPathSeparator(full[1])) return "\\\\?\\UNC\\" + full.substr(2);
    return "\\\\?\\" + full;
}

// What the full name is without opening it, when the system keeps it for something
// that is no file: "a pipe" in the pipes' namespace, "a device" for a device's name.
std::string KindOfReservedName(const std::string& full) {
    if (full.size() > 2 && IsPathSeparator(full[0]) && IsPathSeparator(full[1]) && full[2] == '.' &&
        AnsiUpperCase(full.substr(0, 9)) == "\\\\.\\PIPE\\") {
        // Asked without connecting: a client's open would take one of the pipe's instances
        // from the program serving it. Without waiting: a time-out of 0 would wait as long
        // as the pipe's server says, when all its instances are taken.
        if (WaitNamedPipeA(full.c_str(), NMPWAIT_NOWAIT) || GetLastError() != ERROR_FILE_NOT_FOUND) return "a pipe";
        return std::string();
    }
    if (IsDeviceName(full)) return "a device";  // never opened: a port may wait for its line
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
    const std::string filePath = FinalPathOfHandle(h);
    if (filePath.empty()) return false;
    // Most often the name is the file's own path already: nothing on the way was followed.
    if (SameTextLocale(filePath, LongPathForm(full))) return true;
    // Else the folder's own path may differ (a short name, a link on the way to it): only
    // the last component must not lead elsewhere.
    const size_t cut = full.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    TFileHandle dir(OpenAsItself(full.substr(0, cut + 1)));
    if (!dir) return false;
    std::string dirPath = FinalPathOfHandle(dir.Get());
    if (dirPath.empty()) return false;
    if (dirPath.back() != '\\') dirPath += '\\';
    return SameTextLocale(filePath, dirPath + full.substr(cut + 1));
}

std::string NotARegularFile(const std::string& name) {
    const std::string full = ExpandFileName(name);
    const std::string reserved = KindOfReservedName(full);
    if (!reserved.empty()) return reserved;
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
    const std::string reserved = KindOfReservedName(ExpandFileName(name));
    if (!reserved.empty()) throw ENotAFile(name, reserved);
    // One open, and the look at what it opened before anything is read: an open for
    // reading of a pipe under Wine (a Unix one in a folder) returns at once, only a read
    // waits for its writer.
    TFileHandle h(CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!h) {
        const DWORD err = GetLastError();
        // A folder refuses an open for reading: what stands there is told, not the error.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
            const std::string kind = NotARegularFile(name);
            if (!kind.empty() && !(kind == kLinkKind && followLink)) throw ENotAFile(name, kind);
        }
        SetLastError(err);
        return h;
    }
    std::string kind = KindOfHandle(h.Get());
    if (kind.empty() && !followLink && !IsFileAtName(h.Get(), name)) kind = kLinkKind;
    if (!kind.empty()) throw ENotAFile(name, kind);
    return h;
}
