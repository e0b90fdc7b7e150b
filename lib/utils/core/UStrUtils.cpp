#include "UStrUtils.h"

#include "USysUtils.h"

#include <windows.h>
#include <wininet.h>

namespace {
const char kUnit[] = "UStrUtils.cpp";
}

bool StrToBoolean(const std::string& text, bool def) {
    std::string s = Trim(text);
    if (s.empty()) return def;
    static const char* const kFalse[] = {"", "0", "n", "no", "false"};
    static const char* const kTrue[] = {"1", "y", "yes", "true"};
    for (const char* f : kFalse)
        if (SameTextAscii(s, f)) return false;
    for (const char* t : kTrue)
        if (SameTextAscii(s, t)) return true;
    throw Exception(
        Format("\"%s\" is invalid boolean node value, valid is [\"1\", \"y\", \"yes\", \"true\"], "
               "[\"\", \"0\", \"n\", \"no\", \"false\"]",
               s.c_str()));
}

bool MatchesText(const std::string& text, const std::vector<std::string>& list) {
    for (const std::string& e : list)
        if (SameTextAscii(text, e)) return true;
    return false;
}

int LastPos(const std::string& sub, const std::string& text) {
    if (sub.empty() || sub.size() > text.size()) return 0;
    size_t p = text.rfind(sub);
    // The found index is zero-based, so 1 is added and 0 stays free for "not found": "ab" in
    // "abcab" gives 4.
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string StrToOem(const std::string& text) {
    if (text.empty()) return text;
    std::string out(text.size(), '\0');
    // The call takes a length, so embedded null characters do not end the conversion.
    CharToOemBuffA(text.data(), &out[0], static_cast<DWORD>(text.size()));
    return out;
}

TUrlParts ParseUrl(const std::string& url) {
    ORVEL_ASSERT(url.size() <= 2055, kUnit, __LINE__);
    char scheme[33] = {0}, host[257] = {0}, user[129] = {0}, password[129] = {0};
    char path[2049] = {0}, extra[2049] = {0};
    URL_COMPONENTSA c;
    ZeroMemory(&c, sizeof c);
    c.dwStructSize = sizeof c;
    // Each part into its buffer, the length given as the buffer's size.
    const auto into = [](LPSTR& part, DWORD& length, auto& buffer) {
        part = buffer;
        // The buffer arrives as a reference to an array, so sizeof gives its full size; a pointer
        // parameter would give only the pointer's size.
        length = sizeof buffer;
    };
    into(c.lpszScheme, c.dwSchemeLength, scheme);
    into(c.lpszHostName, c.dwHostNameLength, host);
    into(c.lpszUserName, c.dwUserNameLength, user);
    into(c.lpszPassword, c.dwPasswordLength, password);
    into(c.lpszUrlPath, c.dwUrlPathLength, path);
    into(c.lpszExtraInfo, c.dwExtraInfoLength, extra);
    // Decoding escapes needs a buffer for every component, so user name and password get one too,
    // although the result leaves them out.
    if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), ICU_DECODE, &c))
        throw Exception(Format("ParseUrl: %s", SysErrorMessage(GetLastError()).c_str()));
    TUrlParts parts;
    parts.Scheme = scheme;
    parts.HostName = host;
    parts.Port = c.nPort;
    parts.UrlPath = path;
    parts.ExtraInfo = extra;
    if (Trim(parts.UrlPath).empty()) parts.UrlPath = "/";
    return parts;
}

std::string GetUrlPath(const std::string& url) { return ParseUrl(url).UrlPath; }
