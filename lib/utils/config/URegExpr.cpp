/*
 * Compiles a regular expression into a small program and runs it over bytes without backtracking.
 * The constructor parses the text into a tree of nodes, emits instructions from it and looks for a
 * fixed first byte that speeds up the search. Exec and Replace run the program in a machine that
 * moves a list of threads through the text together, one byte per step, so a search does not retry
 * a byte in the same state. The order of the list decides between possible matches: the earliest
 * start wins, then the preferred branch. Captures are pairs of byte offsets, pair 0 being the
 * whole match.
 */
#include "URegExpr.h"

#include <cstring>
#include <utility>

namespace {

// ASCII only: letters above 0x7F are no word bytes for "\w" and "\b".
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAlnumAscii(char c) { return IsWordByte(static_cast<unsigned char>(c)) && c != '_'; }

// Windows-1251 letters that the alphabet places after "Е"/"е" but the code page does not.
const unsigned char kCyrUpperE = 0xC5, kCyrUpperZhe = 0xC6, kCyrUpperYo = 0xA8;
const unsigned char kCyrLowerE = 0xE5, kCyrLowerZhe = 0xE6, kCyrLowerYo = 0xB8;

using TSet = TRegExpr::TCharSet;

// Eight words of 32 bits cover the 256 bytes: "A" (65) is bit 1 of word 2.
void SetAdd(TSet& s, unsigned char c) { s.Bits[c >> 5] |= 1u << (c & 31); }
void SetAddRange(TSet& s, unsigned char lo, unsigned char hi) {
    // The counter is wider than a byte; as an unsigned char it could not get past hi = 255 and the
    // loop would not end.
    for (unsigned c = lo; c <= hi; ++c) SetAdd(s, static_cast<unsigned char>(c));
}
void SetUnion(TSet& s, const TSet& t) {
    for (int i = 0; i < 8; ++i) s.Bits[i] |= t.Bits[i];
}
// The complement spans all 256 bytes, so "\W" and "[^a]" match a line feed although "." does not.
TSet SetNegated(const TSet& s) {
    TSet r{};
    for (int i = 0; i < 8; ++i) r.Bits[i] = ~s.Bits[i];
    return r;
}

// The sets behind "\w", "\s", "\d" (and their negations, upper-case letters).
bool ClassEscape(char c, TSet& out) {
    TSet s{};
    switch (c) {
        case 'w':
        case 'W':
            SetAddRange(s, 'a', 'z');
            SetAddRange(s, 'A', 'Z');
            SetAddRange(s, '0', '9');
            SetAdd(s, '_');
            break;
        case 's':
        case 'S':
            for (unsigned char b : {' ', '\t', '\n', '\r', '\f'}) SetAdd(s, b);
            break;
        case 'd':
        case 'D':
            SetAddRange(s, '0', '9');
            break;
        default:
            return false;
    }
    out = (c >= 'A' && c <= 'Z') ? SetNegated(s) : s;
    return true;
}

}  // namespace

// ---- Parser and compiler

class TRegExprCompiler {
public:
    TRegExprCompiler(TRegExpr& re) : FRe(re), FText(re.FExpression) {}

    void Run() {
        int root = ParseAlt(0);
        // ParseAlt stops at the end or at a ")" that no group opened, so anything left over is
        // that parenthesis.
        if (FPos < FText.size()) Fail("unmatched \")\"", FPos);
        // Slots 0 and 1 enclose the whole expression and so record the whole match.
        Emit({TRegExpr::opSave, 0, 0, 0});
        Compile(root);
        Emit({TRegExpr::opSave, 0, 1, 0});
        Emit({TRegExpr::opMatch, 0, 0, 0});
        FRe.FGroups = FGroups;
        FRe.FSets = std::move(FSets);
        // This product is the number of capture slots in one thread list of the machine: 1000
        // instructions and 3 groups take 8000.
        if (FRe.FProgram.size() * 2 * (static_cast<size_t>(FGroups) + 1) > TRegExpr::kMaxStateSlots)
            Fail("the expression is too large", FText.size());
        FindFirstByte();
    }

private:
    enum TKind { kEmpty, kChar, kSet, kAny, kAssert, kConcat, kAlt, kGroup, kRepeat };
    // Kids are indexes into FNodes, as pointers would go bad when the vector grows.
    struct TNode {
        TKind Kind = kEmpty;
        unsigned char Byte = 0;  // kChar, kAssert
        int Index = -1;          // set of kSet, group of kGroup (-1: not capturing)
        int Min = 0, Max = -1;   // kRepeat; Max -1 is unbounded
        bool Greedy = true;
        std::vector<int> Kids;
    };

