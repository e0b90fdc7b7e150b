// The regular-expression engine natively under the sanitizers: known answers, a
// differential run against a backtracking matcher that works on the generated syntax
// tree (not on our parser), and the substitution's own expressions against POSIX
// regexec. Exit code 0 when every check holds.
#include "RegExprModel.h"
#include "URegExpr.h"

#include <regex.h>

#include <cctype>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using regexmodel::npos;

int gFailures = 0;
void Check(bool ok, const std::string& what) {
    if (ok) return;
    if (++gFailures <= 40) std::printf("check failed: %s\n", what.c_str());
}

std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += Format("\\x%02X", c);
    }
    return out;
}

std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ERegExprError& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

// ---- Known answers

void KnownAnswers() {
    struct Case {
        const char* re;
        const char* text;
        const char* repl;
        bool subst;
        const char* expect;
    };
    const Case cases[] = {
        // "\w" is ASCII letters, digits and "_" only; "\s" the five blanks.
        {"\\w+", "ab_9 \xC0\xE1-x", "<$0>", true, "<ab_9> \xC0\xE1-<x>"},
        {"\\s", "a b\tc\nd\re\ff\vg", "_", false, "a_b_c_d_e_f\vg"},
        {"\\S+", "a b", "[$0]", true, "[a] [b]"},
        {"\\d+|\\D", "a12", "<$0>", true, "<a><12>"},
        // "|" inside a class is a character; outside it separates alternatives.
        {"[a|b]", "a|b|c", "_", false, "____c"},
        {"x|y", "x|y", "_", false, "_|_"},
        // The Cyrillic range of Windows-1251 takes "Ё" (A8) and "ё" (B8) in.
        {"[\xC0-\xFF]+", "\xA8\xB8\xC0\xFF\xA7\xB9", "_", false, "_\xA7\xB9"},
        {"[\xC0-\xDF]", "\xA8\xB8", "_", false, "_\xB8"},
        {"[\xE0-\xFF]", "\xA8\xB8", "_", false, "\xA8_"},
        {"[\xC6-\xDF]", "\xA8\xB8", "_", false, "\xA8\xB8"},  // from "Ж" on: no "Ё"
        {"[^\xC0-\xFF]", "\xA8z", "_", false, "\xA8_"},
        // Case-sensitive, greedy, lazy, all non-overlapping matches left to right.
        {"a+", "AaaAa", "_", false, "A_A_"},
        {"a.*b", "axbyb", "_", false, "_"},
        {"a.*?b", "axbyb", "_", false, "_yb"},
        {"aa", "aaaaa", "_", false, "__a"},
        {"(a)(b)?", "aab", "[$2$1]", true, "[a][ba]"},
        {"x*", "ab", "-", false, "-a-b-"},
        {"(\\$\\{)(\\w+)(\\})", "${a} ${b}", "$2", true, "a b"},
        {"(a)", "a", "${1}${01}$$1$x$", true, "aa$a$x$"},
        {"(a)", "a", "$1", false, "$1"},
        {"^a|a$", "aaa\n", "_", false, "_a_\n"},
        {"\\bab\\b", "ab aab ab", "_", false, "_ aab _"},
        {"a{2}|b{1,2}|c{2,}", "aaabbbcccc", "_", false, "_a___"},
        {"\\x41\\t\\.", "A\t.A\tx", "_", false, "_A\tx"},
        {"[\\]\\-a-c]+", "]-abcd", "_", false, "_d"},
        {"[-a]", "-a", "_", false, "__"},
        {"{a}|a{,2}", "{a}a{,2}", "_", false, "__"},
        // An empty iteration ends a loop instead of running forever.
        {"(a*)*b", "aab", "[$1]", true, "[aa]"},
        {"(a|)*c", "aac", "[$1]", true, "[a]"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = TRegExpr(c.re).Replace(c.text, c.repl, c.subst);
        } catch (const Exception& e) {
            got = "<error> " + e.Message();
        }
        Check(got == c.expect, Format("known answer /%s/ on \"%s\": got \"%s\", want \"%s\"", Show(c.re).c_str(),
                                      Show(c.text).c_str(), Show(got).c_str(), Show(c.expect).c_str()));
    }

    // Groups of an iteration that took no part keep the last value; unset ones are npos.
    std::vector<size_t> g;
    Check(TRegExpr("(?:(a)|b)*").Exec("ab", 0, g) && g == std::vector<size_t>{0, 2, 0, 1},
          "group kept over iterations");
    Check(TRegExpr("(x)|(y)").Exec("-y", 0, g) && g == std::vector<size_t>{1, 2, npos, npos, 1, 2}, "unset group");
    Check(!TRegExpr("z").Exec("abc", 0, g) && !TRegExpr("a").Exec("a", 2, g), "no match, start beyond the text");
    Check(TRegExpr("a").Exec("aba", 1, g) && g[0] == 2, "search from a start");

    // Malformed or oversized expressions are errors, never crashes.
    const char* bad[] = {"(",   "a)",  "[a",    "a**",   "*a",      "a{2}{3}", "\\",
                         "\\q", "\\1", "(?=a)", "[b-a]", "a{1001}", "a{3,2}",  "\\x"};
    for (const char* re : bad)
        Check(Raised([&] { TRegExpr r(re); }).find("Invalid regular expression \"") == 0,
              Format("/%s/ is refused", re));
    Check(Raised([] { TRegExpr r("("); }) == "Invalid regular expression \"(\": missing \")\" at position 1",
          "error text");
    Check(Raised([] { TRegExpr r(std::string(300, '(') + std::string(300, ')')); }).find("nested too deeply") != npos,
          "nesting limit");
    Check(Raised([] { TRegExpr r("(?:(?:a{1000}){1000}){1000}"); }).find("too large") != npos, "program limit");
}

