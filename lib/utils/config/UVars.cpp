#include "UVars.h"

#include "UIniFile.h"
#include "UStrUtils.h"
#include "USysCore.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
const char kUnit[] = "UVars.cpp";

// The reference between the first "${" and the first "}" after it.
std::string FirstVarName(const std::string& text, size_t start) {
    size_t close = text.find('}', start + 2);
    ORVEL_ASSERT(close != std::string::npos, kUnit, __LINE__);
    return text.substr(start + 2, close - start - 2);
}

// How much longer than the text its expansion may become. A value that ends in "$" (or
// begins with "{") completes a new reference with what follows it, which each pass then
// expands again: a text of a few hundred bytes can so grow without end.
constexpr size_t kMaxGrowth = 64u << 20;
// A text of the step-by-step expansion past this is given up as too long as well.
constexpr size_t kMaxStepText = 2 * kMaxGrowth;

// Values read for one text at most beyond one for each reference the text holds itself:
// every read opens an ini file, and a text whose values complete new references makes
// the rule read anew for each one it completes. A text of many references of its own is
// no such case and is read whole.
constexpr unsigned kMaxReads = 10000;

unsigned MaxReadsFor(const std::string& text) {
    size_t refs = 0;
    for (size_t p = text.find("${"); p != std::string::npos; p = text.find("${", p + 2)) ++refs;
    return static_cast<unsigned>(std::min<size_t>(refs, 0x7fffffff)) + kMaxReads;
}

std::string Shown(const std::string& text) { return text.size() > 100 ? text.substr(0, 100) + "..." : text; }

[[noreturn]] void RaiseTooLong(const std::string& text) {
    throw Exception(Format("SubstIniVars: \"%s\" - expands to more than %u bytes beyond its own length",
                           Shown(text).c_str(), static_cast<unsigned>(kMaxGrowth)));
}

[[noreturn]] void RaiseTooManyReads(const std::string& text) {
    throw Exception(
        Format("SubstIniVars: \"%s\" - needs more than %u values read", Shown(text).c_str(), MaxReadsFor(text)));
}

// The names of two references that read the same ini key: letter case does not matter,
// except for the application-data macro, which is taken in its own spelling only.
std::string SameValueKey(const std::string& name) {
    return AnsiUpperCase(name) + (name.find("[tavrix5appdata]") != std::string::npos ? "\x01" : "");
}

std::string VarValue(const std::string& name, const std::string& basePath) {
    std::string value;
    static_cast<void>(ReadIniVar(name, basePath, value));  // a variable that is not set expands to ""
    if (HasVars(value)) throw Exception(Format("SubstIniVars: \"%s\" - ini value cannot include vars", value.c_str()));
    return value;
}

// The expansion as the rule is written: the first "${", its name, every occurrence of
// that reference replaced ignoring letter case, again. Each pass costs the whole text.
std::string ExpandStepByStep(std::string text, const std::string& basePath) {
    const std::string original = text;
    const unsigned maxReads = MaxReadsFor(text);
    unsigned reads = 0;
    for (size_t p; (p = text.find("${")) != std::string::npos;) {
        const std::string name = FirstVarName(text, p);
        if (++reads > maxReads) RaiseTooManyReads(original);
        text = ReplaceAllNoCase(text, "${" + name + "}", VarValue(name, basePath));
        if (text.size() > kMaxStepText) RaiseTooLong(original);
    }
    if (text.size() > original.size() + kMaxGrowth) RaiseTooLong(original);
    return text;
}

// The same expansion in one pass. The finished part never holds "${"; the rest is read
// from a stack of pieces, the text at the bottom and on top the values put in place of
// references. Values are read through again: one that ends in "$" before a "{", or
// begins with "{" after a "$", completes a new reference, which the rule expands too.
// Each name is read once and its value serves every later reference of that name, as
// the rule's replacement of every occurrence does; a reference that only came into being
// after that replacement (from the edge of a value) was not replaced by it and is read
// anew. To tell these apart every junction of two characters carries the number of the
// replacement that brought them together (0 for neighbours in the text itself).
class TExpander {
public:
    TExpander(const std::string& text, const std::string& basePath)
        : FText(text), FBasePath(basePath), FLimit(text.size() + kMaxGrowth), FMaxReads(MaxReadsFor(text)) {
        FPieces.push_back({&text, 0, 0, 0});
    }