    static TNode NodeOf(TKind kind) {
        TNode n;
        n.Kind = kind;
        return n;
    }

    [[noreturn]] void Fail(const char* what, size_t at) {
        throw ERegExprError(Format("Invalid regular expression \"%s\": %s at position %u", FText.c_str(), what,
                                   static_cast<unsigned>(at + 1)));
    }

    int Add(TNode n) {
        FNodes.push_back(std::move(n));
        return static_cast<int>(FNodes.size()) - 1;
    }
    int AddSet(const TSet& s) {
        FSets.push_back(s);
        TNode n = NodeOf(kSet);
        n.Index = static_cast<int>(FSets.size()) - 1;
        return Add(n);
    }
    int AddChar(unsigned char c) {
        TNode n = NodeOf(kChar);
        n.Byte = c;
        return Add(n);
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return FText[FPos]; }

    int ParseAlt(int depth) {
        // Each open group is one level of recursion here and again in Compile, so this bound
        // limits the stack use of both.
        if (depth > TRegExpr::kMaxNesting) Fail("groups nested too deeply", FPos);
        std::vector<int> alts{ParseConcat(depth)};
        while (!AtEnd() && Peek() == '|') {
            ++FPos;
            alts.push_back(ParseConcat(depth));
        }
        if (alts.size() == 1) return alts[0];
        TNode n = NodeOf(kAlt);
        n.Kids = std::move(alts);
        return Add(std::move(n));
    }

    int ParseConcat(int depth) {
        std::vector<int> items;
        // Stops in front of "|" and ")", which the callers consume. No item at all, as in "a|" or
        // "()", gives a node that matches the empty text.
        while (!AtEnd() && Peek() != '|' && Peek() != ')') {
            int atom = ParseAtom(depth);
            int min = 0, max = 0;
            if (ParseQuantifier(min, max)) {
                TNode r = NodeOf(kRepeat);
                r.Min = min;
                r.Max = max;
                if (!AtEnd() && Peek() == '?') {
                    r.Greedy = false;
                    ++FPos;
                }
                r.Kids = {atom};
                atom = Add(std::move(r));
                int m2 = 0, x2 = 0;
                size_t at = FPos;
                // "a*?" has been taken as lazy by now; what is refused here is "a**" or "a+{2}".
                if (ParseQuantifier(m2, x2)) Fail("a quantifier follows a quantifier", at);
            }
            items.push_back(atom);
        }
        if (items.empty()) return Add(NodeOf(kEmpty));
        if (items.size() == 1) return items[0];
        TNode n = NodeOf(kConcat);
        n.Kids = std::move(items);
        return Add(std::move(n));
    }

    // "{n}", "{n,}", "{n,m}" at the current position; anything else is no quantifier.
    bool BraceQuantifier(size_t& pos, int& min, int& max) const {
        size_t p = pos + 1;
        auto number = [&](int& out) {
            size_t b = p;
            long v = 0;
            while (p < FText.size() && FText[p] >= '0' && FText[p] <= '9') {
                // Digits past the limit are consumed but no longer added, so a long number cannot
                // overflow; the result is then kMaxRepeat + 1, which ParseQuantifier refuses.
                if (v <= TRegExpr::kMaxRepeat) v = v * 10 + (FText[p] - '0');
                ++p;
            }
            out = static_cast<int>(v > TRegExpr::kMaxRepeat ? TRegExpr::kMaxRepeat + 1 : v);
            return p > b;
        };
        if (!number(min)) return false;
        // "{3}" gives 3 and 3, "{3,}" gives 3 and -1, "{3,7}" gives 3 and 7.
        max = min;
        if (p < FText.size() && FText[p] == ',') {
            ++p;
            if (!number(max)) max = -1;
        }
        // pos moves only on success, so the brace of "{x}" or "{,5}" is still there to be read as
        // an ordinary character.
        if (p >= FText.size() || FText[p] != '}') return false;
        pos = p + 1;
        return true;
    }

