// Mount parameters: the "params" list and the filling of ${name} / ${name=default}.
// Input: the list, a NUL byte, the XML text.
//  - Items are the trimmed, non-empty pieces between ";": no item holds ";" and none
//    has blanks at its ends.
//  - The filling ends (with a text, or ERegExprError for a name that is no valid
//    expression), never crashes. Text without "${" comes back unchanged unless a name
//    reaches outside its place in the expression ("|", ")" or "\" in it).
#include "FuzzCheck.h"
#include "UMountParams.h"
#include "URegExpr.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string list = input.substr(0, nul);
    const std::string xml = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    bool namesStayInPlace = true;
    for (const TMountParam& p : ParseMountParams(list)) {
        if (p.Name.find_first_of("|)\\") != std::string::npos) namesStayInPlace = false;
        const std::string item = p.Name + (p.Value.empty() && p.Name.empty() ? "" : "=") + p.Value;
        FUZZ_CHECK(item.find(';') == std::string::npos);
        if (!p.Name.empty()) FUZZ_CHECK(static_cast<unsigned char>(p.Name[0]) > 32);
    }
    try {
        const std::string out = SubstMountParamsText(xml, list);
        if (namesStayInPlace && xml.find("${") == std::string::npos) FUZZ_CHECK(out == xml);
    } catch (const ERegExprError&) {}
    return 0;
}
