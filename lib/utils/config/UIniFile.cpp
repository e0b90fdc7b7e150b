/*
 * Reads and writes single ini keys through whole parsed files. A reference is split into file,
 * section and key, and its file name is resolved before the file is touched. Reads go through one
 * cache shared by the process and guarded by a mutex, which compares size and write time before it
 * answers. Writes load a copy of their own, change it, rewrite the file and drop the cache entry
 * at the end. For a reference to a ".vendor" file, a read tries the plain name first and a write
 * changes the plain file, so the shipped one stays as it is.
 */
#include "UIniFile.h"

#include "UFileUtils.h"
#include "UIniCore.h"
#include "UStrUtils.h"
#include "USysUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

const char kUnit[] = "UIniFile.cpp";
const char kAppDataMacro[] = "[tavrix5appdata]";

// Key of a line: its text before the first "="; lines without "=" have none.
bool LineKey(const std::string& line, std::string& key) {
    // "a=b=c" has the key "a"; "=x" has an empty key, which is not the same as having none.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        key.clear();
        return false;
    }
    key = line.substr(0, eq);
    return true;
}

// Gives the first line with the key, or -1; lines without "=" are passed over even when key is
// empty.
int IndexOfKey(const std::vector<std::string>& lines, const std::string& key) {
    std::string k;
    for (size_t i = 0; i < lines.size(); ++i)
        if (LineKey(lines[i], k) && SameTextLocale(k, key)) return static_cast<int>(i);
    return -1;
}

// The coarsest last-write resolution of the file systems in use (FAT's two seconds): a
// file written less than this before it was read may change again with the same time.
const int64_t kRacyMargin = 2 * 10000000LL;  // in FILETIME units of 100 ns
const size_t kCacheFiles = 64;

// The halves are joined unsigned, so the shift cannot run into a sign bit: high 1 and low 5 give
// 4294967301.
int64_t FileTimeValue(const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Parsed ini files by full name (upper case), each with the size and last-write time it
// had when it was read. An entry serves a read only while one attribute query finds both
// unchanged; a file whose time was too close to the time of reading to tell a later
// change is never kept.
class TIniFileCache {
public:
    // The parsed file, or null when no file of that name exists.
    std::shared_ptr<const TImprovedMemIniFile> Get(const std::string& fileName) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);  // before the query: a later write gets a later time
        WIN32_FILE_ATTRIBUTE_DATA a;
        const std::string key = AnsiUpperCase(fileName);
        if (!GetFileAttributesExA(fileName.c_str(), GetFileExInfoStandard, &a) ||
            (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Drop(key);
            return nullptr;
        }
        // Taken before the content is read: a change in between leaves an old stamp on newer text,
        // and the next query finds a different stamp and reads again.
        const TStamp stamp{(static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow,
                           FileTimeValue(a.ftLastWriteTime)};
        {
            // The lock covers the look-up but not the reading below, so a slow file does not hold
            // up readers of others; two threads may parse the same file, and the later result
            // replaces the earlier.
            std::lock_guard<std::mutex> lock(FLock);
            auto it = FFiles.find(key);
            if (it != FFiles.end() && it->second.Stamp == stamp) return it->second.Ini;
        }
        auto ini = std::make_shared<TImprovedMemIniFile>(std::string());
        try {
            ini->SetStrings(ReadFileBytes(fileName));
        } catch (...) {
            Drop(key);
            throw;
        }
        std::lock_guard<std::mutex> lock(FLock);
        // Written at second 10 and read at second 11, a file is not kept; read at second 12 it is.
        if (stamp.LastWrite + kRacyMargin <= FileTimeValue(now)) {
            // A full cache is emptied as a whole. Callers hold shared pointers, so the parsed
            // files they are using stay alive.
            if (FFiles.size() >= kCacheFiles) FFiles.clear();
            FFiles[key] = TEntry{stamp, ini};
        } else {
            FFiles.erase(key);
        }
        return ini;
    }

    // Expects the name already in upper case. It takes FLock itself, and the mutex is not
    // recursive, so it must not be called with the lock held.
    void Drop(const std::string& upperName) {
        std::lock_guard<std::mutex> lock(FLock);
        FFiles.erase(upperName);
    }

private:
    struct TStamp {
        int64_t Size, LastWrite;
        bool operator==(const TStamp& o) const { return Size == o.Size && LastWrite == o.LastWrite; }
    };
    struct TEntry {
        TStamp Stamp;
        std::shared_ptr<const TImprovedMemIniFile> Ini;
    };
    std::mutex FLock;
    std::unordered_map<std::string, TEntry> FFiles;
};

TIniFileCache& IniFileCache() {
    static TIniFileCache cache;
    return cache;
}

void DropCachedIniFile(const std::string& fileName) { IniFileCache().Drop(AnsiUpperCase(fileName)); }

// Drops a file's entry when a write to it ends, whichever way.
struct TDropOnExit {
    // Holds a reference: the string must outlive the guard, so it has to be declared before it.
    const std::string& FileName;
    ~TDropOnExit() { DropCachedIniFile(FileName); }
};

}  // namespace

