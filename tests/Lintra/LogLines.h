// Reading the factory's log lines in tests: the lines of a file, the text after the
// timestamp, the timestamp against the local clock, the compact duration form.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// "C:\x\test.exe" -> "C:\x\test" + ext
inline std::string BesideExe(const std::string& ext) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string p(buf, n);
    return p.substr(0, p.rfind('.')) + ext;
}

// Removes the factory's debug and error logs beside the executable, so that a test
// starts and ends without them.
inline void DeleteLintraLogs() {
    DeleteFileA(BesideExe(".lintra.log").c_str());
    DeleteFileA(BesideExe(".lintra.error.log").c_str());
}

// Lines ending in CR LF (a last line without it counts too).
inline std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
        lines.push_back(text.substr(start, eol - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Seconds between the "dd.mm.yyyy hh:mm:ss" at the start of line and the local clock
// (a huge number when the line does not start so).
inline long long SecondsFromNow(const std::string& line) {
    int d, mo, y, h, mi, s, used = 0;
    if (std::sscanf(line.c_str(), "%2d.%2d.%4d %d:%2d:%2d%n", &d, &mo, &y, &h, &mi, &s, &used) != 6 || used < 17)
        return 1LL << 30;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME a, b;
    if (!SystemTimeToFileTime(&st, &a) || !SystemTimeToFileTime(&now, &b)) return 1LL << 30;
    auto v = [](FILETIME f) { return (static_cast<long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 10000000; };
    return v(b) - v(a);
}

// The text after "dd.mm.yyyy hh:mm:ss: " ("<no timestamp>" when there is none).
inline std::string AfterTimestamp(const std::string& line) {
    int d, mo, y, h, mi, s, used = 0;
    if (std::sscanf(line.c_str(), "%2d.%2d.%4d %d:%2d:%2d%n", &d, &mo, &y, &h, &mi, &s, &used) != 6 ||
        line.compare(used, 2, ": ") != 0)
        return "<no timestamp> " + line;
    return line.substr(used + 2);
}

// "0ms", "5s:250ms", "1h:02m:03s:004ms": parts with units in this order, the first
// without leading zeros, the later ones padded (2 digits, milliseconds 3).
inline bool IsCompactDuration(const std::string& text) {
    static const char* const units[] = {"h", "m", "s", "ms"};
    static const size_t widths[] = {2, 2, 2, 3};
    size_t pos = 0, unit = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t digits = 0;
        while (pos + digits < text.size() && isdigit(static_cast<unsigned char>(text[pos + digits]))) ++digits;
        if (digits == 0) return false;
        const std::string rest = text.substr(pos + digits);
        size_t u = unit;
        // "m" must not take the "ms" of milliseconds.
        while (u < 4 && !(rest.compare(0, strlen(units[u]), units[u]) == 0 &&
                          (std::string(units[u]) != "m" || rest.compare(0, 2, "ms") != 0)))
            ++u;
        if (u == 4) return false;
        if (first ? (digits > 1 && text[pos] == '0') : digits != widths[u]) return false;
        pos += digits + strlen(units[u]);
        unit = u + 1;
        first = false;
        if (pos == text.size()) return true;
        if (text[pos] != ':') return false;
        ++pos;
    }
    return false;
}
