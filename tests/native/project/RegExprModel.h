// A model of the regular-expression engine for the differential checks (native test and
// fuzz target): a generator of random expressions that builds the syntax tree together
// with the text of the expression, and a backtracking matcher that works on that tree,
// not on the engine's parser. The generator draws from any source of random numbers.
#pragma once

#include "USysCore.h"

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace regexmodel {

// Generates random regular expressions as text and tree together, and matches the tree against a
// text by backtracking. TGen appends to the string while it builds the nodes, so both describe the
// same expression. TBacktracker walks the nodes in continuation-passing style: a node that matches
// calls a continuation for the rest of the expression, and a false answer sends it on to its next
// choice. Captures travel along as a flat vector of offsets, start of group g at 2*g and end at
// 2*g + 1, npos where unset, with group 0 as the whole match.
const size_t npos = std::string::npos;

// One node of the syntax tree; kind decides which fields count: ch for Lit, set for Set, group for
// Group, and min, max and greedy for Repeat. Group, NonCap and Repeat have exactly one kid.
struct TNode {
    enum Kind { Lit, Any, Set, Bol, Eol, WordB, Concat, Alt, Group, NonCap, Repeat } kind;
    unsigned char ch = 0;
    std::vector<bool> set;  // 256 entries for Set
    int group = 0;
    // A max of -1 means no upper bound.
    int min = 0, max = -1;
    bool greedy = true;
    std::vector<std::shared_ptr<TNode>> kids;
};
using PNode = std::shared_ptr<TNode>;

// Holds word and non-word characters and the newline. sizeof also counts the closing null, 7 for 6
// characters.
const char kAlphabet[] = "ab- \n_";

// Tells from the structure alone whether a node can succeed without taking a character. Assertions
// count as nullable even where they would fail, and an empty Concat is nullable because no kid
// objects.
bool Nullable(const TNode& n) {
    switch (n.kind) {
        case TNode::Lit:
        case TNode::Any:
        case TNode::Set:
            return false;
        case TNode::Bol:
        case TNode::Eol:
        case TNode::WordB:
            return true;
        case TNode::Concat:
            for (const auto& k : n.kids)
                if (!Nullable(*k)) return false;
            return true;
        case TNode::Alt:
            for (const auto& k : n.kids)
                if (Nullable(*k)) return true;
            return false;
        case TNode::Group:
        case TNode::NonCap:
            return Nullable(*n.kids[0]);
        case TNode::Repeat:
            return n.min == 0 || Nullable(*n.kids[0]);
    }
    return true;
}

struct TGen {
    std::function<unsigned()> rng;
    // Runs on over the life of the generator, so a fresh TGen per expression keeps the numbers
    // equal to those of the parentheses in the text. Exec needs the final value.
    int groups = 0;
    explicit TGen(std::function<unsigned()> source) : rng(std::move(source)) {}
    int R(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    PNode Make(TNode::Kind k) {
        auto n = std::make_shared<TNode>();
        n->kind = k;
        return n;
    }

    // An atom, written so that a quantifier may follow it.
    PNode Atom(int depth, std::string& out) {
        // At depth 0 the draw stops at 6, which leaves out groups and so ends the recursion
        // through Expr.
        int pick = R(depth > 0 ? 10 : 7);
        if (pick < 3) {
            PNode n = Make(TNode::Lit);
            const char choices[] = "ab-.";
            n->ch = static_cast<unsigned char>(choices[R(4)]);
            // The text needs the dot escaped, while the node keeps the bare character.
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
                case 0:
                    out += "\\w";
                    for (int c = 0; c < 256; ++c) n->set[c] = std::isalnum(c) || c == '_';
                    break;
                case 1:
                    out += "\\s";
                    for (int c : {' ', '\t', '\n', '\r', '\f'}) n->set[c] = true;
                    break;
                case 2:
                    out += "[ab]";
                    n->set['a'] = n->set['b'] = true;
                    break;
                case 3:
                    out += "[^a\\n]";
                    // Starts from all 256 byte values, so bytes above 127 match too. The text gets
                    // a backslash and an n, which the engine has to read as a newline.
                    n->set.assign(256, true);
                    n->set['a'] = n->set['\n'] = false;
                    break;
                case 4:
                    out += "[a-c|]";
                    for (int c : {'a', 'b', 'c', '|'}) n->set[c] = true;
                    break;
                default:
                    out += "[-_]";
                    n->set['-'] = n->set['_'] = true;
                    break;
            }
            return n;
        }
        // A group around a smaller expression.
        bool capture = R(3) != 0;
        PNode n = Make(capture ? TNode::Group : TNode::NonCap);
        // The number is taken before the inner expression is built, so groups count by opening
        // parenthesis: in ((a)b) the outer one is 1 and the inner one 2.
        if (capture) n->group = ++groups;
        out += capture ? "(" : "(?:";
        n->kids.push_back(Expr(depth - 1, out));
        out += ")";
        return n;
    }

    PNode Piece(int depth, std::string& out) {
        int pick = R(12);
        if (pick == 0) {
            out += '^';
            return Make(TNode::Bol);
        }
        if (pick == 1) {
            out += '$';
            return Make(TNode::Eol);
        }
        if (pick == 2) {
            out += "\\b";
            return Make(TNode::WordB);
        }
        PNode a = Atom(depth, out);
        if (R(2) == 0) return a;
        PNode r = Make(TNode::Repeat);
        // Unbounded loops only over bodies that always consume: for a body that can
        // match nothing the machine ends the loop where the body came back without
        // progress, which in nested cases is not the backtracking rule.
        switch (Nullable(*a) ? 2 + R(3) : R(6)) {
            case 0:
                r->min = 0;
                r->max = -1;
                out += '*';
                break;
            case 1:
                r->min = 1;
                r->max = -1;
                out += '+';
                break;
            // This case and the next two have an upper bound. A nullable body draws 2 + R(3) and
            // so lands only on them.
            case 2:
                r->min = 0;
                r->max = 1;
                out += '?';
                break;
            case 3:
                // May be {0}: the matcher then never enters the body, and groups inside it stay
                // unset.
                r->min = R(3);
                r->max = r->min;
                out += Format("{%d}", r->min);
                break;
            case 4:
                r->min = R(2);
                r->max = r->min + R(3);
                out += Format("{%d,%d}", r->min, r->max);
                break;
            default:
                r->min = R(3);
                r->max = -1;
                out += Format("{%d,}", r->min);
                break;
        }
        if (R(3) == 0) {
            r->greedy = false;
            out += '?';
        }
        r->kids.push_back(a);
        return r;
    }

    // Builds one to three alternatives of up to three pieces each. A branch may be empty, giving
    // texts such as "a|" or "". The root is an Alt even for a single branch, and depth falls only
    // when Atom opens a group.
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

// Thrown when a search takes more steps than the budget allows (0: no budget).
struct TBudgetExceeded {};

struct TBacktracker {
    const std::string& text;
    size_t budget = 0;
    size_t steps = 0;

    // Matches kids[i] and the ones after it, then calls k. For "ab" at 0, the first kid hands 1 to
    // the lambda, which matches the second kid there and calls k with 2. The lambdas capture
    // locals by reference, which holds because they run only while this frame is still active.
    bool Seq(const std::vector<PNode>& kids, size_t i, size_t pos, TCaps& caps, const TCont& k) {
        if (i == kids.size()) return k(pos, caps);
        return M(*kids[i], pos, caps, [&](size_t p, TCaps& c) { return Seq(kids, i + 1, p, c, k); });
    }

    // count is the number of iterations done. For greedy a{1,2} on "aa", more runs twice, then
    // count equals max and stop passes position 2 to k; if k refuses, the frame below stops at 1.
    bool Rep(const TNode& n, int count, size_t pos, TCaps& caps, const TCont& k) {
        auto more = [&]() {
            if (n.max >= 0 && count >= n.max) return false;
            // Works on a copy, so captures set by a failed iteration do not reach the other
            // branch.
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
        // The count is kept only with a budget set. It is not reset between start positions or
        // Exec calls, so the budget covers them together.
        if (budget && ++steps > budget) throw TBudgetExceeded{};
        const size_t len = text.size();
        switch (n.kind) {
            case TNode::Lit:
                return pos < len && static_cast<unsigned char>(text[pos]) == n.ch && k(pos + 1, caps);
            case TNode::Any:
                return pos < len && text[pos] != '\n' && k(pos + 1, caps);
            case TNode::Set:
                return pos < len && n.set[static_cast<unsigned char>(text[pos])] && k(pos + 1, caps);
            case TNode::Bol:
                // Tests the start of the text, not the start of the search: from a later position
                // ^ fails.
                return pos == 0 && k(pos, caps);
            case TNode::Eol:
                // Matches at the very end and before a final newline: in "a\n" at 1 and 2, but in
                // "a\n\n" not at 1.
                return (pos == len || (pos + 1 == len && text[pos] == '\n')) && k(pos, caps);
            case TNode::WordB: {
                bool b = pos > 0 && IsWord(static_cast<unsigned char>(text[pos - 1]));
                bool a = pos < len && IsWord(static_cast<unsigned char>(text[pos]));
                return b != a && k(pos, caps);
            }
            case TNode::Concat:
                return Seq(n.kids, 0, pos, caps, k);
            case TNode::Alt:
                // The first branch that lets the rest succeed wins, not the longest: a|ab on "ab"
                // takes "a" if nothing follows.
                for (const PNode& kid : n.kids) {
                    TCaps c = caps;
                    if (M(*kid, pos, c, k)) return true;
                }
                return false;
            case TNode::NonCap:
                return M(*n.kids[0], pos, caps, k);
            case TNode::Group: {
                TCaps c = caps;
                c[2 * n.group] = pos;
                return M(*n.kids[0], pos, c, [&](size_t p, TCaps& c2) {
                    TCaps c3 = c2;
                    c3[2 * n.group + 1] = p;
                    return k(p, c3);
                });
            }
            case TNode::Repeat:
                return Rep(n, 0, pos, caps, k);
        }
        return false;
    }

    // Tries each start up to and including text.size(), where an empty match is still possible,
    // and returns the leftmost. groups must be at least the highest group number in the tree,
    // since captures are indexed unchecked. On failure out holds only npos.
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

}  // namespace regexmodel
