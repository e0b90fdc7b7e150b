// The include graph of a stylesheet (its xsl:include and xsl:import references), walked
// before the platform's XSL processor sees the stylesheet: the processor follows a
// cycle of includes until its stack overflows and the process dies, so a cycle or a
// chain deeper than the limit is refused here. Portable C++ (also built natively for
// the sanitizer and fuzz runs); reading a stylesheet's references is the caller's part.
//
// Paths are Windows paths in UTF-8 ("C:\dir\a.xsl", "\\server\share\a.xsl"), the
// references URI text as written (file URLs, relative references, drive paths).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The deepest chain of stylesheets accepted below the one being compiled.
constexpr int kXslIncludeMaxDepth = 32;

// The file that reference href names, resolved against baseFile (the path of the
// stylesheet that holds the reference; a folder when it ends in "\"). Dot segments are
// removed, "%XX" decoded, "/" turned into "\". False when href names no local file
// (another URL scheme such as http:, a relative reference without a base).
bool ResolveXslHref(const std::string& href, const std::string& baseFile, std::string& path);

// The key under which two spellings of a path name the same stylesheet (ASCII letter
// case folded). Spellings this does not join (short names, links) still end at the
// depth limit.
std::string XslPathKey(const std::string& path);

// One xsl:include or xsl:import: its href, and whether an xml:base on the element or an
// ancestor of it could change what the href is resolved against. Processors differ there
// (one resolves against the xml:base, another against the stylesheet's own URL), so the
// walk could not know which file the processor reads: such a reference is refused.
struct TXslReference {
    std::string Href;
    bool UnderXmlBase = false;
};

// The references of the stylesheet at path; false when it cannot be read (the
// processor then reports that itself).
using TXslReferenceReader = std::function<bool(const std::string& path, std::vector<TXslReference>& refs)>;

struct TXslIncludeVerdict {
    enum TKind { Ok, Cycle, TooDeep, XmlBase } Kind = Ok;
    // Cycle: the stylesheets from the first visit of the repeated one back to it again.
    // TooDeep: the chain of maxDepth + 1 stylesheets from the first reference down.
    // XmlBase: the stylesheets from the first reference down to the one holding the
    // reference under an xml:base (none when it is the compiled one's own), then that
    // reference's href as written.
    std::vector<std::string> Chain;
};

// Walks the graph from the references of the stylesheet being compiled (topRefs,
// resolved against topBase). Every stylesheet is read once, however many include it.
TXslIncludeVerdict CheckXslIncludes(const std::vector<TXslReference>& topRefs, const std::string& topBase,
                                    const TXslReferenceReader& read, int maxDepth = kXslIncludeMaxDepth);

// Whether xml, the text of a document that has a document type declaration, names an
// external subset there (SYSTEM or PUBLIC after the name). A processor applies that
// subset's attribute defaults while a DOM need not, so a default href or xml:base in it
// would send an include where the walk does not look. The declaration is the one after
// the prolog's declaration, comments and processing instructions; a text without it there
// counts as one with an external subset: what is not seen is not taken as harmless.
bool XslDeclaresExternalSubset(const std::string& xml);
