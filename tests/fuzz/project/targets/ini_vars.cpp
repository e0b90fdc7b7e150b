// The ini variable expander (SubstIniVars) on any text, differentially: against the
// expansion written out step by step (first "${", its name, the value, every occurrence
// replaced ignoring letter case, again), with the ini values drawn from the input.
// Input: the text, a NUL byte, then lines "name=value" giving the values of names.
// Names are looked up as ini files, sections and keys are: without regard to letter case
// (a name spelt twice in the input keeps its first value), except for the
// application-data macro, which counts only in its own spelling. An expansion more than
// 64 MiB longer than the text, or one of more than 10000 passes beyond one per reference
// of the text, is refused; the expansion here leaves out inputs that grow past 256 KiB or
// 10000 passes (or cost it more than 16 Mi characters), so it only sees that a refusal
// never comes early.
#include "FuzzCheck.h"
#include "UIniFile.h"
#include "UStrCore.h"
#include "UStrUtils.h"
#include "USysCore.h"
#include "UVars.h"

#include <map>

namespace {

constexpr size_t kMaxGrowth = 64u << 20;
// Past this, the step-by-step expansion here takes too long: such an input is left out.
constexpr size_t kModelLimit = 256u << 10;
// Nor does it go on past this many characters over all passes.
constexpr size_t kModelWork = 16u << 20;
// Values read for one text at most (each pass of the rule reads one).
constexpr unsigned kMaxReads = 10000;

std::map<std::string, std::string> gValues;

std::string Key(const std::string& name) {
    return AnsiUpperCase(name) + (name.find("[tavrix5appdata]") != std::string::npos ? "\x01" : "");
}

bool Lookup(const std::string& name, std::string& value) {
    auto it = gValues.find(Key(name));
    value = it == gValues.end() ? std::string() : it->second;
    return it != gValues.end();
}

// Every occurrence of what in text (letter case ignored) replaced by with, from the left,
// each search going on after the last replacement.
std::string ReplaceEvery(const std::string& text, const std::string& what, const std::string& with) {
    const std::string upWhat = AnsiUpperCase(what), upText = AnsiUpperCase(text);
    std::string out;
    size_t i = 0;
    for (size_t at; (at = upText.find(upWhat, i)) != std::string::npos; i = at + what.size()) {
        out.append(text, i, at - i);
        out += with;
    }
    out.append(text, i, std::string::npos);
    return out;
}

enum class TOutcome { Text, Unclosed, ValueWithVars, TooLong, Unknown };

TOutcome Expand(std::string text, std::string& result) {
    unsigned passes = 0;
    size_t work = 0;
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
        work += text.size();
        if (text.size() > kModelLimit || ++passes > kMaxReads || work > kModelWork) return TOutcome::Unknown;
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
            if (eq != std::string::npos) gValues.emplace(Key(line.substr(0, eq)), line.substr(eq + 1));
            b = e + 1;
        }
    }

    std::string expected;
    TOutcome outcome = Expand(text, expected);
    if (outcome == TOutcome::Unknown) return 0;
    if (outcome == TOutcome::Text && expected.size() > text.size() + kMaxGrowth) outcome = TOutcome::TooLong;
    const std::string tooLong = "\" - expands to more than 67108864 bytes beyond its own length";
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
        // A text that grows too long is refused as soon as that is certain: before the
        // rule, which goes pass by pass, would come to a value or a reference it refuses.
        if (e.Message().size() >= tooLong.size() &&
            e.Message().compare(e.Message().size() - tooLong.size(), tooLong.size(), tooLong) == 0) {
            FUZZ_CHECK(outcome != TOutcome::Text);
            FUZZ_CHECK(e.Message().rfind("SubstIniVars: \"", 0) == 0);
            return 0;
        }
        // Never more reads than the rule's passes, which stayed within the limit here.
        FUZZ_CHECK(e.Message().find(" values read") == std::string::npos);
        FUZZ_CHECK(outcome == TOutcome::ValueWithVars);
        // The message shows the value as a zero-terminated text.
        const std::string shown = expected.substr(0, expected.find('\0'));
        FUZZ_CHECK(e.Message() == "SubstIniVars: \"" + shown + "\" - ini value cannot include vars");
    }
    return 0;
}
