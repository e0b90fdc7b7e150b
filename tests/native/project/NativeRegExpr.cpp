// The regular-expression engine natively under the sanitizers: known answers, a
// differential run against a backtracking matcher that works on the generated syntax
// tree (not on our parser), and the substitution's own expressions against POSIX
// regexec. Exit code 0 when every check holds.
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

int gFailures = 0;
void Check(bool ok, const std::string& what) {
    if (ok) return;
    if (++gFailures <= 40) std::printf("check failed: %s\n", what.c_str());
}

const size_t npos = std::string::npos;

std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) out += static_cast<char>(c);
        else out += Format("\\x%02X", c);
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
    Check(TRegExpr("(?:(a)|b)*").Exec("ab", 0, g) && g == std::vector<size_t>{0, 2, 0, 1}, "group kept over iterations");
    Check(TRegExpr("(x)|(y)").Exec("-y", 0, g) && g == std::vector<size_t>{1, 2, npos, npos, 1, 2}, "unset group");
    Check(!TRegExpr("z").Exec("abc", 0, g) && !TRegExpr("a").Exec("a", 2, g), "no match, start beyond the text");
    Check(TRegExpr("a").Exec("aba", 1, g) && g[0] == 2, "search from a start");

    // Malformed or oversized expressions are errors, never crashes.
    const char* bad[] = {"(", "a)", "[a", "a**", "*a", "a{2}{3}", "\\", "\\q", "\\1", "(?=a)", "[b-a]",
                         "a{1001}", "a{3,2}", "\\x"};
    for (const char* re : bad)
        Check(Raised([&] { TRegExpr r(re); }).find("Invalid regular expression \"") == 0,
              Format("/%s/ is refused", re));
    Check(Raised([] { TRegExpr r("("); }) == "Invalid regular expression \"(\": missing \")\" at position 1",
          "error text");
    Check(Raised([] { TRegExpr r(std::string(300, '(') + std::string(300, ')')); }).find("nested too deeply") != npos,
          "nesting limit");
    Check(Raised([] { TRegExpr r("(?:(?:a{1000}){1000}){1000}"); }).find("too large") != npos, "program limit");
}

// ---- Differential run against a backtracking matcher over the syntax tree

struct TNode {
    enum Kind { Lit, Any, Set, Bol, Eol, WordB, Concat, Alt, Group, NonCap, Repeat } kind;
    unsigned char ch = 0;
    std::vector<bool> set;  // 256 entries for Set
    int group = 0;
    int min = 0, max = -1;
    bool greedy = true;
    std::vector<std::shared_ptr<TNode>> kids;
};
using PNode = std::shared_ptr<TNode>;

const char kAlphabet[] = "ab- \n_";

bool Nullable(const TNode& n) {
    switch (n.kind) {
        case TNode::Lit: case TNode::Any: case TNode::Set: return false;
        case TNode::Bol: case TNode::Eol: case TNode::WordB: return true;
        case TNode::Concat:
            for (const auto& k : n.kids)
                if (!Nullable(*k)) return false;
            return true;
        case TNode::Alt:
            for (const auto& k : n.kids)
                if (Nullable(*k)) return true;
            return false;
        case TNode::Group: case TNode::NonCap: return Nullable(*n.kids[0]);
        case TNode::Repeat: return n.min == 0 || Nullable(*n.kids[0]);
    }
    return true;
}

struct TGen {
    std::mt19937 rng;
    int groups = 0;
    explicit TGen(unsigned seed) : rng(seed) {}
    int R(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    PNode Make(TNode::Kind k) {
        auto n = std::make_shared<TNode>();
        n->kind = k;
        return n;
    }

    // An atom, written so that a quantifier may follow it.
    PNode Atom(int depth, std::string& out) {
        int pick = R(depth > 0 ? 10 : 7);
        if (pick < 3) {
            PNode n = Make(TNode::Lit);
            const char choices[] = "ab-.";
            n->ch = static_cast<unsigned char>(choices[R(4)]);
            out += n->ch == '.' ? "\\." : std::string(1, static_cast<char>(n->ch));
            return n;
        }
        if (pick == 3) {
            out += '.';
            return Make(TNode::Any);
        }
        if (pick <= 6) {
            PNode n = Make(TNode::Set);
            n->set.assign(256, false);
            switch (R(6)) {
                case 0: out += "\\w"; for (int c = 0; c < 256; ++c) n->set[c] = std::isalnum(c) || c == '_'; break;
                case 1: out += "\\s"; for (int c : {' ', '\t', '\n', '\r', '\f'}) n->set[c] = true; break;
                case 2: out += "[ab]"; n->set['a'] = n->set['b'] = true; break;
                case 3: out += "[^a\\n]"; n->set.assign(256, true); n->set['a'] = n->set['\n'] = false; break;
                case 4: out += "[a-c|]"; for (int c : {'a', 'b', 'c', '|'}) n->set[c] = true; break;
                default: out += "[-_]"; n->set['-'] = n->set['_'] = true; break;
            }
            return n;
        }
        // A group around a smaller expression.
        bool capture = R(3) != 0;
        PNode n = Make(capture ? TNode::Group : TNode::NonCap);
        if (capture) n->group = ++groups;
        out += capture ? "(" : "(?:";
        n->kids.push_back(Expr(depth - 1, out));
        out += ")";
        return n;
    }

    PNode Piece(int depth, std::string& out) {
        int pick = R(12);
        if (pick == 0) { out += '^'; return Make(TNode::Bol); }
        if (pick == 1) { out += '$'; return Make(TNode::Eol); }
        if (pick == 2) { out += "\\b"; return Make(TNode::WordB); }
        PNode a = Atom(depth, out);
        if (R(2) == 0) return a;
        PNode r = Make(TNode::Repeat);
        // Unbounded loops only over bodies that always consume: for a body that can
        // match nothing the machine ends the loop where the body came back without
        // progress, which in nested cases is not the backtracking rule.
        switch (Nullable(*a) ? 2 + R(3) : R(6)) {
            case 0: r->min = 0; r->max = -1; out += '*'; break;
            case 1: r->min = 1; r->max = -1; out += '+'; break;
            case 2: r->min = 0; r->max = 1; out += '?'; break;
            case 3: r->min = R(3); r->max = r->min; out += Format("{%d}", r->min); break;
            case 4: r->min = R(2); r->max = r->min + R(3); out += Format("{%d,%d}", r->min, r->max); break;
            default: r->min = R(3); r->max = -1; out += Format("{%d,}", r->min); break;
        }
        if (R(3) == 0) {
            r->greedy = false;
            out += '?';
        }
        r->kids.push_back(a);
        return r;
    }

    PNode Expr(int depth, std::string& out) {
        int alts = R(4) == 0 ? 2 + R(2) : 1;
        PNode alt = Make(TNode::Alt);
        for (int i = 0; i < alts; ++i) {
            if (i) out += '|';
            PNode cat = Make(TNode::Concat);
            int len = R(4);
            for (int k = 0; k < len; ++k) cat->kids.push_back(Piece(depth, out));
            alt->kids.push_back(cat);
        }
        return alt;
    }
};

using TCaps = std::vector<size_t>;
using TCont = std::function<bool(size_t, TCaps&)>;

bool IsWord(unsigned char c) { return std::isalnum(c) || c == '_'; }

struct TBacktracker {
    const std::string& text;