    bool ParseQuantifier(int& min, int& max) {
        if (AtEnd()) return false;
        switch (Peek()) {
            case '*':
                min = 0;
                max = -1;
                ++FPos;
                return true;
            case '+':
                min = 1;
                max = -1;
                ++FPos;
                return true;
            case '?':
                min = 0;
                max = 1;
                ++FPos;
                return true;
            case '{': {
                size_t p = FPos;
                if (!BraceQuantifier(p, min, max)) return false;
                if (min > TRegExpr::kMaxRepeat || max > TRegExpr::kMaxRepeat) Fail("repeat count too large", FPos);
                // An unbounded max is -1 and must not count as smaller than min.
                if (max >= 0 && max < min) Fail("repeat counts out of order", FPos);
                FPos = p;
                return true;
            }
            default:
                return false;
        }
    }

    int ParseAtom(int depth) {
        size_t at = FPos;
        char c = FText[FPos++];
        switch (c) {
            case '(': {
                TNode g = NodeOf(kGroup);
                if (!AtEnd() && Peek() == '?') {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == ':')
                        FPos += 2;
                    else
                        Fail("unsupported group syntax", FPos);
                } else {
                    // The number is taken before the inner part is parsed, so groups count by
                    // their opening parenthesis: in "((a)b)" the outer one is 1, the inner 2.
                    g.Index = ++FGroups;
                }
                g.Kids = {ParseAlt(depth + 1)};
                if (AtEnd() || Peek() != ')') Fail("missing \")\"", at);
                ++FPos;
                return Add(std::move(g));
            }
            case '[':
                return ParseClass(at);
            case '.':
                return Add(NodeOf(kAny));
            case '^': {
                TNode n = NodeOf(kAssert);
                n.Byte = TRegExpr::asBol;
                return Add(n);
            }
            case '$': {
                TNode n = NodeOf(kAssert);
                n.Byte = TRegExpr::asEol;
                return Add(n);
            }
            case '*':
            case '+':
            case '?':
                Fail("a quantifier follows nothing", at);
            case '{': {
                size_t p = at;
                int mn = 0, mx = 0;
                if (BraceQuantifier(p, mn, mx)) Fail("a quantifier follows nothing", at);
                return AddChar('{');
            }
            case '\\':
                return ParseEscape(at);
            default:
                return AddChar(static_cast<unsigned char>(c));
        }
    }

    // A single-byte escape (shared by classes and the rest); -1 when c is none.
    int ByteEscape(char c) {
        switch (c) {
            case 't':
                return '\t';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 'f':
                return '\f';
            case 'e':
                return 0x1B;
            case 'a':
                return 0x07;
            case 'x': {
                int v = 0, digits = 0;
                // At most two digits belong to the escape: "\x414" is "A" followed by "4".
                while (digits < 2 && !AtEnd() && HexDigit(Peek()) >= 0) {
                    v = v * 16 + HexDigit(Peek());
                    ++FPos;
                    ++digits;
                }
                if (digits == 0) Fail("\"\\x\" without hexadecimal digits", FPos);
                return v;
            }
            default:
                // Punctuation stands for itself; a letter or digit without a meaning is left for
                // the caller to refuse.
                if (!IsAlnumAscii(c)) return static_cast<unsigned char>(c);
                return -1;
        }
    }

    int ParseEscape(size_t at) {
        if (AtEnd()) Fail("trailing \"\\\"", at);
        char c = FText[FPos++];
        TSet s{};
        if (ClassEscape(c, s)) return AddSet(s);
        if (c == 'b' || c == 'B') {
            TNode n = NodeOf(kAssert);
            n.Byte = c == 'b' ? TRegExpr::asWordBoundary : TRegExpr::asNotWordBoundary;
            return Add(n);
        }
        if (c >= '0' && c <= '9') Fail("back references are not supported", at);
        int b = ByteEscape(c);
        if (b < 0) Fail("unknown escape", at);
        return AddChar(static_cast<unsigned char>(b));
    }

    // One member of a class: a byte (result >= 0) or a class escape put into set (-1).
    int ClassMember(TSet& set, size_t open) {
        if (AtEnd()) Fail("missing \"]\"", open);
        size_t at = FPos;
        char c = FText[FPos++];
        if (c != '\\') return static_cast<unsigned char>(c);
        if (AtEnd()) Fail("missing \"]\"", open);
        c = FText[FPos++];
        if (ClassEscape(c, set)) return -1;
        if (c == 'b') return 0x08;
        int b = ByteEscape(c);
        if (b < 0) Fail("unknown escape", at);
        return b;
    }

    int ParseClass(size_t open) {
        TSet set{};
        bool negate = false;
        if (!AtEnd() && Peek() == '^') {
            negate = true;
            ++FPos;
        }
        bool first = true;
        for (;;) {
            if (AtEnd()) Fail("missing \"]\"", open);
            // A "]" in first place is a member, also after "^": "[]a]" holds "]" and "a".
            if (Peek() == ']' && !first) {
                ++FPos;
                break;
            }
            first = false;
            size_t at = FPos;
            TSet escaped{};
            int lo = ClassMember(escaped, open);
            if (lo < 0) {
                SetUnion(set, escaped);
                // No range can start with a class escape, so "[\w-z]" holds the word bytes, "-"
                // and "z".
                continue;
            }
            // A "-" right before the closing "]" is an ordinary member, as in "[a-]".
            if (FPos + 1 < FText.size() && Peek() == '-' && FText[FPos + 1] != ']') {
                ++FPos;
                TSet dummy{};
                int hi = ClassMember(dummy, open);
                if (hi < 0 || hi < lo) Fail("invalid range in a class", at);
                SetAddRange(set, static_cast<unsigned char>(lo), static_cast<unsigned char>(hi));
                // A range over the gap takes in the letter stored elsewhere: "[\xC0-\xFF]" gains
                // 0xA8 and 0xB8, while "[\xC0-\xC5]" ends before the gap and gains neither.
                if (lo <= kCyrUpperE && hi >= kCyrUpperZhe) SetAdd(set, kCyrUpperYo);
                if (lo <= kCyrLowerE && hi >= kCyrLowerZhe) SetAdd(set, kCyrLowerYo);
            } else {
                SetAdd(set, static_cast<unsigned char>(lo));
            }
        }
        return AddSet(negate ? SetNegated(set) : set);
    }

    // ---- Code generation

    int Pc() const { return static_cast<int>(FRe.FProgram.size()); }
    int Emit(TRegExpr::TInst inst) {
        // Checked for each instruction, because nested repeats multiply their copies:
        // "(?:a{9}){9}" comes to 81 of them.
        if (FRe.FProgram.size() >= TRegExpr::kMaxProgram) Fail("the expression is too large", FText.size());
        FRe.FProgram.push_back(inst);
        return Pc() - 1;
    }
    // The reference is good until the next Emit, which may move the program.
    TRegExpr::TInst& At(int pc) { return FRe.FProgram[static_cast<size_t>(pc)]; }

    // A split whose preferred branch is the next instruction and whose other branch is
    // patched later (or the reverse for a lazy repeat).
    int EmitSplit(bool greedy) { return Emit({TRegExpr::opSplit, greedy ? uint8_t(1) : uint8_t(0), 0, 0}); }
    // The machine tries X before Y. A greedy split puts the body in X, a lazy one puts the way out
    // there.
    void PatchSplit(int pc, int next, int away) {
        bool greedy = At(pc).Arg != 0;
        At(pc).X = greedy ? next : away;
        At(pc).Y = greedy ? away : next;
    }

    void Compile(int id) {
        // Nodes are no longer added at this stage, so the reference holds through the recursion.
        const TNode& n = FNodes[static_cast<size_t>(id)];
        switch (n.Kind) {
            case kEmpty:
                break;
            case kChar:
                Emit({TRegExpr::opChar, n.Byte, 0, 0});
                break;
            case kSet:
                Emit({TRegExpr::opClass, 0, n.Index, 0});
                break;
            case kAny:
                Emit({TRegExpr::opAny, 0, 0, 0});
                break;
            case kAssert:
                Emit({TRegExpr::opAssert, n.Byte, 0, 0});
                break;
            case kConcat:
                for (int k : n.Kids) Compile(k);
                break;
            case kAlt: {
                // split L1, next; L1: a; jmp end; next: split L2, ...; last alternative.
                std::vector<int> jumps;
                // "a|b" becomes 0: split 1, 3; 1: a; 2: jmp 4; 3: b. X leads to the earlier
                // alternative, which is therefore preferred.
                for (size_t i = 0; i + 1 < n.Kids.size(); ++i) {
                    int split = Emit({TRegExpr::opSplit, 0, 0, 0});
                    At(split).X = Pc();
                    Compile(n.Kids[i]);
                    jumps.push_back(Emit({TRegExpr::opJmp, 0, 0, 0}));
                    At(split).Y = Pc();
                }
                Compile(n.Kids.back());
                for (int j : jumps) At(j).X = Pc();
                break;
            }
            case kGroup:
                // Group n writes its start to slot 2n and its end to slot 2n + 1; in a repeat the
                // last round overwrites the ones before.
                if (n.Index >= 0) Emit({TRegExpr::opSave, 0, 2 * n.Index, 0});
                Compile(n.Kids[0]);
                if (n.Index >= 0) Emit({TRegExpr::opSave, 0, 2 * n.Index + 1, 0});
                break;
            case kRepeat: {
                int kid = n.Kids[0];
                // The required rounds are plain copies: "a{2,4}" becomes a, a, split, a, split, a,
                // and both splits lead to the end when a round is not taken.
                for (int i = 0; i < n.Min; ++i) Compile(kid);
                if (n.Max < 0) {
                    // loop: split body, out; body; jmp loop. An iteration that consumes
                    // nothing comes back to "loop" at the same place and ends there.
                    int loop = EmitSplit(n.Greedy);
                    Compile(kid);
                    Emit({TRegExpr::opJmp, 0, loop, 0});
                    PatchSplit(loop, loop + 1, Pc());
                } else {
                    // Optional copies, each one only after the one before it.
                    std::vector<int> splits;
                    for (int i = n.Min; i < n.Max; ++i) {
                        splits.push_back(EmitSplit(n.Greedy));
                        Compile(kid);
                    }
                    for (int s : splits) PatchSplit(s, s + 1, Pc());
                }
                break;
            }
        }
    }

    void FindFirstByte() {
        int pc = 0;
        // Saves and jumps consume nothing and are stepped over. "(a)b" yields "a"; "a|b" and "a*"
        // meet a split and leave FFirstByte as it was. The step count bounds the walk.
        for (size_t steps = 0; steps < FRe.FProgram.size(); ++steps) {
            const TRegExpr::TInst& in = FRe.FProgram[static_cast<size_t>(pc)];
            if (in.Op == TRegExpr::opSave)
                ++pc;
            else if (in.Op == TRegExpr::opJmp)
                pc = in.X;
            else {
                if (in.Op == TRegExpr::opChar) FRe.FFirstByte = in.Arg;
                return;
            }
        }
    }

    TRegExpr& FRe;
    const std::string& FText;
    size_t FPos = 0;
    int FGroups = 0;
    std::vector<TNode> FNodes;
    std::vector<TSet> FSets;
};

