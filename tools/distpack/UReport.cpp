// Text lines or one JSON document for the verbs' findings.
#include "UReport.h"

#include "UStrUtils.h"
#include "USysUtils.h"

#include <cstdio>

namespace distpack {

// The text goes in as an argument of "%s", so a percent sign in a file name prints as it is.
void Out(const std::string& line) { std::printf("%s\n", StrToOem(line).c_str()); }
void Err(const std::string& line) { std::fprintf(stderr, "%s\n", StrToOem(line).c_str()); }

// Both conversion calls pass an explicit length, so n counts no terminator. Empty text returns
// early because the conversion fails on a zero length.
std::string JsonText(const std::string& ansi) {
    const std::wstring wide = AnsiToWide(ansi);
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

void TReport::Add(const char* key, nlohmann::json entry, const std::string& line) {
    if (!FJson) {
        Out(line);
        return;
    }
    // The entry is this method's own copy, so the line is added without touching the caller's
    // object. A key not seen before starts as null, which push_back turns into an array.
    entry["line"] = JsonText(line);
    FDoc[key].push_back(std::move(entry));
}

void TReport::List(const char* key) {
    // Entries added earlier stay, so the order of List and Add does not matter.
    if (!FDoc.contains(key)) FDoc[key] = nlohmann::json::array();
}

void TReport::Summary(const std::string& line) {
    if (FJson)
        FDoc["summary"] = JsonText(line);
    else
        Out(line);
}

int TReport::Finish(int exitCode) {
    if (FJson) {
        FDoc["exit-code"] = exitCode;
        const std::string text = FDoc.dump(2);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
    return exitCode;
}

}  // namespace distpack
