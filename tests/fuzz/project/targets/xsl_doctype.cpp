// Whether a stylesheet's text names an external subset in its document type, on any
// bytes: the scan ends without reading past the text, and agrees with a reading by
// words: the declaration's head (up to its internal subset or its end) split at blanks,
// whose second word begins with SYSTEM or PUBLIC. The declaration is what the text begins
// with once its leading comments and processing instructions are cut off (a comment may
// hold the same words); a text without a declaration there counts as one with an external
// subset.
#include "FuzzCheck.h"
#include "UXslIncludes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the declaration must begin: past blanks, comments and processing instructions;
// npos when one of these is not closed.
size_t DeclarationAt(const std::string& xml) {
    std::string rest = xml;
    for (;;) {
        size_t lead = 0;
        while (lead < rest.size() && Blank(rest[lead])) ++lead;
        rest.erase(0, lead);
        std::string close;
        if (rest.rfind("<!--", 0) == 0)
            close = "-->";
        else if (rest.rfind("<?", 0) == 0)
            close = "?>";
        else
            return xml.size() - rest.size();
        const size_t end = rest.find(close, close == "-->" ? 4 : 2);
        if (end == std::string::npos) return std::string::npos;
        rest.erase(0, end + close.size());
    }
}

bool ByWords(const std::string& xml) {
    const size_t at = DeclarationAt(xml);
    if (at == std::string::npos || xml.compare(at, 9, "<!DOCTYPE") != 0) return true;
    std::string head = xml.substr(at + 9);
    head = head.substr(0, head.find_first_of("[>"));
    std::vector<std::string> words;
    std::string word;
    for (char c : head + " ") {
        if (!Blank(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words.size() >= 2 && (words[1].compare(0, 6, "SYSTEM") == 0 || words[1].compare(0, 6, "PUBLIC") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(XslDeclaresExternalSubset(xml) == ByWords(xml));
    // What follows the declaration's head does not change the answer.
    const size_t at = DeclarationAt(xml);
    if (at != std::string::npos && xml.compare(at, 9, "<!DOCTYPE") == 0) {
        const size_t end = xml.find_first_of("[>", at + 9);
        if (end != std::string::npos)
            FUZZ_CHECK(XslDeclaresExternalSubset(xml.substr(0, end + 1) + "SYSTEM") == XslDeclaresExternalSubset(xml));
    }
    return 0;
}
