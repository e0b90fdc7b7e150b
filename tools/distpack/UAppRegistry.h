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

// The file a "mount" element names (its alt-src when alt-src-condition holds, a ".vendor"
// name resolved); empty when it names none. Raises the factory's errors for bad values.
std::string MountFile(IXMLDOMNode* mount);
// The bootstrap and every file its mounts bring in, at any depth (full paths). Files that
// do not load are left at that: lint tells why.
std::vector<std::string> BootstrapFiles(const std::string& bootstrap);

// What the application's start-up reads before its registry and trusts: its loader.exe
// (the key holder), the bootstrap and what the bootstrap mounts. A restore of one of them
// would replace the key or the registry itself.
std::vector<std::string> TrustAnchors(const std::string& appDir, const std::string& bootstrap);

// The element of a scan of node's file that is node: the scan's element at the same
// child indexes from the document element down; TXmlElement::kNone when it has none.
size_t ScannedElement(const std::vector<TXmlElement>& elements, IXMLDOMNode* node);

}  // namespace distpack
