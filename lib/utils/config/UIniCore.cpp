/*
 * Turns ini text into an ordered list of sections and back again; what the parser drops or trims
 * is missing from the text formatted from its result.
 */
#include "UIniCore.h"

#include "UStrCore.h"

std::vector<TIniSection> ParseIniText(const std::string& text, bool keepComments) {
    std::vector<TIniSection> sections;
    TIniSection* current = nullptr;
    size_t b = 0;
    while (b < text.size()) {
        size_t e = text.find_first_of("\r\n", b);
        if (e == std::string::npos) e = text.size();
        std::string line = Trim(text.substr(b, e - b));
        b = e;
        if (b < text.size() && text[b] == '\r') ++b;  // CR LF, CR
        if (b < text.size() && text[b] == '\n') ++b;  // CR LF, LF
        if (line.empty()) continue;
        if (!keepComments && (line[0] == '#' || line[0] == ';')) continue;
        // "[]" passes this test and opens a section with an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back(TIniSection{line.substr(1, line.size() - 2), {}});
            // push_back may move the sections already stored, so the pointer is taken anew after
            // each one.
            current = &sections.back();
        } else if (current) {
            current->Lines.push_back(line);
        }
    }
    return sections;
}

std::string FormatIniText(const std::vector<TIniSection>& sections) {
    std::string out;
    for (const TIniSection& s : sections) {
        out += "[" + s.Name + "]\r\n";
        for (const std::string& line : s.Lines) out += line + "\r\n";
        out += "\r\n";
    }
    return out;
}
