#include "UFileVer.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <vector>

namespace {
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool ParseVersionPart(const char*& p, int32_t& value) {
    value = 0;
    const char* start = p;
    // The guard (value + digit at most 214748364) keeps value * 10 + digit inside int32
    // for every accepted digit; written as a subtraction, because after ten digits the
    // sum itself would overflow and let an eleventh digit through.
    while (IsDigit(*p) && value <= 214748364 - (*p - '0')) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    return p != start && !IsDigit(*p);
}

bool StrToVersion(const char* text, TVersionParts& parts) {
    if (!text) return false;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (!ParseVersionPart(p, parts[i])) return false;
        if (i < 3) {
            if (*p == '\0') return false;
            ++p;  // the separator, whatever non-digit it is
        }
    }
    return true;
}

bool IsVersionText(const std::string& text) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        int32_t part;
        if (!ParseVersionPart(p, part)) return false;
        if (i < 3 && *p++ != '.') return false;
    }
    // Nothing after the fourth part, an embedded zero byte included.
    return static_cast<size_t>(p - text.c_str()) == text.size();
}

std::string VersionToStr(const TVersionParts& parts, TVersionPartSet selected) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        if (!(selected & VersionPart(i + 1))) continue;
        if (!s.empty()) s += '.';
        s += std::to_string(parts[i]);
    }
    return s;
}

#ifdef _WIN32
namespace {
// The string-table key, kept as module text until the unit stops.
std::string gFileVersionQuery;

const std::string& FileVersionQuery() {
    if (gFileVersionQuery.empty()) gFileVersionQuery = "\\StringFileInfo\\041904E3\\FileVersion";
    return gFileVersionQuery;
}

// The version-information functions, bound on first use: most modules never read a
// version, and they need not load the library for it.
struct TVersionApi {
    decltype(&GetFileVersionInfoSizeA) InfoSize = nullptr;
    decltype(&GetFileVersionInfoA) Info = nullptr;
    decltype(&VerQueryValueA) Query = nullptr;
};

const TVersionApi& VersionApi() {
    static const TVersionApi api = [] {
        TVersionApi a;
        if (HMODULE h = LoadLibraryA("version.dll")) {
            a.InfoSize = reinterpret_cast<decltype(a.InfoSize)>(
                reinterpret_cast<void*>(GetProcAddress(h, "GetFileVersionInfoSizeA")));
            a.Info =
                reinterpret_cast<decltype(a.Info)>(reinterpret_cast<void*>(GetProcAddress(h, "GetFileVersionInfoA")));
            a.Query = reinterpret_cast<decltype(a.Query)>(reinterpret_cast<void*>(GetProcAddress(h, "VerQueryValueA")));
        }
        return a;
    }();
    return api;
}
}  // namespace

bool GetFileVersionParts(const std::string& fileName, TVersionParts& parts) {
    parts = TVersionParts();
    if (fileName.empty()) return false;
    try {
        const TVersionApi& api = VersionApi();
        if (!api.InfoSize || !api.Info || !api.Query) return false;
        DWORD handle = 0;
        DWORD size = api.InfoSize(fileName.c_str(), &handle);
        if (size == 0) return false;
        std::vector<char> info(size);
        if (!api.Info(fileName.c_str(), 0, size, info.data())) return false;
        char* value = nullptr;
        UINT len = 0;
        if (!api.Query(info.data(), FileVersionQuery().c_str(), reinterpret_cast<void**>(&value), &len) || !value ||
            len == 0)
            return false;
        // The value is counted in characters and normally ends with its zero; do not
        // rely on that.
        std::string text(value, strnlen(value, len));
        return StrToVersion(text.c_str(), parts);
    } catch (...) {
        return false;
    }
}

std::string GetFileVersionStr(const std::string& fileName) {
    TVersionParts parts;
    return GetFileVersionParts(fileName, parts) ? VersionToStr(parts) : std::string();
}

void UFileVer_Finalize() { std::string().swap(gFileVersionQuery); }
#endif