    bool Seq(const std::vector<PNode>& kids, size_t i, size_t pos, TCaps& caps, const TCont& k) {
        if (i == kids.size()) return k(pos, caps);
        return M(*kids[i], pos, caps, [&](size_t p, TCaps& c) { return Seq(kids, i + 1, p, c, k); });
    }

    bool Rep(const TNode& n, int count, size_t pos, TCaps& caps, const TCont& k) {
        auto more = [&]() {
            if (n.max >= 0 && count >= n.max) return false;
            TCaps c = caps;
            return M(*n.kids[0], pos, c, [&](size_t p, TCaps& c2) {
                // An unbounded loop does not go round again on an iteration that took nothing.
                if (n.max < 0 && count >= n.min && p == pos) return false;
                return Rep(n, count + 1, p, c2, k);
            });
        };
        auto stop = [&]() {
            if (count < n.min) return false;
            TCaps c = caps;
            return k(pos, c);
        };
        return n.greedy ? (more() || stop()) : (stop() || more());
    }

    bool M(const TNode& n, size_t pos, TCaps& caps, const TCont& k) {
        const size_t len = text.size();
        switch (n.kind) {
            case TNode::Lit: return pos < len && static_cast<unsigned char>(text[pos]) == n.ch && k(pos + 1, caps);
            case TNode::Any: return pos < len && text[pos] != '\n' && k(pos + 1, caps);
            case TNode::Set: return pos < len && n.set[static_cast<unsigned char>(text[pos])] && k(pos + 1, caps);
            case TNode::Bol: return pos == 0 && k(pos, caps);
            case TNode::Eol: return (pos == len || (pos + 1 == len && text[pos] == '\n')) && k(pos, caps);
            case TNode::WordB: {
                bool b = pos > 0 && IsWord(static_cast<unsigned char>(text[pos - 1]));
                bool a = pos < len && IsWord(static_cast<unsigned char>(text[pos]));
                return b != a && k(pos, caps);
            }
            case TNode::Concat: return Seq(n.kids, 0, pos, caps, k);
            case TNode::Alt:
                for (const PNode& kid : n.kids) {
                    TCaps c = caps;
                    if (M(*kid, pos, c, k)) return true;
                }
                return false;
            case TNode::NonCap: return M(*n.kids[0], pos, caps, k);
            case TNode::Group: {
                TCaps c = caps;
                c[2 * n.group] = pos;
                return M(*n.kids[0], pos, c, [&](size_t p, TCaps& c2) {
                    TCaps c3 = c2;
                    c3[2 * n.group + 1] = p;
                    return k(p, c3);
                });
            }
            case TNode::Repeat: return Rep(n, 0, pos, caps, k);
        }
        return false;
    }

    bool Exec(const TNode& root, int groups, size_t start, TCaps& out) {
        for (size_t s = start; s <= text.size(); ++s) {
            TCaps caps(2 * (groups + 1), npos);
            caps[0] = s;
            bool found = M(root, s, caps, [&](size_t p, TCaps& c) {
                out = c;
                out[1] = p;
                return true;
            });
            if (found) return true;
        }
        out.assign(2 * (groups + 1), npos);
        return false;
    }
};

void Differential() {
    std::string texts[6];
    int compared = 0;
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        TGen gen(seed * 2654435761u);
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
        if (group > 0) out.append(rest, static_cast<size_t>(m[group].rm_so), static_cast<size_t>(m[group].rm_eo - m[group].rm_so));
        else out += repl;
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
    const char* pieces[] = {"${", "}", "=", "mode", "m", "x", "_", "|", ".", ":", "/", "-", " ", "\t", "\n",
                            ",", "$", "{", "<", "9", "${mode=", "${a="};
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
