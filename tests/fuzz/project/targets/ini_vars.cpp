// The ini variable expander (SubstIniVars) on any text, differentially: against the
// expansion written out step by step (first "${", its name, the value, every occurrence
// replaced ignoring letter case, again), with the ini values drawn from the input.
// Input: the text, a NUL byte, then lines "name=value" giving the values of names.
#include "FuzzCheck.h"
#include "UIniFile.h"
#include "UStrCore.h"
#include "UStrUtils.h"
#include "USysCore.h"
#include "UVars.h"

#include <map>

namespace {

std::map<std::string, std::string> gValues;

bool Lookup(const std::string& name, std::string& value) {
    auto it = gValues.find(name);
    value = it == gValues.end() ? std::string() : it->second;
    return it != gValues.end();
}

// Every occurrence of what in text (letter case ignored) replaced by with, position by
// position from the left.
std::string ReplaceEvery(const std::string& text, const std::string& what, const std::string& with) {
    const std::string upWhat = AnsiUpperCase(what);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= what.size() && AnsiUpperCase(text.substr(i, what.size())) == upWhat) {
            out += with;
            i += what.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

enum class TOutcome { Text, Unclosed, ValueWithVars };

TOutcome Expand(std::string text, std::string& result) {
    for (size_t p; (p = text.find("${")) != std::string::npos;) {
        const size_t q = text.find('}', p + 2);
        if (q == std::string::npos) return TOutcome::Unclosed;
        const std::string name = text.substr(p + 2, q - p - 2);
        std::string value;
        Lookup(name, value);
        if (value.find("${") != std::string::npos) {
            result = value;
            return TOutcome::ValueWithVars;
        }
        text = ReplaceEvery(text, "${" + name + "}", value);
    }
    result = text;
    return TOutcome::Text;
}

}  // namespace

// The ini files behind the variables: the values of this input.
bool ReadIniVar(const std::string& ref, const std::string&, std::string& value) { return Lookup(ref, value); }
void WriteIniVar(const std::string&, const std::string&, const std::string&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    gValues.clear();
    if (nul != std::string::npos) {
        size_t b = nul + 1;
        while (b <= input.size()) {
            size_t e = input.find('\n', b);
            if (e == std::string::npos) e = input.size();
            const std::string line = input.substr(b, e - b);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) gValues.emplace(line.substr(0, eq), line.substr(eq + 1));
            b = e + 1;
        }
    }

    std::string expected;
    const TOutcome outcome = Expand(text, expected);
    try {
        const std::string got = SubstIniVars(text, "/base/");
        FUZZ_CHECK(outcome == TOutcome::Text);
        FUZZ_CHECK(got == expected);
        FUZZ_CHECK(got.find("${") == std::string::npos);
        FUZZ_CHECK(HasVars(text) || got == text);
    } catch (const EAssertionFailed& e) {
        FUZZ_CHECK(outcome == TOutcome::Unclosed);
        FUZZ_CHECK(std::string(e.what()).rfind("Assertion failure (UVars.cpp, line ", 0) == 0);
    } catch (const Exception& e) {
        FUZZ_CHECK(outcome == TOutcome::ValueWithVars);
        // The message shows the value as a zero-terminated text.
        const std::string shown = expected.substr(0, expected.find('\0'));
        FUZZ_CHECK(e.Message() == "SubstIniVars: \"" + shown + "\" - ini value cannot include vars");
    }
    return 0;
}