using namespace regexmodel;

void Differential() {
    std::string texts[6];
    int compared = 0;
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        std::mt19937 rng(seed * 2654435761u);
        TGen gen([&rng] { return static_cast<unsigned>(rng()); });
        std::string pattern;
        PNode root = gen.Expr(2, pattern);
        std::unique_ptr<TRegExpr> re;
        try {
            re.reset(new TRegExpr(pattern));
        } catch (const Exception& e) {
            Check(false, Format("generated /%s/ refused: %s", Show(pattern).c_str(), e.Message().c_str()));
            continue;
        }
        Check(re->GroupCount() == gen.groups, "group count of /" + Show(pattern) + "/");
        for (std::string& t : texts) {
            t.clear();
            int len = gen.R(11);
            for (int i = 0; i < len; ++i) t += kAlphabet[gen.R(sizeof kAlphabet - 1)];
        }
        for (const std::string& t : texts) {
            TBacktracker bt{t};
            for (size_t start = 0; start <= t.size(); ++start) {
                TCaps want, got;
                bool w = bt.Exec(*root, gen.groups, start, want);
                bool g = re->Exec(t, start, got);
                ++compared;
                auto spans = [](const TCaps& c) {
                    std::string s;
                    for (size_t v : c) s += v == npos ? std::string(" -") : Format(" %u", static_cast<unsigned>(v));
                    return s;
                };
                Check(w == g && (!w || want == got),
                      Format("/%s/ on \"%s\" from %u: want%s, got%s", Show(pattern).c_str(), Show(t).c_str(),
                             static_cast<unsigned>(start), w ? spans(want).c_str() : " none",
                             g ? spans(got).c_str() : " none"));
            }
        }
    }
    std::printf("regexpr: %d searches compared with the backtracking matcher\n", compared);
}

// ---- The substitution's own expressions against POSIX (leftmost-longest agrees with
// leftmost-greedy here: a match from a given start is unique).

std::string PosixReplace(const char* ere, const std::string& text, const std::string& repl, int group) {
    regex_t rx;
    if (regcomp(&rx, ere, REG_EXTENDED) != 0) return "<regcomp failed>";
    std::string out;
    size_t pos = 0;
    regmatch_t m[4];
    while (pos <= text.size()) {
        std::string rest = text.substr(pos);
        if (regexec(&rx, rest.c_str(), 4, m, pos ? REG_NOTBOL : 0) != 0) break;
        out.append(rest, 0, static_cast<size_t>(m[0].rm_so));
        if (group > 0)
            out.append(rest, static_cast<size_t>(m[group].rm_so), static_cast<size_t>(m[group].rm_eo - m[group].rm_so));
        else
            out += repl;
        pos += static_cast<size_t>(m[0].rm_eo);
    }
    if (pos < text.size()) out.append(text, pos, npos);
    regfree(&rx);
    return out;
}

void SubstitutionExpressions() {
    // The leftover-default expression (its ASCII part) and the one built for a name.
    const char* ours3 = "(\\$\\{[\\w|\\.|\\:|\\/|\\-]+\\=)([\\w|\\s|\\.|\\:|\\/|\\-]*)(\\})";
    const char* posix3 = "(\\$\\{[A-Za-z0-9_|.:/-]+=)([A-Za-z0-9_| \t\n\r\f.:/-]*)(\\})";
    const char* ours2 = "(\\$\\{mode\\=)([\\w|\\.|\\:|\\/|\\-]*)(\\})";
    const char* posix2 = "(\\$\\{mode=)([A-Za-z0-9_|.:/-]*)(\\})";
    const char* pieces[] = {"${", "}", "=",  "mode", "m", "x", "_", "|", ".", ":",       "/",
                            "-",  " ", "\t", "\n",   ",", "$", "{", "<", "9", "${mode=", "${a="};
    std::mt19937 rng(7);
    TRegExpr r3(ours3), r2(ours2);
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) t += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        Check(r3.Replace(t, "$2", true) == PosixReplace(posix3, t, "", 2), "leftover defaults on \"" + Show(t) + "\"");
        Check(r2.Replace(t, "V", false) == PosixReplace(posix2, t, "V", 0), "named placeholder on \"" + Show(t) + "\"");
    }
}

// ---- Long texts: bounded stack and time

void LongTexts() {
    // A placeholder of a million name characters: the machine neither recurses nor
    // backtracks, whatever the length.
    std::string name(1 << 20, 'n');
    std::string text = "<a>${" + name + "=full}</a>";
    TRegExpr r3("(\\$\\{[\\w|\\.|\\:|\\/|\\-]+\\=)([\\w|\\s|\\.|\\:|\\/|\\-]*)(\\})");
    Check(r3.Replace(text, "$2", true) == "<a>full</a>", "a 1 MB placeholder takes its default");
    Check(r3.Replace("${" + name, "$2", true) == "${" + name, "an unterminated 1 MB placeholder stays");
    // A pattern that backtracking engines take exponential time for.
    std::string as(5000, 'a');
    Check(TRegExpr("(a*)*b").Replace(as, "_", false) == as, "(a*)*b on a long run of a");
    Check(TRegExpr("(a|aa)+$").Replace(as, "_", false) == "_", "(a|aa)+$ on a long run of a");
}

}  // namespace

int main() {
    KnownAnswers();
    Differential();
    SubstitutionExpressions();
    LongTexts();
    std::printf("%s\n", gFailures ? "native regexpr checks FAILED" : "native regexpr checks passed");
    return gFailures ? 1 : 0;
}
