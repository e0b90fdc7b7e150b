#include "UFilePaths.h"

#include "USysUtils.h"

#include <windows.h>

namespace {

bool IsLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

size_t LastDelimiter(const std::string& s) { return s.find_last_of("\\:"); }

// The platform's full-path function for either width of text.
template <class Char, class Fn>
std::basic_string<Char> FullPathOf(const std::basic_string<Char>& name, Fn fullPathName) {
    // Most paths fit the buffer on the stack; a longer one is asked for again at its size.
    Char local[MAX_PATH + 1];
    DWORD n = fullPathName(name.c_str(), MAX_PATH + 1, local, nullptr);
    if (n == 0) return name;
    if (n < MAX_PATH + 1) return std::basic_string<Char>(local, n);
    std::vector<Char> buf(n + 1);
    for (;;) {
        n = fullPathName(name.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return name;
        if (n < buf.size()) return std::basic_string<Char>(buf.data(), n);
        buf.resize(n + 1);
    }
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string AddPathDelimiter(const std::string& folder) {
    if (folder.empty()) return folder;
    char last = folder.back();
    if (last == ':' || last == '\\') return folder;
    if (folder.size() == 1 && IsLatinLetter(folder[0])) return folder + ":\\";
    return folder + "\\";
}

std::string ExtractFilePath(const std::string& fileName) {
    size_t p = LastDelimiter(fileName);
    return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& fileName) {
    size_t p = LastDelimiter(fileName);
    return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    size_t delim = LastDelimiter(fileName);
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return std::string();
    return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    std::string cur = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - cur.size()) + ext;
}

bool SameFileName(const std::string& a, const std::string& b) { return SameTextLocale(a, b); }

std::string ExtractFileDir(const std::string& fileName) {
    std::string dir = ExtractFilePath(fileName);
    if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':' && dir[dir.size() - 2] != '\\')
        dir.pop_back();
    return dir;
}

std::string ExpandFileName(const std::string& name) { return FullPathOf(name, &GetFullPathNameA); }

std::wstring ExpandFileNameW(const std::wstring& name) { return FullPathOf(name, &GetFullPathNameW); }

std::string ExtractFileDrive(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && IsLatinLetter(path[0])) return path.substr(0, 2);
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos) return path;
        size_t share = path.find_first_of("\\/", server + 1);
        return share == std::string::npos ? path : path.substr(0, share);
    }
    return std::string();
}

namespace {

// The components of a path after its drive part, walked in place: a registry derives an
// alias so for each of its files, and PathComponents copies them out.
class TComponentWalk {
public:
    explicit TComponentWalk(const std::string& path) : FPath(path), FPos(ExtractFileDrive(path).size()) { Next(); }
    bool More() const { return FLength > 0; }
    const char* Data() const { return FPath.data() + FBegin; }
    size_t Length() const { return FLength; }
    void Next() {
        while (FPos < FPath.size() && IsPathSeparator(FPath[FPos])) ++FPos;
        FBegin = FPos;
        while (FPos < FPath.size() && !IsPathSeparator(FPath[FPos])) ++FPos;
        FLength = FPos - FBegin;
    }

private:
    const std::string& FPath;
    size_t FPos, FBegin = 0, FLength = 0;
};

}  // namespace

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> parts;
    for (TComponentWalk walk(path); walk.More(); walk.Next()) parts.emplace_back(walk.Data(), walk.Length());
    return parts;
}

bool RelativePathFrom(const std::string& baseFolder, const std::string& path, std::string& rel) {
    rel.clear();
    if (!SameFileName(ExtractFileDrive(baseFolder), ExtractFileDrive(path))) return false;
    TComponentWalk from(baseFolder), to(path);
    while (from.More() && to.More() && CompareTextLocale(from.Data(), from.Length(), to.Data(), to.Length()) == 0) {
        from.Next();
        to.Next();
    }
    for (; from.More(); from.Next()) rel += "..\\";
    for (bool first = true; to.More(); to.Next(), first = false) {
        if (!first) rel += '\\';
        rel.append(to.Data(), to.Length());
    }
    return true;
}

std::string ExcludeTrailingBackslash(const std::string& text) {
    if (text.empty()) return text;
    const char* begin = text.c_str();
    const char* last = CharPrevA(begin, begin + text.size());  // whole characters in multi-byte code pages
    if (last == begin + text.size() - 1 && *last == '\\') return text.substr(0, text.size() - 1);
    return text;
}
