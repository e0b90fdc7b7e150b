#include "UStrCore.h"

#include "UAnsiCase.h"
#include "USysCore.h"

namespace {
// SplitString belongs to the unit UStrUtils; its assertion names that unit.
const char kStrUtilsUnit[] = "UStrUtils.cpp";
// The cast keeps bytes above 127, negative where char is signed, from counting as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string TrimLeft(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return s.substr(b);
}

std::string TrimRight(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

void TrimInPlace(std::string& s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    s.resize(e);
    size_t b = 0;
    while (b < e && IsBlank(s[b])) ++b;
    s.erase(0, b);
}

std::string ReplaceAllNoCase(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    const std::string upText = AnsiUpperCase(text), upFrom = AnsiUpperCase(from);
    std::string out;
    size_t b = 0;
    for (size_t p; (p = upText.find(upFrom, b)) != std::string::npos; b = p + from.size())
        out.append(text, b, p - b) += to;
    out.append(text, b, std::string::npos);
    return out;
}

void SplitString(const std::string& text, const std::string& separators, std::vector<std::string>* list) {
    ORVEL_ASSERT(list != nullptr, kStrUtilsUnit, __LINE__);
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // The end of the text closes the last piece like a separator.
        if (i == text.size() || separators.find(text[i]) != std::string::npos) {
            std::string piece = Trim(text.substr(start, i - start));
            if (!piece.empty()) list->push_back(piece);
            start = i + 1;
        }
    }
}
