#include "UFileLock.h"

#include "UFileUtils.h"
#include "USysUtils.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

// The file's own path as the system resolves it, "" when it cannot tell.
std::string FinalPath(HANDLE h) {
    std::vector<char> buf(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleA(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return std::string();
        if (n < buf.size()) return std::string(buf.data(), n);
        buf.resize(n + 1);
    }
    return std::string();
}

// True when the open handle is the plain file at folder + fileName itself: no reparse
// point, and the system resolves it to that very name (a link the system followed on
// opening resolves to its target instead).
bool IsFileAtName(HANDLE h, const std::string& folder, const std::string& fileName) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    TFileHandle dir(CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir) return false;
    const std::string dirPath = FinalPath(dir.Get()), filePath = FinalPath(h);
    return !dirPath.empty() && !filePath.empty() && SameFileName(filePath, AddPathDelimiter(dirPath) + fileName);
}

std::string FolderOf(const std::string& name) {
    const std::string folder = ExtractFilePath(name);
    return folder.empty() ? std::string(".\\") : folder;
}

}  // namespace

TFileHandle CreateUniqueFile(const std::string& base, const std::string& suffix, std::string& name, uint32_t flags) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = base + Format(".%lx-%x", GetCurrentProcessId(), counter.fetch_add(1) + 1) + suffix;
        // A new name only: whatever exists there (a file, a link, a folder) is never opened.
        TFileHandle h(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
        if (h) return h;
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
            SetLastError(err);
            return TFileHandle();
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return TFileHandle();
}

bool DeleteIfUnused(const std::string& name) {
    // No sharing: a file some process still has open (a temporary being filled) refuses.
    TFileHandle h(CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return false;
    if (!IsFileAtName(h.Get(), FolderOf(name), ExtractFileName(name))) return false;
    return DeleteOpenFile(h.Get()) == 0;
}

uint32_t RenameOpenFile(HANDLE file, const std::string& target) {
    const std::wstring wide = ExpandFileNameW(AnsiToWide(target));
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), info->FileName);
    info->FileName[wide.size()] = L'\0';
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buf.size())) ? 0 : GetLastError();
}

uint32_t DeleteOpenFile(HANDLE file) {
    FILE_DISPOSITION_INFO info;
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) ? 0 : GetLastError();
}

bool IsRegularFileHandle(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    return !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string TFileLock::LockName(const std::string& target) { return target + ".~dist.lock"; }

TFileLock::TFileLock(const std::string& target, uint32_t timeoutMs) {
    const std::string name = LockName(target);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Created new and gone with the last handle: a lock file is never one opened
        // through a name that already exists (a link planted there stays untouched).
        FHandle.Reset(CreateFileA(name.c_str(), GENERIC_READ | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
        if (FHandle) return;
        const DWORD err = GetLastError();
        // (A lock file whose holder has just closed it may still answer "access denied"
        // for a moment while it goes.)
        const bool exists = GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES ||
                            (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND);
        if (!exists && err != ERROR_FILE_EXISTS) return;  // the folder refuses files: no lock to take
        // Something stands at the name: held open by another process (waited for), left
        // by a machine that went down (removed, then taken anew), or a link or a folder,
        // which nobody can lock through.
        TFileHandle other(CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (other) {
            if (!IsFileAtName(other.Get(), FolderOf(name), ExtractFileName(name)))
                throw EOSError(Format("Cannot lock file \"%s\": the name is taken by a link or a folder", name.c_str()),
                               ERROR_FILE_EXISTS);
            DeleteOpenFile(other.Get());
        } else {
            FWaited = true;
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
                throw EOSError(Format("Cannot lock file \"%s\": another process has held it for %u s", name.c_str(),
                                      timeoutMs / 1000),
                               ERROR_SHARING_VIOLATION);
            Sleep(10);
        }
    }
}
