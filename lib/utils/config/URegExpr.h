// Regular expressions over single-byte text (the ANSI code page, Windows-1251).
//
// Perl-style syntax: literals and "\" escapes, ".", classes "[...]" with ranges and
// negation, "\w" (ASCII letters, digits, "_"), "\s" (space, tab, LF, CR, FF), "\d",
// their negations "\W" "\S" "\D", "\b" "\B", "^" "$", groups "(...)" and "(?:...)",
// "|", and the quantifiers "*" "+" "?" "{n}" "{n,}" "{n,m}", greedy or, followed by
// "?", lazy. Inside a class "|" is an ordinary character; a range over Cyrillic
// letters takes in "Ё" with "Е" and "ё" with "е", as the alphabet does. Matching is
// case-sensitive.
//
// The expression compiles to a program that a Pike-style machine runs over the text
// once, without recursion: the stack stays bounded whatever the text, and the time is
// linear in the text's length for a given expression. The match is the leftmost one,
// and among the matches that begin there the one the Perl rules prefer (alternatives
// left to right, greedy repeats longest first). A loop whose body can match nothing
// ends where an iteration comes back to it without progress. Portable C++: no Windows.
#pragma once

#include "USysCore.h"

#include <cstdint>
#include <string>
#include <vector>

ORVEL_DECLARE_EXCEPTION(ERegExprError, Exception)

class TRegExpr {
public:
    static constexpr size_t npos = std::string::npos;

    // Raises ERegExprError for an expression that is not well-formed or too large.
    explicit TRegExpr(const std::string& expression);

    const std::string& Expression() const noexcept { return FExpression; }
    // Number of capturing groups, the whole match not counted.
    int GroupCount() const noexcept { return FGroups; }

    // The leftmost match that begins at or after start. groups receives 2 * (GroupCount()
    // + 1) offsets: begin and end of the whole match, then of each group (npos for a
    // group that took no part).
    [[nodiscard]] bool Exec(const std::string& text, size_t start, std::vector<size_t>& groups) const;

    // Every non-overlapping match, left to right, replaced by replacement. With
    // substitute, "$n" (one digit) and "${n}" in it stand for the text of group n
    // ("$0" the whole match; a group that took no part gives nothing); any other "$"
    // is itself. Without substitute the replacement is taken literally.
    std::string Replace(const std::string& text, const std::string& replacement, bool substitute) const;

    // Limits that keep compiled programs and their run-time state bounded.
    static constexpr int kMaxNesting = 200;
    static constexpr int kMaxRepeat = 1000;
    static constexpr size_t kMaxProgram = 200000;
    static constexpr size_t kMaxStateSlots = size_t(1) << 22;  // program size x capture slots

    enum TOp : uint8_t { opChar, opClass, opAny, opSplit, opJmp, opSave, opAssert, opMatch };
    enum TAssertKind : uint8_t { asBol, asEol, asWordBoundary, asNotWordBoundary };
    struct TInst {
        TOp Op;
        uint8_t Arg;  // the byte of opChar, the kind of opAssert
        int X;        // next choice / jump target / class index / save slot
        int Y;        // second choice of opSplit
    };
    struct TCharSet {
        uint32_t Bits[8];
        bool Has(unsigned char c) const noexcept { return (Bits[c >> 5] >> (c & 31)) & 1u; }
    };

private:
    class TMachine;
    friend class TMachine;
    friend class TRegExprCompiler;

    std::string FExpression;
    std::vector<TInst> FProgram;
    std::vector<TCharSet> FSets;
    int FGroups = 0;
    int FFirstByte = -1;  // the byte every match starts with, when there is one
};

// One replacement of every match of expression in text (see TRegExpr::Replace).
std::string RegExprReplace(const std::string& expression, const std::string& text, const std::string& replacement,
                           bool substitute);
