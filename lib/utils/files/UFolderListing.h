// What a folder holds, from one listing of it: the size, last-write time and kind of each
// entry. Many looks at files of one folder cost one pass over it this way, where a look
// at each costs a call of its own (and under Wine a look at a missing name reads the whole
// folder to compare names without their case).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

// One entry as the listing gave it.
struct TFolderEntry {
    int64_t Size = 0;
    FILETIME LastWrite{};
    DWORD Attributes = 0;
    // A plain file: no folder, device or reparse point (a link, a mount).
    bool Plain() const {
        return !(Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
    }
    bool SameSizeAndTime(const TFolderEntry& other) const {
        return Size == other.Size && CompareFileTime(&LastWrite, &other.LastWrite) == 0;
    }
};

// The entries of one folder.
class TFolderListing {
public:
    // Lists folder (with or without its trailing "\"); 0, or the system's error
    // (ERROR_PATH_NOT_FOUND for a folder that is not there). A set cancel flag stops it
    // with ERROR_REQUEST_ABORTED.
    DWORD Read(const std::string& folder, volatile LONG* cancel = nullptr);
    // The entry named name (no folder part; letter case ignored as the file system
    // ignores it); null when the folder has none.
    const TFolderEntry* Find(const std::string& name) const { return Find(name.data(), name.size()); }
    const TFolderEntry* Find(const char* name, size_t size) const;
    // name as the system sees it now (after a copy put in place or a file removed).
    void Refresh(const std::string& folder, const std::string& name);

private:
    std::unordered_map<std::string, TFolderEntry> FEntries;  // by upper-case name
    mutable std::string FKey;                                // the key of the last Find, kept for its buffer
};

// The entry of a file at path from a direct look (one call); false when there is none.
bool LookAtFile(const std::string& path, TFolderEntry& entry);

// Looks at local files through one listing of each folder, made at the first look into it.
// For files that only this process changes meanwhile (it says so through Refresh).
class TFolderLooks {
public:
    // What stands at path; null when nothing does.
    const TFolderEntry* Look(const std::string& path);
    // path has changed since its folder was listed.
    void Refresh(const std::string& path);

private:
    struct TFolder {
        bool Listed = false;  // false: a folder that cannot be listed is looked into name by name
        TFolderListing Entries;
        TFolderEntry Direct;  // the last direct look's answer
    };
    // The folder of path, listed; nameAt: where its name starts in path.
    TFolder& FolderOf(const std::string& path, size_t& nameAt);
    std::map<std::string, TFolder> FFolders;  // by folder as given, with its "\"
    TFolder* FLast = nullptr;                 // the last one asked for (files come folder by folder)
    std::string FLastFolder;
};
