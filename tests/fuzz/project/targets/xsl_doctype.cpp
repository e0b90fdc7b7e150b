// Whether a stylesheet's text names an external subset in its document type, on any
// bytes: the scan ends without reading past the text, and agrees with a reading by
// words: the declaration's head (up to its internal subset or its end) split at blanks,
// whose second word begins with SYSTEM or PUBLIC. A text without a declaration counts as
// one with an external subset.
#include "FuzzCheck.h"
#include "UXslIncludes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ByWords(const std::string& xml) {
    const size_t at = xml.find("<!DOCTYPE");
    if (at == std::string::npos) return true;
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
    const size_t at = xml.find("<!DOCTYPE");
    if (at != std::string::npos) {
        const size_t end = xml.find_first_of("[>", at + 9);
        if (end != std::string::npos)
            FUZZ_CHECK(XslDeclaresExternalSubset(xml.substr(0, end + 1) + "SYSTEM") == XslDeclaresExternalSubset(xml));
    }
    return 0;
}