const char kIniEmptyValue[] = "ReadIniString_EmptyValue";
const char kVendorExt[] = ".vendor";

// ---- TImprovedMemIniFile

TImprovedMemIniFile::TImprovedMemIniFile(const std::string& fileName, bool keepComments)
    : FFileName(fileName), FKeepComments(keepComments) {
    if (!fileName.empty() && FileExistsA(fileName)) SetStrings(ReadFileBytes(fileName));
}

void TImprovedMemIniFile::SetStrings(const std::string& text) { FSections = ParseIniText(text, FKeepComments); }

std::string TImprovedMemIniFile::GetStrings() const { return FormatIniText(FSections); }

// The first section of that name answers; a repeated one further down is not reached. The pointer
// is good until FSections changes.
const TImprovedMemIniFile::TSection* TImprovedMemIniFile::Find(const std::string& section) const {
    for (const TSection& s : FSections)
        if (SameTextLocale(s.Name, section)) return &s;
    return nullptr;
}

TImprovedMemIniFile::TSection* TImprovedMemIniFile::Find(const std::string& section) {
    return const_cast<TSection*>(static_cast<const TImprovedMemIniFile*>(this)->Find(section));
}

std::string TImprovedMemIniFile::ReadString(const std::string& section, const std::string& key,
                                            const std::string& def) const {
    const TSection* s = Find(section);
    if (!s) return def;
    int i = IndexOfKey(s->Lines, key);
    if (i < 0) return def;
    const std::string& line = s->Lines[static_cast<size_t>(i)];
    // IndexOfKey matches just lines with "=", so find succeeds here. The value is what follows,
    // spaces included: "a= b" gives " b".
    return line.substr(line.find('=') + 1);
}

void TImprovedMemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TSection* s = Find(section);
    if (!s) {
        FSections.push_back(TSection{section, {}});
        s = &FSections.back();
    }
    // A match is replaced in place, which also takes over the caller's spelling of the key.
    int i = IndexOfKey(s->Lines, key);
    if (i < 0)
        s->Lines.push_back(key + "=" + value);
    else
        s->Lines[static_cast<size_t>(i)] = key + "=" + value;
}

void TImprovedMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TSection* s = Find(section);
    if (!s) return;
    int i = IndexOfKey(s->Lines, key);
    if (i >= 0) s->Lines.erase(s->Lines.begin() + i);
}

void TImprovedMemIniFile::EraseSection(const std::string& section) {
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if (SameTextLocale(it->Name, section)) {
            FSections.erase(it);
            return;
        }
}

void TImprovedMemIniFile::ReadSection(const std::string& section, std::vector<std::string>& keys) const {
    keys.clear();
    const TSection* s = Find(section);
    if (!s) return;
    std::string k;
    for (const std::string& line : s->Lines) {
        // The result can be ignored because LineKey empties k for a line without "="; such a line
        // adds an empty key, which keeps keys in step with the lines.
        LineKey(line, k);
        keys.push_back(k);
    }
}

void TImprovedMemIniFile::ReadSections(std::vector<std::string>& sections) const {
    sections.clear();
    for (const TSection& s : FSections) sections.push_back(s.Name);
}

void TImprovedMemIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& lines) const {
    lines.clear();
    if (const TSection* s = Find(section)) lines = s->Lines;
}

int TImprovedMemIniFile::GetSectionSize(const std::string& section) const {
    const TSection* s = Find(section);
    return s ? static_cast<int>(s->Lines.size()) : -1;
}

void TImprovedMemIniFile::UpdateFile() const {
    // Set up before the write, so the entry goes even when the write throws.
    TDropOnExit drop{FFileName};
    WriteFileAtomic(FFileName, GetStrings());
}

// ---- File names and references

bool HasFileExt(const std::string& fileName, const std::string& ext) {
    return SameTextLocale(ExtractFileExt(fileName), ext);
}

std::string RemoveFileExt(const std::string& fileName, const std::string& ext) {
    if (!HasFileExt(fileName, ext)) return fileName;
    return fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size());
}

std::string AddVendorExt(const std::string& fileName, const std::string& ext) {
    return HasFileExt(fileName, kVendorExt) ? fileName : fileName + ext;
}

std::string ResolveVendorFile(const std::string& fileName, const std::string& ext) {
    if (!HasFileExt(fileName, ext)) return fileName;
    std::string plain = RemoveFileExt(fileName, ext);
    return FileExistsA(plain) ? plain : fileName;
}

