// An application folder's registry as the factory reads it, for the verbs that check or
// describe it: the bootstrap, its mounts, the "file" elements, and where in the markup
// an element stands.
#pragma once

#include "MSXML2_TLB_PREPARED.h"
#include "UXmlTags.h"

#include <string>
#include <vector>

#include <windows.h>

namespace distpack {

// COM for the XML DOM, for the life of a verb.
struct TComApartment {
    HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~TComApartment() {
        if (SUCCEEDED(Result)) CoUninitialize();
    }
    TComApartment() = default;
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;
};

// The application's bootstrap: given, or the one "<program>.xml" beside a program of the
// folder (loader.exe carries the key, not an application).
std::string FindBootstrap(const std::string& appDir);
// bootstrapOption (--bootstrap) when given, else FindBootstrap.
std::string BootstrapOf(const std::string& appDir, const std::string& bootstrapOption);

// An application folder's registry, read as the factory reads it: the bootstrap, its root
// mount, the registry element, its mount, and the "file" elements.
struct TAppRegistry {
    std::string AppDir;     // ends in "\"
    std::string Bootstrap;  // full path
    TXMLDocument Doc;
    TXMLNode Registry;  // after the registry's own mount
    TXMLNodeList Files;
    long Count = 0;
    TXMLNode File(long i) const;
};
// appDir: a folder that exists, ending in "\"; bootstrapOption: --bootstrap or empty.
TAppRegistry OpenAppRegistry(const std::string& appDir, const std::string& bootstrapOption);

// The element of a scan of node's file that is node: the scan's element at the same
// child indexes from the document element down; TXmlElement::kNone when it has none.
size_t ScannedElement(const std::vector<TXmlElement>& elements, IXMLDOMNode* node);

}  // namespace distpack
