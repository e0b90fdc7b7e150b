// The include graph of a stylesheet: resolving references and walking the graph.
// Input, by lines: the references of the stylesheet being compiled (separated by TAB),
// its base, then one line per stylesheet file: its path, TAB, its references. A reference
// that starts with "@" lies under an xml:base (its href is the rest).
//  - A resolved reference is an absolute path without ".", ".." or empty components,
//    and resolving it again (against any base) gives it back when it holds no "%", "#",
//    "?" and no blanks at its ends.
//  - The walk (depth limit 4) ends, reads every file at most once, and refuses exactly
//    when an independent search without memory finds a cycle or a chain past the limit;
//    a refusal's chain is made of references of the graph, a cycle's ends where it began,
//    a chain past the limit has limit + 1 stylesheets; a reference under an xml:base met
//    on the way is a fault, its chain the stylesheets down to the one that holds it and
//    then its href.
#include "FuzzCheck.h"
#include "UStrCore.h"
#include "UXslIncludes.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kDepth = 4;

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool WellFormed(const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    if (!drive && path.compare(0, 2, "\\\\") != 0) return false;
    // After the drive, or after a share's server (whose name is the server's affair).
    const size_t server = drive ? 2 : path.find('\\', 2);
    if (server == std::string::npos) return true;
    for (const std::string& part : Split(path.substr(server + 1), '\\'))
        if (part == "." || part == "..") return false;
    return path.find("\\\\", 2) == std::string::npos;
}

std::vector<TXslReference> References(const std::vector<std::string>& texts) {
    std::vector<TXslReference> refs;
    for (const std::string& t : texts)
        refs.push_back(!t.empty() && t[0] == '@' ? TXslReference{t.substr(1), true} : TXslReference{t, false});
    return refs;
}

struct TGraph {
    std::map<std::string, std::vector<TXslReference>> Files;  // by key

    const std::vector<TXslReference>* Refs(const std::string& path) const {
        auto it = Files.find(XslPathKey(path));
        return it == Files.end() ? nullptr : &it->second;
    }
    bool Edge(const std::string& from, const std::string& to) const {
        const std::vector<TXslReference>* refs = Refs(from);
        if (!refs) return false;
        for (const TXslReference& r : *refs) {
            std::string p;
            if (!r.UnderXmlBase && ResolveXslHref(r.Href, from, p) && XslPathKey(p) == XslPathKey(to)) return true;
        }
        return false;
    }
    // Whether anything below path (reached at depth, with onPath above it) is a fault.
    bool Fault(const std::string& path, int depth, std::set<std::string>& onPath, long& budget) const {
        if (--budget < 0) return false;
        if (depth > kDepth) return true;
        const std::string key = XslPathKey(path);
        const std::vector<TXslReference>* refs = Refs(path);
        if (!refs) return false;
        onPath.insert(key);
        bool fault = false;
        for (const TXslReference& r : *refs) {
            if (r.UnderXmlBase) {
                fault = true;
                break;
            }
            std::string p;
            if (!ResolveXslHref(r.Href, path, p)) continue;
            if (onPath.count(XslPathKey(p)) || Fault(p, depth + 1, onPath, budget)) {
                fault = true;
                break;
            }
        }
        onPath.erase(key);
        return fault;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::vector<std::string> lines = Split(std::string(reinterpret_cast<const char*>(data), size), '\n');
    const std::vector<TXslReference> top = References(Split(lines[0], '\t'));
    const std::string base = lines.size() > 1 ? lines[1] : std::string();
    TGraph graph;
    for (size_t i = 2; i < lines.size() && i < 14; ++i) {
        std::vector<std::string> parts = Split(lines[i], '\t');
        std::string path;
        if (!ResolveXslHref(parts[0], "C:\\", path)) continue;
        parts.erase(parts.begin());
        graph.Files.emplace(XslPathKey(path), References(parts));
    }

    // Resolution.
    std::vector<std::string> bases = {base, "C:\\", "\\\\s\\h\\x.xsl"};
    for (const auto& f : graph.Files) bases.push_back(f.first);
    std::vector<std::string> hrefs;
    for (const TXslReference& r : top) hrefs.push_back(r.Href);
    for (const auto& f : graph.Files)
        for (const TXslReference& r : f.second) hrefs.push_back(r.Href);
    for (const std::string& h : hrefs)
        for (const std::string& b : bases) {
            std::string p, again;
            if (!ResolveXslHref(h, b, p)) continue;
            FUZZ_CHECK(WellFormed(p));
            // A path is no URI: one with escapes, a fragment mark or blanks at its ends reads otherwise.
            if (p.find_first_of("%#?") == std::string::npos && Trim(p) == p)
                FUZZ_CHECK(ResolveXslHref(p, "D:\\other\\", again) && again == p);
        }

    // The walk.
    std::map<std::string, int> reads;
    auto read = [&](const std::string& path, std::vector<TXslReference>& refs) {
        FUZZ_CHECK(++reads[XslPathKey(path)] == 1);
        const std::vector<TXslReference>* r = graph.Refs(path);
        if (!r) return false;
        refs = *r;
        return true;
    };
    const TXslIncludeVerdict v = CheckXslIncludes(top, base, read, kDepth);

    bool fault = false;
    long budget = 200000;
    std::set<std::string> onPath;
    for (const TXslReference& r : top) {
        std::string p;
        if (r.UnderXmlBase || (ResolveXslHref(r.Href, base, p) && graph.Fault(p, 1, onPath, budget))) {
            fault = true;
            break;
        }
    }
    if (budget < 0) return 0;  // too large for the search without memory
    FUZZ_CHECK(fault == (v.Kind != TXslIncludeVerdict::Ok));
    if (v.Kind == TXslIncludeVerdict::Ok) {
        FUZZ_CHECK(v.Chain.empty());
        return 0;
    }
    if (v.Kind == TXslIncludeVerdict::XmlBase) {
        // The stylesheets down to the holder, then the href of one of its references under an xml:base.
        FUZZ_CHECK(!v.Chain.empty());
        for (size_t i = 0; i + 2 < v.Chain.size(); ++i) FUZZ_CHECK(graph.Edge(v.Chain[i], v.Chain[i + 1]));
        const std::vector<TXslReference>* holder = v.Chain.size() == 1 ? &top : graph.Refs(v.Chain[v.Chain.size() - 2]);
        bool held = false;
        for (const TXslReference& r : holder ? *holder : std::vector<TXslReference>())
            held = held || (r.UnderXmlBase && r.Href == v.Chain.back());
        FUZZ_CHECK(held);
        return 0;
    }
    FUZZ_CHECK(v.Chain.size() >= 2 || (v.Kind == TXslIncludeVerdict::TooDeep && kDepth == 0));
    for (size_t i = 0; i + 1 < v.Chain.size(); ++i) FUZZ_CHECK(graph.Edge(v.Chain[i], v.Chain[i + 1]));
    if (v.Kind == TXslIncludeVerdict::Cycle)
        FUZZ_CHECK(XslPathKey(v.Chain.front()) == XslPathKey(v.Chain.back()));
    else
        FUZZ_CHECK(v.Chain.size() == static_cast<size_t>(kDepth) + 1);
    return 0;
}
