#include "UDist.h"

#include "UFileUtils.h"
#include "UStream.h"

#include <windows.h>

#include <vector>

namespace {

std::string AnsiUpper(std::string s) {
    if (!s.empty()) CharUpperBuffA(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// The first occurrence of what in text, ignoring letter case (of the ANSI code page).
size_t FindIgnoreCase(const std::string& text, const std::string& what) {
    return AnsiUpper(text).find(AnsiUpper(what));
}

std::string ReplaceFirstIgnoreCase(const std::string& text, const std::string& what, const std::string& with) {
    size_t p = FindIgnoreCase(text, what);
    if (p == std::string::npos) return text;
    return text.substr(0, p) + with + text.substr(p + what.size());
}

}  // namespace

std::string GetDefaultDistDir(const std::string& baseDir) {
    std::string base = baseDir.empty() ? GetExeFolder() : AddPathDelimiter(baseDir);
    return AddPathDelimiter(ExpandFileNameEx("..", base));
}

std::string MakeDistFileName(const std::string& fileSpec, const std::string& fileVerStr, const std::string& rootDir,
                             const std::string& baseDir) {
    const std::string base = baseDir.empty() ? GetExeFolder() : AddPathDelimiter(baseDir);
    const std::string root = rootDir.empty() ? GetDefaultDistDir(base) : rootDir;
    std::string relative;
    if (!RelativePathFrom(base, fileSpec, relative))
        throw EDistPackerError(Format("File %s is not on the drive of the folder %s and has no distributive name",
                                      fileSpec.c_str(), base.c_str()));
    return AddPathDelimiter(root) + ".dist\\" + relative + "." + fileVerStr + ".dist";
}

std::string GetDistFileVersion(const std::string& distFileSpec) {
    const std::string name = ChangeFileExt(distFileSpec, "");
    std::string collected;
    int dots = 0;
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == '.') {
            if (++dots == 4) break;
        } else if (c < '0' || c > '9') {
            break;
        }
        collected.insert(collected.begin(), c);
    }
    TVersionParts parts;
    if (!StrToVersion(collected.c_str(), parts))
        throw EDistPackerError(
            Format("Invalid file version part in file %s", ShortFileName(distFileSpec).c_str()));
    return collected;
}

std::string DistFileNameToFileSpec(const std::string& distFileSpec, const std::string& targetDirName,
                                   bool keepEmpty) {
    const std::string suffix = Format(".%s.dist", GetDistFileVersion(distFileSpec).c_str());
    if (distFileSpec.find(suffix) == std::string::npos)
        throw EDistPackerError(Format("Distributive file name %s has invalid format", distFileSpec.c_str()));
    std::string dirName = targetDirName;
    if (dirName.empty() && !keepEmpty) dirName = GetFileDirName();
    std::string result = ReplaceFirstIgnoreCase(distFileSpec, suffix, "");
    return ReplaceFirstIgnoreCase(result, ".dist\\", AddPathDelimiter(dirName));
}

bool ReadPublicKeyResource(HMODULE module, std::string& record) {
    HRSRC res = FindResourceA(module, kPublicKeyResource, RT_RCDATA);
    if (!res) return false;
    HGLOBAL data = LoadResource(module, res);
    DWORD size = SizeofResource(module, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes && size > 0) RaiseLastOSError();
    record.assign(static_cast<const char*>(bytes), size);
    return true;
}

std::string GetVerFileName(const std::string& fileSpec) { return fileSpec + ".ver"; }

bool ReadVerFile(const std::string& fileSpec, std::string& version, std::string& crc) {
    // The profile functions look for a relative name in the system folder: give a full one.
    char full[MAX_PATH * 2];
    std::string name = GetVerFileName(fileSpec);
    DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    if (n > 0 && n < sizeof full) name.assign(full, n);
    auto read = [&](const char* key) {
        std::vector<char> buf(4096);
        DWORD got = GetPrivateProfileStringA("DistPack", key, "", buf.data(), static_cast<DWORD>(buf.size()),
                                             name.c_str());
        return std::string(buf.data(), got);
    };
    version = read("Version");
    crc = read("CRC");
    return !version.empty() && !crc.empty();
}
