// The elements of an XML text with their places in the bytes: the line of each start
// tag and the byte spans of its attributes. distpack names the lines of what it finds
// with it, and rewrites attributes in place without touching any other byte (the DOM
// would write the document back in its own way).
//
// It follows markup only: comments, processing instructions, CDATA sections, the
// document type declaration and quoted attribute values are stepped over, and text is
// not decoded. Any 8-bit encoding that keeps ASCII as ASCII (Windows-1251, UTF-8) reads
// the same. Plain C++: it also runs in the native fuzzing build.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TXmlAttr {
    std::string Name;
    size_t Begin = 0;       // first byte of the name
    size_t ValueBegin = 0;  // first byte after the opening quote
    size_t ValueEnd = 0;    // the closing quote
};

struct TXmlElement {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::string Name;
    size_t Parent = kNone;  // index of the enclosing element
    int Line = 0;           // line of the "<", from 1
    size_t Begin = 0;       // the "<" of the start tag
    size_t AttrsEnd = 0;    // where a new attribute may go: before "/>" or ">"
    size_t End = 0;         // after the start tag's ">"
    std::vector<TXmlAttr> Attrs;

    const TXmlAttr* Attr(const std::string& name) const;
};

// Every element of text in document order. False, with the reason and its line, for a
// text it cannot follow (a tag left open, an end tag that closes another element, bytes
// after the root element's end, a 16-bit encoding).
bool ScanXmlTags(const std::string& text, std::vector<TXmlElement>& elements, std::string& reason, int& line);

// The indexes of the children of element parent (kNone: the root elements), in order.
std::vector<size_t> XmlChildren(const std::vector<TXmlElement>& elements, size_t parent);
