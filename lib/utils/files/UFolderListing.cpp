/*
 * Answers questions about files from a folder listing held in memory, keyed by upper-cased name.
 * TFolderLooks splits a path into folder and name, lists the folder at the first look into it, and
 * answers later looks from that listing. Where listing fails for a reason other than absence, each
 * look asks the system directly. A listing doesn't follow later changes on disk, so Refresh must
 * be called after a file changes.
 */
#include "UFolderListing.h"

#include "UAnsiCase.h"
#include "UHandle.h"

namespace {

// The key of a name into key: its upper case (ASCII names without a call to the system).
void KeyOf(const char* name, size_t size, std::string& key) {
    key.assign(name, size);
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // One byte outside ASCII drops the letters raised so far and converts the whole
            // original name again.
            key = AnsiUpperCase(std::string(name, size));
            return;
        }
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

std::string KeyOf(const std::string& name) {
    std::string key;
    KeyOf(name.data(), name.size(), key);
    return key;
}

TFolderEntry EntryOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
    TFolderEntry entry;
    entry.Attributes = attributes;
    // The cast comes before the shift because a DWORD has only 32 bits: high 1 and low 5 give
    // 4294967301.
    entry.Size = (static_cast<int64_t>(sizeHigh) << 32) | sizeLow;
    entry.LastWrite = written;
    return entry;
}

std::string WithDelimiter(const std::string& folder) {
    return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
}

}  // namespace

DWORD TFolderListing::Read(const std::string& folder, volatile LONG* cancel) {
    FEntries.clear();
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileExA((WithDelimiter(folder) + "*").c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) {
        const DWORD err = GetLastError();
        return err == ERROR_NO_MORE_FILES ? 0 : err;  // a folder but a root one holds "." at least
    }
    do {
        // Entries read before a cancel or an error stay in the map, so they are complete only when
        // the result is 0.
        if (cancel && *cancel) return ERROR_REQUEST_ABORTED;
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        FEntries[KeyOf(name)] =
            EntryOf(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
    } while (FindNextFileA(search.Get(), &found));
    const DWORD err = GetLastError();
    return err == ERROR_NO_MORE_FILES ? 0 : err;
}

const TFolderEntry* TFolderListing::Find(const char* name, size_t size) const {
    // Reusing FKey's buffer means that even this const method writes to the object, so concurrent
    // calls on one listing need a lock.
    KeyOf(name, size, FKey);
    const auto it = FEntries.find(FKey);
    return it == FEntries.end() ? nullptr : &it->second;
}

void TFolderListing::Refresh(const std::string& folder, const std::string& name) {
    TFolderEntry entry;
    if (LookAtFile(WithDelimiter(folder) + name, entry))
        FEntries[KeyOf(name)] = entry;
    else
        FEntries.erase(KeyOf(name));
}

bool LookAtFile(const std::string& path, TFolderEntry& entry) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    entry = EntryOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    return true;
}

TFolderLooks::TFolder& TFolderLooks::FolderOf(const std::string& path, size_t& nameAt) {
    const size_t slash = path.find_last_of("\\/");
    // "C:\a\b.txt" gives nameAt 5 and folder "C:\a\"; a bare "b.txt" gives 0 and an empty folder,
    // listed as ".\".
    nameAt = slash == std::string::npos ? 0 : slash + 1;
    if (FLast && nameAt == FLastFolder.size() && path.compare(0, nameAt, FLastFolder) == 0) return *FLast;
    FLastFolder = path.substr(0, nameAt);
    const auto it = FFolders.find(FLastFolder);
    // FLast may point into the map because std::map keeps its elements in place when others are
    // inserted.
    if (it != FFolders.end()) return *(FLast = &it->second);
    TFolder& made = FFolders[FLastFolder];
    const DWORD err = made.Entries.Read(FLastFolder.empty() ? std::string(".\\") : FLastFolder);
    // A folder that is not there holds nothing; one that cannot be listed is asked name by name.
    made.Listed = err == 0 || err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND;
    return *(FLast = &made);
}

const TFolderEntry* TFolderLooks::Look(const std::string& path) {
    size_t nameAt = 0;
    TFolder& folder = FolderOf(path, nameAt);
    if (folder.Listed) return folder.Entries.Find(path.data() + nameAt, path.size() - nameAt);
    // The pointer leads to the folder's single Direct entry, which the next direct look there
    // overwrites.
    return LookAtFile(path, folder.Direct) ? &folder.Direct : nullptr;
}

void TFolderLooks::Refresh(const std::string& path) {
    size_t nameAt = 0;
    TFolder& folder = FolderOf(path, nameAt);
    // An unlisted folder keeps nothing to update, as its next look asks the system anyway.
    if (folder.Listed) folder.Entries.Refresh(path.substr(0, nameAt), path.substr(nameAt));
}
