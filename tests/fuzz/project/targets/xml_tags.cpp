// The element scan of distpack on any bytes: what it takes for a text has every element
// inside the bytes, each start tag where it says, its attributes inside the tag, its
// parent before it, and the line of its "<" counted right.
#include "FuzzCheck.h"
#include "UXmlTags.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TXmlElement> elements;
    std::string reason;
    int line = 0;
    if (!ScanXmlTags(text, elements, reason, line)) {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(line >= 1 && line <= 1 + std::count(text.begin(), text.end(), '\n'));
        return 0;
    }
    FUZZ_CHECK(!elements.empty());
    for (size_t i = 0; i < elements.size(); ++i) {
        const TXmlElement& e = elements[i];
        FUZZ_CHECK(e.Begin < e.AttrsEnd && e.AttrsEnd < e.End && e.End <= size);
        FUZZ_CHECK(text[e.Begin] == '<' && text[e.End - 1] == '>');
        FUZZ_CHECK(text.compare(e.Begin + 1, e.Name.size(), e.Name) == 0);
        FUZZ_CHECK(e.Parent == TXmlElement::kNone || e.Parent < i);
        FUZZ_CHECK(i == 0 || elements[i - 1].Begin < e.Begin);
        FUZZ_CHECK(e.Line == 1 + std::count(text.begin(), text.begin() + e.Begin, '\n'));
        for (const TXmlAttr& a : e.Attrs) {
            FUZZ_CHECK(e.Begin < a.Begin && a.Begin < a.ValueBegin && a.ValueBegin <= a.ValueEnd &&
                       a.ValueEnd < e.AttrsEnd);
            FUZZ_CHECK(text.compare(a.Begin, a.Name.size(), a.Name) == 0);
            FUZZ_CHECK(text[a.ValueEnd] == text[a.ValueBegin - 1]);
        }
    }
    return 0;
}