// An error thrown while compiling leaves the constructor, so no half-compiled object comes into
// being.
TRegExpr::TRegExpr(const std::string& expression) : FExpression(expression) { TRegExprCompiler(*this).Run(); }

// ---- The machine: every thread advances one byte per step in priority order.

class TRegExpr::TMachine {
public:
    // The buffers are sized once from the program and serve as many searches as Replace needs.
    explicit TMachine(const TRegExpr& re)
        : FRe(re),
          FSize(re.FProgram.size()),
          FSlots(2 * (static_cast<size_t>(re.FGroups) + 1)),
          FCur(FSize, FSlots),
          FNext(FSize, FSlots),
          FWork(FSlots),
          FNone(FSlots, npos) {}

    bool Exec(const std::string& text, size_t start, std::vector<size_t>& groups) {
        groups.assign(FSlots, npos);
        if (start > text.size()) return false;
        const size_t len = text.size();
        bool matched = false;
        // The search before may have ended with threads still listed.
        FCur.Clear();
        // pos also takes the value len, since a match can end there and an empty one can start
        // there.
        for (size_t pos = start;; ++pos) {
            if (!matched) {
                // With no thread alive, bytes other than the fixed first one cannot start a match
                // and are skipped; without a further occurrence the search is over.
                if (FCur.Size == 0 && FRe.FFirstByte >= 0) {
                    const void* hit = pos < len ? std::memchr(text.data() + pos, FRe.FFirstByte, len - pos) : nullptr;
                    if (!hit) break;
                    pos = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
                }
                // A new thread goes behind those that started earlier, so the leftmost start keeps
                // priority; after a match no later start is tried.
                Add(FCur, 0, pos, FNone.data(), text);
            }
            FNext.Clear();
            // The 0 at the end is a filler: each consuming instruction also tests pos < len, so a
            // real zero byte is not confused with it.
            const unsigned char c = pos < len ? static_cast<unsigned char>(text[pos]) : 0;
            for (size_t i = 0; i < FCur.Size; ++i) {
                const int pc = FCur.Dense[i];
                const TInst& in = FRe.FProgram[static_cast<size_t>(pc)];
                bool step = false;
                switch (in.Op) {
                    case opChar:
                        step = pos < len && c == in.Arg;
                        break;
                    case opClass:
                        step = pos < len && FRe.FSets[static_cast<size_t>(in.X)].Has(c);
                        break;
                    case opAny:
                        step = pos < len && c != '\n';
                        break;
                    case opMatch: {
                        const size_t* caps = FCur.Caps(pc);
                        groups.assign(caps, caps + FSlots);
                        matched = true;
                        // Threads ahead of this one have already moved on to FNext and may still
                        // replace the match with a longer one. "a|ab" on "ab" ends with "a",
                        // because the thread for "ab" stands behind.
                        i = FCur.Size;  // threads of lower priority are cut off
                        break;
                    }
                    default:
                        break;
                }
                if (step) Add(FNext, pc + 1, pos + 1, FCur.Caps(pc), text);
            }
            std::swap(FCur, FNext);
            if (pos >= len || (matched && FCur.Size == 0)) break;
        }
        return matched;
    }

private:
    // Sparse set of program positions with the capture slots of each consuming one.
    struct TList {
        TList(size_t size, size_t slots) : Sparse(size), Dense(size), CapStore(size * slots), Slots(slots) {}
        std::vector<int> Sparse, Dense;
        std::vector<size_t> CapStore;
        size_t Slots;
        size_t Size = 0;
        // Stale entries stay in Sparse and do no harm, as Has also asks Dense: Sparse[7] = 2
        // counts only when Size is above 2 and Dense[2] is 7.
        void Clear() { Size = 0; }
        bool Has(int pc) const {
            size_t i = static_cast<size_t>(Sparse[static_cast<size_t>(pc)]);
            return i < Size && Dense[i] == pc;
        }
        // pc must not be in the list yet; with that, Size stays within the program's length.
        void Insert(int pc) {
            Sparse[static_cast<size_t>(pc)] = static_cast<int>(Size);
            Dense[Size++] = pc;
        }
        size_t* Caps(int pc) { return CapStore.data() + static_cast<size_t>(pc) * Slots; }
    };
    struct TFrame {
        int Pc;  // -1: restore FWork[Slot] to Old
        int Slot;
        size_t Old;
    };

