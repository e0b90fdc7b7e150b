// The regular-expression engine. Input: an expression, a NUL byte, a text.
//  - The expression as written: it compiles or is refused with ERegExprError; a match
//    lies inside the text with its groups inside it, replacing runs to the end.
//  - The input bytes as the random source of the expression generator: the engine and
//    the backtracking matcher over the generated tree agree on every search.
#include "FuzzCheck.h"
#include "RegExprModel.h"
#include "URegExpr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void AsWritten(const std::string& expression, const std::string& text) {
    std::unique_ptr<TRegExpr> re;
    try {
        re.reset(new TRegExpr(expression));
    } catch (const ERegExprError&) {
        return;
    }
    std::vector<size_t> g;
    for (size_t start = 0; start <= text.size() && start < 64; ++start) {
        if (!re->Exec(text, start, g)) continue;
        FUZZ_CHECK(g.size() == 2 * (static_cast<size_t>(re->GroupCount()) + 1));
        FUZZ_CHECK(start <= g[0] && g[0] <= g[1] && g[1] <= text.size());
        for (size_t i = 2; i < g.size(); i += 2)
            FUZZ_CHECK(g[i] == TRegExpr::npos || (g[i] <= g[i + 1] && g[i + 1] <= text.size()));
    }
    re->Replace(text, "<$1$0>", true);
}

void Generated(const uint8_t* data, size_t size, const std::string& text) {
    size_t pos = 0;
    regexmodel::TGen gen([&]() -> unsigned { return pos < size ? data[pos++] : 0u; });
    std::string pattern;
    regexmodel::PNode root = gen.Expr(2, pattern);
    TRegExpr re(pattern);  // generated expressions are well-formed
    FUZZ_CHECK(re.GroupCount() == gen.groups);
    const std::string t = text.substr(0, 10);
    // The backtracking matcher may take exponential time: such inputs are skipped.
    regexmodel::TBacktracker bt{t, 200000};
    for (size_t start = 0; start <= t.size(); ++start) {
        regexmodel::TCaps want, got;
        bool w = false;
        try {
            w = bt.Exec(*root, gen.groups, start, want);
        } catch (const regexmodel::TBudgetExceeded&) {
            return;
        }
        bool g = re.Exec(t, start, got);
        FUZZ_CHECK(w == g);
        FUZZ_CHECK(!w || want == got);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string expression = input.substr(0, nul);
    const std::string text = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    AsWritten(expression, text);
    Generated(data, size, text);
    return 0;
}
