// Versions for distpack's verbs.
#include "UToolVersions.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"

namespace distpack {

TVersionParts CheckedVersion(const std::string& text, const std::string& from) {
    TVersionParts parts;
    if (!StrToVersion(text.c_str(), parts))
        throw Exception(Format("Version \"%s\" (%s) is not a four-part version", text.c_str(), from.c_str()));
    if (VersionToStr(parts) != text)
        throw Exception(
            Format("Version \"%s\" (%s) must be written as %s: the system compares the name's version "
                   "with the trailer's as text",
                   text.c_str(), from.c_str(), VersionToStr(parts).c_str()));
    return parts;
}

// Only a program file ("MZ") can hold a version resource: the resource reader maps any
// other file whole for nothing.
static bool IsProgramFile(const std::string& file) {
    TFileHandle h(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    char head[2] = {0, 0};
    DWORD got = 0;
    return h && ReadFile(h.Get(), head, 2, &got, nullptr) && got == 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string OwnVersion(const std::string& file, std::string& from,
                       const std::function<bool(const std::string&)>& exists) {
    return OwnVersion(file, IsProgramFile(file), from, exists);
}

std::string OwnVersion(const std::string& file, bool program, std::string& from,
                       const std::function<bool(const std::string&)>& exists) {
    std::string version = program ? GetFileVersionStr(file) : std::string();
    if (!version.empty()) {
        from = "version resource";
        return version;
    }
    from = GetVerFileName(file);
    // Asking the profile functions about a file that is not there costs far more than
    // looking for it first.
    if (!(exists ? exists(from) : FileExistsA(from))) return std::string();
    std::string crc;
    static_cast<void>(ReadVerFile(file, version, crc));  // unreadable: no version
    return version;
}

}  // namespace distpack
