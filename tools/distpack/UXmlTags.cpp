// The element scan of an XML text (see UXmlTags.h).
#include "UXmlTags.h"

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name ends at a space, "=", "/", ">" or the end: the scan needs no more of XML's rules.
bool IsNameChar(char c) { return !IsSpace(c) && c != '=' && c != '/' && c != '>' && c != '<' && c != '"' && c != '\''; }

// P is the read position and Line the line of the byte at P. Step is the only method that moves P,
// which keeps the two in agreement, so new code must go through it too. T and E refer to the
// caller's objects, which must outlive the scanner.
class TScanner {
public:
    TScanner(const std::string& text, std::vector<TXmlElement>& elements) : T(text), E(elements) {}

    bool Run(std::string& reason, int& line) {
        E.clear();
        if (T.size() >= 2 && ((T[0] == '\xFF' && T[1] == '\xFE') || (T[0] == '\xFE' && T[1] == '\xFF')))
            return Fail("the text is in a 16-bit encoding", reason, line);
        // The stack of elements whose end tag is still to come. It holds indexes into E, since
        // growing E may move its elements and would break pointers.
        std::vector<size_t> open;
        bool rootClosed = false;
        while (P < T.size()) {
            if (T[P] != '<') {
                // Text before the root passes, so a UTF-8 byte order mark is accepted.
                if (!IsSpace(T[P]) && rootClosed && open.empty())
                    return Fail("text after the root element", reason, line);
                Step();
                continue;
            }
            // Comments and CDATA sections must be tested before "<!", which begins them both.
            // Taken as a declaration, "<!-- a > b -->" would end at its first ">".
            if (Starts("<!--")) {
                if (!Skip("-->")) return Fail("a comment is not closed", reason, line);
            } else if (Starts("<![CDATA[")) {
                if (!Skip("]]>")) return Fail("a CDATA section is not closed", reason, line);
            } else if (Starts("<?")) {
                if (!Skip("?>")) return Fail("a processing instruction is not closed", reason, line);
            } else if (Starts("<!")) {
                if (!SkipDeclaration()) return Fail("a declaration is not closed", reason, line);
            } else if (Starts("</")) {
                // Spaces after the name may hold line breaks, so errors name the line where the
                // end tag began.
                const int at = Line;
                Step(2);
                const std::string name = Name();
                while (P < T.size() && IsSpace(T[P])) Step();
                if (P >= T.size() || T[P] != '>') return Fail("an end tag is not closed", reason, at, line);
                Step();
                // Only the innermost open element may be closed, and case counts: in "<a><b></a>"
                // the top of the stack is b, so "</a>" fails. "</>" fails too, as no stored name
                // is empty.
                if (open.empty() || E[open.back()].Name != name)
                    return Fail("the end tag </" + name + "> closes no open element of that name", reason, at, line);
                open.pop_back();
                if (open.empty()) rootClosed = true;
            } else {
                if (rootClosed && open.empty()) return Fail("a second root element", reason, line);
                TXmlElement el;
                el.Line = Line;
                el.Begin = P;
                el.Parent = open.empty() ? TXmlElement::kNone : open.back();
                Step();
                el.Name = Name();
                if (el.Name.empty()) return Fail("a \"<\" that starts no tag", reason, el.Line, line);
                bool empty = false;
                if (!Attributes(el, empty)) return Fail("a start tag is not closed", reason, el.Line, line);
                E.push_back(std::move(el));
                // An element ending in "/>" gets no end tag, so it never goes on the stack. When
                // it is the root, it closes the document at once.
                if (!empty)
                    open.push_back(E.size() - 1);
                else if (open.empty())
                    rootClosed = true;
            }
        }
        // The innermost open element is reported, at the line of its start tag and not at the end
        // of the text.
        if (!open.empty())
            return Fail("the element <" + E[open.back()].Name + "> is not closed", reason, E[open.back()].Line, line);
        if (E.empty()) return Fail("no element", reason, line);
        return true;
    }

private:
    bool Fail(const std::string& why, std::string& reason, int& line) { return Fail(why, reason, Line, line); }
    bool Fail(const std::string& why, std::string& reason, int at, int& line) {
        reason = why;
        line = at;
        return false;
    }
    // Near the end of the text compare takes only the bytes left, so a cut-off "<!-" is simply
    // unequal.
    bool Starts(const char* s) const { return T.compare(P, std::strlen(s), s) == 0; }
    // Stops at the end of the text. Only "\n" counts as a line, so "\r\n" counts once.
    void Step(size_t n = 1) {
        for (; n && P < T.size(); --n, ++P)
            if (T[P] == '\n') ++Line;
    }
    // Past the next end; false when there is none.
    bool Skip(const char* end) {
        const size_t at = T.find(end, P);
        if (at == std::string::npos) return false;
        // The distance from P to just after the end mark: for "<?x?>" at P = 10 the mark is at 13,
        // so 13 + 2 - 10 = 5 bytes are stepped.
        Step(at + std::strlen(end) - P);
        return true;
    }
    // "<!DOCTYPE ...>" with an internal subset in brackets and quoted texts.
    bool SkipDeclaration() {
        // In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first ">" comes at depth 1 and is passed; the
        // last comes at depth 0 and ends the declaration.
        int depth = 0;
        char quote = 0;
        Step(2);
        while (P < T.size()) {
            const char c = T[P];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                // Comments are skipped whole, since an apostrophe in one would otherwise open a
                // quoted text.
                --depth;
            } else if (c == '<' && Starts("<!--")) {
                if (!Skip("-->")) return false;
                continue;
            } else if (c == '>' && depth <= 0) {
                Step();
                return true;
            }
            Step();
        }
        return false;
    }
    std::string Name() {
        const size_t from = P;
        while (P < T.size() && IsNameChar(T[P])) Step();
        return T.substr(from, P - from);
    }
    bool Attributes(TXmlElement& el, bool& empty) {
        // For "<a b="1" >" at offset 0 the attribute gets Begin 3, ValueBegin 6 and ValueEnd 7,
        // and the element gets AttrsEnd 8 (before the space) and End 10.
        for (;;) {
            const size_t beforeSpace = P;
            while (P < T.size() && IsSpace(T[P])) Step();
            if (P >= T.size()) return false;
            if (T[P] == '>' || Starts("/>")) {
                // A new attribute goes after the last one (or the name), before any space.
                el.AttrsEnd = beforeSpace;
                empty = T[P] == '/';
                Step(empty ? 2 : 1);
                el.End = P;
                return true;
            }
            TXmlAttr a;
            a.Begin = P;
            a.Name = Name();
            // A stray "/", "=", quote or "<" gives an empty name and ends the scan here.
            if (a.Name.empty()) return false;
            while (P < T.size() && IsSpace(T[P])) Step();
            if (P >= T.size() || T[P] != '=') return false;
            Step();
            while (P < T.size() && IsSpace(T[P])) Step();
            if (P >= T.size() || (T[P] != '"' && T[P] != '\'')) return false;
            const char quote = T[P];
            Step();
            a.ValueBegin = P;
            // The value runs to the same kind of quote, so ">" or the other quote inside it is
            // plain text. Step walks there so that line breaks in the value are counted.
            const size_t close = T.find(quote, P);
            if (close == std::string::npos) return false;
            Step(close - P);
            a.ValueEnd = P;
            Step();
            el.Attrs.push_back(std::move(a));
        }
    }

    const std::string& T;
    std::vector<TXmlElement>& E;
    size_t P = 0;
    int Line = 1;
};

}  // namespace

// With a repeated attribute the first one wins. The pointer leads into Attrs and is good only
// while that vector is unchanged.
const TXmlAttr* TXmlElement::Attr(const std::string& name) const {
    for (const TXmlAttr& a : Attrs)
        if (a.Name == name) return &a;
    return nullptr;
}

// The old contents of elements are dropped. After a failure it holds the elements completed before
// the error; after success reason and line are untouched.
bool ScanXmlTags(const std::string& text, std::vector<TXmlElement>& elements, std::string& reason, int& line) {
    return TScanner(text, elements).Run(reason, line);
}

std::vector<size_t> XmlChildren(const std::vector<TXmlElement>& elements, size_t parent) {
    std::vector<size_t> children;
    // A parent stands before its children in document order, so the search starts after it. For
    // "<a><b><c/></b><d/></a>" the children of 0 are 1 and 3; c has parent 1 and is left out.
    for (size_t i = (parent == TXmlElement::kNone ? 0 : parent + 1); i < elements.size(); ++i)
        if (elements[i].Parent == parent) children.push_back(i);
    return children;
}
