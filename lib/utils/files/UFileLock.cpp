#include "UFileLock.h"

#include "UFilePaths.h"
#include "USysUtils.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace {

// When the file at name was created, as local date and time; 0 when it cannot be read.
TDateTime CreatedAt(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    SYSTEMTIME t;
    if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftCreationTime, &local) || !FileTimeToSystemTime(&local, &t))
        return 0;
    return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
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
    if (!IsFileAtName(h.Get(), name)) return false;
    return DeleteOpenFile(h.Get()) == 0;
}

bool IsUnusedFile(const std::string& name) {
    TFileHandle h(CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h && IsFileAtName(h.Get(), name);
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

std::string TFileLock::LockName(const std::string& target) { return target + ".~dist.lock"; }

TFileLock::TFileLock(const std::string& target, uint32_t timeoutMs, const TOnWait& onWait) {
    const std::string name = LockName(target);
    const auto start = std::chrono::steady_clock::now();
    int vanished = 0;  // rounds in a row in which the name was taken yet nothing opened there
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
        std::string stale;  // why a lock file nobody holds cannot be removed
        {
            TFileHandle other(CreateFileA(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            const DWORD openErr = GetLastError();
            if (other) {
                vanished = 0;
                if (!IsFileAtName(other.Get(), name))
                    throw EOSError(
                        Format("Cannot lock file \"%s\": the name is taken by a link or a folder", name.c_str()),
                        ERROR_FILE_EXISTS);
                const uint32_t deleteErr = DeleteOpenFile(other.Get());
                if (deleteErr == 0) continue;  // gone when other closes; taken anew next round
                stale = SysErrorMessage(deleteErr);
            } else if (openErr == ERROR_FILE_NOT_FOUND || openErr == ERROR_PATH_NOT_FOUND) {
                // Taken for a new file, missing for an open: a holder that has just let go
                // (the next round takes the lock), or, when it stays so, a link that leads
                // nowhere (the system follows it even where asked not to, as Wine does).
                if (++vanished >= 3)
                    throw EOSError(
                        Format("Cannot lock file \"%s\": the name is taken by a link that leads nowhere", name.c_str()),
                        ERROR_FILE_EXISTS);
                Sleep(10);
                continue;
            } else {
                vanished = 0;
            }
        }
        if (!FWaited) {
            FWaited = true;
            if (onWait) onWait(name, CreatedAt(name), stale.empty());
        }
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
            if (!stale.empty())
                throw EOSError(Format("Cannot lock file \"%s\": a lock file left there could not be removed for %u s "
                                      "(error: %s)",
                                      name.c_str(), timeoutMs / 1000, stale.c_str()),
                               ERROR_ACCESS_DENIED);
            throw EOSError(
                Format("Cannot lock file \"%s\": another process has held it for %u s", name.c_str(), timeoutMs / 1000),
                ERROR_SHARING_VIOLATION);
        }
        Sleep(stale.empty() ? 10 : 100);
    }
}
