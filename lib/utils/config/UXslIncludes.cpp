#include "UXslIncludes.h"

#include "UStrCore.h"

#include <map>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsAsciiNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return i == a.size() && !b[i];
}

// The length of the URI scheme that text starts with ("file" of "file:///"), 0 for none.
size_t SchemeLength(const std::string& text) {
    if (text.empty() || !IsAsciiLetter(text[0])) return 0;
    size_t i = 1;
    while (i < text.size() &&
           (IsAsciiLetter(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return i < text.size() && text[i] == ':' ? i : 0;
}

int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    c = AsciiUpper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "%XX" decoded; a "%" without two hexadecimal digits stays as written.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int hi = -1, lo = -1;
        if (text[i] == '%' && i + 2 < text.size() && (hi = HexValue(text[i + 1])) >= 0 &&
            (lo = HexValue(text[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text after its first n characters ("" when it is shorter: a root written without
// its "\\").
std::string After(const std::string& text, size_t n) { return n < text.size() ? text.substr(n) : std::string(); }

bool HasDrive(const std::string& p) { return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':'; }

// The root of an absolute path with its trailing "\": "C:\" or "\\server\share\"; "" for
// a path without one.
std::string RootOf(const std::string& p) {
    if (HasDrive(p)) return p.substr(0, 2) + "\\";
    if (p.compare(0, 2, "\\\\") != 0) return std::string();
    const size_t server = p.find('\\', 2);
    if (server == std::string::npos) return p + "\\";
    if (server + 1 == p.size()) return p;  // "\\server\"
    const size_t share = p.find('\\', server + 1);
    const std::string name = p.substr(server + 1, share == std::string::npos ? std::string::npos : share - server - 1);
    if (name.empty() || name == "." || name == "..") return p.substr(0, server + 1);  // no share
    return share == std::string::npos ? p + "\\" : p.substr(0, share + 1);
}

// root followed by the components of rest ("\" or "/" between them), "." and empty ones
// dropped, ".." taking the one before it away (never the root).
std::string Normalised(const std::string& root, std::string rest) {
    for (char& c : rest)
        if (c == '/') c = '\\';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = root;
    // A share's root alone is written without its "\\", like a file of the server.
    if (parts.empty() && out.compare(0, 2, "\\\\") == 0 && out.size() > 3) out.pop_back();
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

class TIncludeWalk {
public:
    TIncludeWalk(const TXslReferenceReader& read, int maxDepth) : FRead(read), FMax(maxDepth) {}

    // Follows the reference href of base, found at depth. False when the walk found a
    // fault (then in Verdict); child: the stylesheet reached, -1 for none.
    bool Enter(const TXslReference& ref, const std::string& base, int depth, int& child) {
        child = -1;
        if (ref.UnderXmlBase) {
            FVerdict.Kind = TXslIncludeVerdict::XmlBase;
            for (int n : FPath) FVerdict.Chain.push_back(FNodes[n].Path);
            FVerdict.Chain.push_back(ref.Href);
            return false;
        }
        std::string path;
        if (!ResolveXslHref(ref.Href, base, path)) return true;
        const int c = child = Intern(path);
        if (FNodes[c].State == kOnPath) {
            FVerdict.Kind = TXslIncludeVerdict::Cycle;
            size_t from = 0;
            while (FPath[from] != c) ++from;
            for (size_t i = from; i < FPath.size(); ++i) FVerdict.Chain.push_back(FNodes[FPath[i]].Path);
            FVerdict.Chain.push_back(FNodes[c].Path);
            return false;
        }
        if (FNodes[c].State == kNew) return Visit(c, depth);
        // Read before: the chain below it, hung under this place.
        if (depth + FNodes[c].Height > FMax) {
            TooDeep();
            for (int n = c; n >= 0 && FVerdict.Chain.size() < static_cast<size_t>(FMax) + 1; n = FNodes[n].Next)
                FVerdict.Chain.push_back(FNodes[n].Path);
            return false;
        }
        return true;
    }

    TXslIncludeVerdict Verdict() const { return FVerdict; }

private:
    enum { kNew, kOnPath, kDone };
    struct TNode {
        std::string Path;
        int State = kNew;
        int Height = 0;  // the longest chain of includes below it
        int Next = -1;   // the first stylesheet of that chain
    };

    int Intern(const std::string& path) {
        auto it = FIndex.emplace(XslPathKey(path), static_cast<int>(FNodes.size()));
        if (it.second) {
            FNodes.emplace_back();
            FNodes.back().Path = path;
        }
        return it.first->second;
    }

    void TooDeep() {
        FVerdict.Kind = TXslIncludeVerdict::TooDeep;
        for (int n : FPath) FVerdict.Chain.push_back(FNodes[n].Path);
    }

    bool Visit(int n, int depth) {
        if (depth > FMax) {
            TooDeep();
            FVerdict.Chain.push_back(FNodes[n].Path);
            return false;
        }
        FNodes[n].State = kOnPath;
        FPath.push_back(n);
        std::vector<TXslReference> refs;
        // The path is copied: reading may add stylesheets, and FNodes may move.
        const std::string self = FNodes[n].Path;
        if (FRead(self, refs)) {
            for (const TXslReference& ref : refs) {
                int c = -1;
                if (!Enter(ref, self, depth + 1, c)) return false;
                if (c >= 0 && FNodes[c].Height + 1 > FNodes[n].Height) {
                    FNodes[n].Height = FNodes[c].Height + 1;
                    FNodes[n].Next = c;
                }
            }
        }
        FNodes[n].State = kDone;
        FPath.pop_back();
        return true;
    }

    const TXslReferenceReader& FRead;
    const int FMax;
    std::vector<TNode> FNodes;
    std::map<std::string, int> FIndex;
    std::vector<int> FPath;
    TXslIncludeVerdict FVerdict;
};

}  // namespace

bool ResolveXslHref(const std::string& href, const std::string& baseName, std::string& path) {
    path.clear();
    std::string baseFile = baseName;
    for (char& c : baseFile)
        if (c == '/') c = '\\';
    std::string h = Trim(href);
    // A fragment or a query names no other file.
    const size_t cut = h.find_first_of("#?");
    if (cut != std::string::npos) h.erase(cut);
    std::string p;
    const size_t scheme = SchemeLength(h);
    if (scheme > 1) {
        if (!EqualsAsciiNoCase(h.substr(0, scheme), "file")) return false;
        p = h.substr(scheme + 1);
        if (p.compare(0, 2, "//") == 0) {
            // file://host/...: the local machine, or a share of another one.
            const size_t slash = p.find_first_of("/\\", 2);
            const std::string host = p.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            const std::string tail = slash == std::string::npos ? std::string() : p.substr(slash);
            p = host.empty() || EqualsAsciiNoCase(host, "localhost") ? tail : "//" + host + tail;
        }
        // "/C:/dir/a.xsl"
        if (p.size() >= 3 && (p[0] == '/' || p[0] == '\\') && HasDrive(p.substr(1))) p.erase(0, 1);
    } else {
        p = h;  // a relative reference, or a drive path ("C:/dir/a.xsl", "C:\dir\a.xsl")
    }
    p = PercentDecoded(p);
    for (char& c : p)
        if (c == '/') c = '\\';

    const std::string baseRoot = RootOf(baseFile);
    if (HasDrive(p)) {
        path = Normalised(p.substr(0, 2) + "\\", p.substr(2));
    } else if (p.compare(0, 2, "\\\\") == 0) {
        const std::string root = RootOf(p);
        path = Normalised(root, After(p, root.size()));
    } else if (baseRoot.empty()) {
        return false;
    } else if (!p.empty() && p[0] == '\\') {
        path = Normalised(baseRoot, p);
    } else if (p.empty()) {
        // The stylesheet's own URL.
        path = Normalised(baseRoot, After(baseFile, baseRoot.size()));
    } else {
        const size_t slash = baseFile.rfind('\\');
        const std::string folder = slash == std::string::npos ? std::string() : baseFile.substr(0, slash + 1);
        path = Normalised(baseRoot, After(folder, baseRoot.size()) + p);
    }
    return !path.empty();
}

std::string XslPathKey(const std::string& path) {
    // Windows drops dots and blanks at the end of every name: "a.xsl." is "a.xsl".
    std::string key;
    key.reserve(path.size());
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        size_t last = end;
        while (last > start && (path[last - 1] == '.' || path[last - 1] == ' ')) --last;
        std::string part = path.substr(start, last - start);
        if (part.empty() || part == ".") part = path.substr(start, end - start);  // "", ".", ".." stay
        for (char c : part) key += AsciiUpper(c);
        if (end < path.size()) key += '\\';
        start = end + 1;
    }
    return key;
}

TXslIncludeVerdict CheckXslIncludes(const std::vector<TXslReference>& topRefs, const std::string& topBase,
                                    const TXslReferenceReader& read, int maxDepth) {
    TIncludeWalk walk(read, maxDepth);
    int child = -1;
    for (const TXslReference& ref : topRefs)
        if (!walk.Enter(ref, topBase, 1, child)) break;
    return walk.Verdict();
}

bool XslDeclaresExternalSubset(const std::string& xml) {
    static const char kDoctype[] = "<!DOCTYPE";
    auto blank = [&](size_t i) { return xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n'; };
    size_t p = 0;
    // The declaration comes after the prolog's declaration, comments and processing
    // instructions, and a comment may hold its words.
    for (;;) {
        while (p < xml.size() && blank(p)) ++p;
        const bool comment = xml.compare(p, 4, "<!--") == 0;
        if (!comment && xml.compare(p, 2, "<?") != 0) break;
        p = xml.find(comment ? "-->" : "?>", p + (comment ? 4 : 2));
        if (p == std::string::npos) return true;
        p += comment ? 3 : 2;
    }
    if (xml.compare(p, sizeof(kDoctype) - 1, kDoctype) != 0) return true;
    p += sizeof(kDoctype) - 1;
    while (p < xml.size() && blank(p)) ++p;
    while (p < xml.size() && !blank(p) && xml[p] != '[' && xml[p] != '>') ++p;  // the name
    while (p < xml.size() && blank(p)) ++p;
    return xml.compare(p, 6, "SYSTEM") == 0 || xml.compare(p, 6, "PUBLIC") == 0;
}