    // False when a reference holds "${" in its name: the rule's order of replacements
    // then decides what the name is, and only the step-by-step expansion knows it.
    bool Run(std::string& out) {
        char c;
        unsigned join;
        // The "$" at the end of out may still open a reference; all before it stays.
        size_t dollars = 0;
        while (Next(c, join)) {
            if (c != '{' || out.empty() || out.back() != '$') {
                out += c;
                dollars = c == '$' ? dollars + 1 : 0;
                if (out.size() - dollars > FLimit) RaiseTooLong(FText);
                continue;
            }
            out.pop_back();
            --dollars;
            unsigned made = join;  // when the whole reference came to exist
            std::string name;
            for (;;) {
                bool more = Next(c, join);
                ORVEL_ASSERT(more, kUnit, __LINE__);
                made = std::max(made, join);
                if (c == '}') break;
                name += c;
            }
            if (HasVars(name)) return false;
            Substitute(ValueFor(name, made));
        }
        if (out.size() > FLimit) RaiseTooLong(FText);
        return true;
    }

private:
    struct TPiece {
        const std::string* Text;
        size_t Pos;
        unsigned Made;  // when the piece's own characters became neighbours
        unsigned Join;  // when the character at Pos met the one before it
    };
    struct TValue {
        const std::string* Text;
        unsigned Pass;
    };

    bool Next(char& c, unsigned& join) {
        while (!FPieces.empty() && FPieces.back().Pos == FPieces.back().Text->size()) FPieces.pop_back();
        if (FPieces.empty()) return false;
        TPiece& p = FPieces.back();
        c = (*p.Text)[p.Pos++];
        join = p.Join;
        p.Join = p.Made;
        return true;
    }

    // The value the rule puts in place of a reference that exists since replacement
    // made: the first replacement of its name after that one; a new read when none came.
    TValue ValueFor(const std::string& name, unsigned made) {
        std::vector<TValue>& passes = FValues[SameValueKey(name)];
        // In the order of their passes.
        auto later = std::upper_bound(passes.begin(), passes.end(), made,
                                      [](unsigned m, const TValue& v) { return m < v.Pass; });
        if (later != passes.end()) return *later;
        if (FPassCount >= FMaxReads) RaiseTooManyReads(FText);
        FTexts.push_back(VarValue(name, FBasePath));
        passes.push_back({&FTexts.back(), ++FPassCount});
        return passes.back();
    }

    void Substitute(const TValue& v) {
        while (!FPieces.empty() && FPieces.back().Pos == FPieces.back().Text->size()) FPieces.pop_back();
        if (!FPieces.empty()) FPieces.back().Join = v.Pass;
        if (!v.Text->empty()) FPieces.push_back({v.Text, 0, v.Pass, v.Pass});
    }

    const std::string& FText;
    const std::string& FBasePath;
    const size_t FLimit;
    const unsigned FMaxReads;
    std::vector<TPiece> FPieces;
    std::unordered_map<std::string, std::vector<TValue>> FValues;
    std::deque<std::string> FTexts;  // stable: pieces point into it
    unsigned FPassCount = 0;
};

}  // namespace

bool HasVars(const std::string& text) { return text.find("${") != std::string::npos; }

std::string SubstIniVars(const std::string& text, const std::string& basePath) {
    if (!HasVars(text)) return text;
    std::string out;
    out.reserve(text.size());
    if (TExpander(text, basePath).Run(out)) return out;
    return ExpandStepByStep(text, basePath);
}

void SetIniVar(const std::string& text, const std::string& value, const std::string& basePath) {
    size_t p = text.find("${");
    if (p == std::string::npos) return;
    WriteIniVar(FirstVarName(text, p), value, basePath);
}