    bool Holds(uint8_t kind, size_t pos, const std::string& text) const {
        const size_t len = text.size();
        switch (kind) {
            case asBol:
                // The start of the whole text, not of the search nor of a line.
                return pos == 0;
            case asEol:
                // For "a\n" this holds at 1, before the final line feed, and at 2.
                return pos == len || (pos + 1 == len && text[pos] == '\n');
            default: {
                bool before = pos > 0 && IsWordByte(static_cast<unsigned char>(text[pos - 1]));
                bool after = pos < len && IsWordByte(static_cast<unsigned char>(text[pos]));
                // Positions outside the text count as non-word, so "\b" holds at the start of "ab"
                // and not between its letters.
                return (before != after) == (kind == asWordBoundary);
            }
        }
    }

    // Adds the thread at pc with the captures caps, following jumps, splits (preferred
    // branch first), saves and assertions with an explicit stack.
    void Add(TList& list, int pc0, size_t pos, const size_t* caps, const std::string& text) {
        FWork.assign(caps, caps + FSlots);
        FStack.clear();
        FStack.push_back({pc0, 0, 0});
        while (!FStack.empty()) {
            TFrame f = FStack.back();
            FStack.pop_back();
            if (f.Pc < 0) {
                // The branch that set the slot is finished; a waiting second branch of an earlier
                // split must see the old value.
                FWork[static_cast<size_t>(f.Slot)] = f.Old;
                continue;
            }
            // A listed instruction was already reached with higher priority, so this path ends.
            // The same test stops loops that consume nothing, as in "(a*)*".
            for (int pc = f.Pc; !list.Has(pc);) {
                list.Insert(pc);
                const TInst& in = FRe.FProgram[static_cast<size_t>(pc)];
                if (in.Op == opJmp) {
                    pc = in.X;
                } else if (in.Op == opSplit) {
                    FStack.push_back({in.Y, 0, 0});
                    pc = in.X;
                } else if (in.Op == opSave) {
                    FStack.push_back({-1, in.X, FWork[static_cast<size_t>(in.X)]});
                    FWork[static_cast<size_t>(in.X)] = pos;
                    ++pc;
                } else if (in.Op == opAssert) {
                    // Stays listed though it fails: at this position another path would get the
                    // same answer.
                    if (!Holds(in.Arg, pos, text)) break;
                    ++pc;
                } else {
                    std::memcpy(list.Caps(pc), FWork.data(), FSlots * sizeof(size_t));
                    break;
                }
            }
        }
    }