bool ParseIniRef(const std::string& ref, TIniRef& parsed) {
    // "a.ini:Net\Port" gives a.ini, Net and Port; "Port" alone gives the section Main of the
    // default file.
    parsed = TIniRef();
    std::string rest = Trim(ref);
    if (rest.empty()) return false;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        parsed.FileName = rest.substr(0, colon);
        rest.erase(0, colon + 1);
        ORVEL_ASSERT(!rest.empty(), kUnit, __LINE__);
    } else {
        parsed.FileName = ChangeFileExt(GetAppFileName(), ".ini.vendor");
    }
    size_t sep = rest.find('\\');
    // The slash counts only without a backslash: "a/b\c" is the key "c" in the section "a/b".
    if (sep == std::string::npos) sep = rest.find('/');
    if (sep != std::string::npos) {
        parsed.Section = rest.substr(0, sep);
        parsed.Key = rest.substr(sep + 1);
        ORVEL_ASSERT(!parsed.Key.empty(), kUnit, __LINE__);
    } else {
        parsed.Section = "Main";
        parsed.Key = rest;
    }
    return true;
}

std::string GetAppDataFolder() {
    std::string dirName;
    // This reference holds no macro; with one, ResolveIniFileName would call back here without
    // end.
    if (!ReadIniVar("branch.ini.vendor:Main\\DirName", GetExeFolder(), dirName)) dirName = "Tavrix5";
    char buf[MAX_PATH + 1] = {0};
    std::string root;
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf)))
        root = AddPathDelimiter(buf);
    return root + dirName + "\\";
}

std::string ResolveIniFileName(const std::string& fileName, const std::string& basePath) {
    if (fileName.find(kAppDataMacro) != std::string::npos) {
        size_t p = AnsiUpperCase(fileName).find(AnsiUpperCase(kAppDataMacro));
        return fileName.substr(0, p) + GetAppDataFolder() + fileName.substr(p + sizeof(kAppDataMacro) - 1);
    }
    return ExpandFileNameEx(fileName, basePath.empty() ? GetExeFolder() : basePath);
}

bool ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                   std::string& value) {
    value.clear();
    std::shared_ptr<const TImprovedMemIniFile> ini = IniFileCache().Get(fileName);
    if (!ini) return false;
    // A key that is present but empty gives true and ""; a missing one comes back as the marker
    // and gives false.
    std::string v = ini->ReadString(section, key, kIniEmptyValue);
    if (v == kIniEmptyValue) return false;
    value = v;
    return true;
}

bool ReadIniVar(const std::string& ref, const std::string& basePath, std::string& value) {
    value.clear();
    TIniRef r;
    if (!ParseIniRef(ref, r)) return false;
    std::string file = ResolveIniFileName(r.FileName, basePath);
    // For a.ini.vendor the override a.ini is asked first; a key it lacks falls through to the
    // shipped file.
    if (HasFileExt(file, kVendorExt) && ReadIniString(RemoveFileExt(file, kVendorExt), r.Section, r.Key, value))
        return true;
    return ReadIniString(file, r.Section, r.Key, value);
}

void WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value) {
    TImprovedMemIniFile ini(fileName);
    try {
        ini.WriteString(section, key, value);
    } catch (...) {
        ini.UpdateFile();
        throw;
    }
    ini.UpdateFile();
}

void WriteIniVar(const std::string& ref, const std::string& value, const std::string& basePath) {
    TIniRef r;
    if (!ParseIniRef(ref, r)) return;
    const std::string file = ResolveIniFileName(r.FileName, basePath);
    CheckDirAccess(ExtractFilePath(file));
    std::string current;
    // Reads the named file directly, not through ReadIniVar, which would let an existing override
    // hide the default.
    static_cast<void>(ReadIniString(file, r.Section, r.Key, current));  // a missing key reads as ""
    const bool vendor = HasFileExt(file, kVendorExt);
    const std::string plain = vendor ? RemoveFileExt(file, kVendorExt) : file;
    TDropOnExit drop{plain};  // also when the override is deleted
    // With Port=80 shipped, writing 80 takes Port out of the override, and writing 81 stores
    // Port=81 there.
    if (vendor && current == value) {
        // Back to the shipped default: the override goes.
        std::string old;
        // Nothing is overridden, so the plain file is neither rewritten nor created.
        if (!ReadIniString(plain, r.Section, r.Key, old)) return;
        TImprovedMemIniFile ini(plain);
        auto finish = [&] {
            std::vector<std::string> sections;
            ini.ReadSections(sections);
            if (sections.empty())
                DeleteFileChecked(plain, false);
            else
                ini.UpdateFile();
        };
        try {
            ini.DeleteKey(r.Section, r.Key);
            // A missing section has size -1 and does not match. Comment lines were dropped on
            // loading, so a section left with comments alone counts as empty.
            if (ini.GetSectionSize(r.Section) == 0) ini.EraseSection(r.Section);
        } catch (...) {
            finish();
            throw;
        }
        finish();
        return;
    }
    WriteIniString(plain, r.Section, r.Key, value);
}
