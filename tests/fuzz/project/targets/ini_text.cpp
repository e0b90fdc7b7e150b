// The parser of the ini file text on any bytes: every kept line is trimmed, non-empty
// and holds no line break, comments go unless kept, and writing the sections back gives
// a text that reads as the same sections.
#include "FuzzCheck.h"
#include "UIniCore.h"

namespace {
bool Trimmed(const std::string& s) {
    return !s.empty() && static_cast<unsigned char>(s.front()) > 32 && static_cast<unsigned char>(s.back()) > 32;
}
bool SameSections(const std::vector<TIniSection>& a, const std::vector<TIniSection>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].Lines != b[i].Lines) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool keepComments = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<TIniSection> sections = ParseIniText(text, keepComments);
    for (const TIniSection& s : sections) {
        FUZZ_CHECK(s.Name.find_first_of("\r\n") == std::string::npos);
        for (const std::string& line : s.Lines) {
            FUZZ_CHECK(Trimmed(line));
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
            FUZZ_CHECK(keepComments || (line[0] != '#' && line[0] != ';'));
            FUZZ_CHECK(!(line.size() >= 2 && line.front() == '[' && line.back() == ']'));
        }
    }
    const std::string written = FormatIniText(sections);
    FUZZ_CHECK(SameSections(ParseIniText(written, keepComments), sections));
    FUZZ_CHECK(FormatIniText(ParseIniText(written, keepComments)) == written);
    return 0;
}