    const TRegExpr& FRe;
    size_t FSize, FSlots;
    TList FCur, FNext;
    std::vector<size_t> FWork;
    std::vector<size_t> FNone;
    std::vector<TFrame> FStack;
};

bool TRegExpr::Exec(const std::string& text, size_t start, std::vector<size_t>& groups) const {
    return TMachine(*this).Exec(text, start, groups);
}

namespace {

// The replacement for one match: "$n" and "${n}" stand for group n.
void AppendSubstituted(std::string& out, const std::string& repl, const std::string& text, const std::vector<size_t>& g,
                       int groups) {
    for (size_t i = 0; i < repl.size(); ++i) {
        int n = -1;
        size_t next = i;
        if (repl[i] == '$' && i + 1 < repl.size()) {
            if (repl[i + 1] >= '0' && repl[i + 1] <= '9') {
                // One digit only without braces: "$12" is group 1 followed by "2".
                n = repl[i + 1] - '0';
                next = i + 1;
            } else if (repl[i + 1] == '{') {
                size_t p = i + 2;
                int v = 0;
                for (; p < repl.size() && repl[p] >= '0' && repl[p] <= '9'; ++p)
                    if (v <= groups) v = v * 10 + (repl[p] - '0');
                // "${}" and "${x}" are no references and are copied as written.
                if (p > i + 2 && p < repl.size() && repl[p] == '}') {
                    n = v;
                    next = p;
                }
            }
        }
        if (n < 0) {
            out += repl[i];
            continue;
        }
        // A number above the last group, or a group that took no part in the match, adds nothing.
        if (n <= groups) {
            size_t b = g[2 * static_cast<size_t>(n)], e = g[2 * static_cast<size_t>(n) + 1];
            if (b != TRegExpr::npos && e != TRegExpr::npos) out.append(text, b, e - b);
        }
        i = next;
    }
}

}  // namespace

std::string TRegExpr::Replace(const std::string& text, const std::string& replacement, bool substitute) const {
    TMachine machine(*this);
    std::vector<size_t> g;
    std::string out;
    size_t pos = 0;
    // The machine gets the whole text and a start, not the rest of it, so "^" and "\b" see the
    // real neighbours.
    while (pos <= text.size() && machine.Exec(text, pos, g)) {
        out.append(text, pos, g[0] - pos);
        if (substitute)
            AppendSubstituted(out, replacement, text, g, FGroups);
        else
            out += replacement;
        // "x*" on "ab" with "-" gives "-a-b-"; without the extra step the same empty match would
        // be found for ever.
        if (g[1] == g[0]) {
            // An empty match: the byte after it is kept and the search goes on behind it.
            if (g[0] < text.size()) out += text[g[0]];
            pos = g[0] + 1;
        } else {
            pos = g[1];
        }
    }
    // After an empty match at the end pos is one past the size, where append would throw.
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return out;
}

std::string RegExprReplace(const std::string& expression, const std::string& text, const std::string& replacement,
                           bool substitute) {
    return TRegExpr(expression).Replace(text, replacement, substitute);
}
