// A temporary application folder with component files and a registry document, and a
// fresh factory initialised from it (not published: each test may build several).
#pragma once

#include "TestSupport.h"
#include "ULintra.h"
#include "UComUtils.h"
#include "UFileUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace registrytest {

class TApp {
public:
    // The folder under the temporary folder, or under parent (with trailing "\").
    explicit TApp(const std::string& parent = std::string()) : FDir("orvreg", parent) {}
    const std::string& Path() const { return FDir.Path(); }
    std::string File(const std::string& name) const { return FDir.File(name); }

    // Writes a file (its folders created) and returns its full path.
    std::string Put(const std::string& name, const std::string& bytes = "x") {
        std::string path = File(name);
        for (size_t p = Path().size(); (p = path.find('\\', p)) != std::string::npos; ++p)
            CreateDirectoryA(path.substr(0, p).c_str(), nullptr);
        testsupport::WriteFile(path, bytes);
        return path;
    }
    // The registry element of a bootstrap document (1251) "<application>" + registryXml +
    // "</application>" written as name (so that relative names resolve against this folder).
    TXMLNode Registry(const std::string& registryXml, const std::string& name = "app.xml") {
        Put(name,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<application>" + registryXml + "</application>");
        FDoc = LoadDOMDocumentFromFile(File(name));
        return GetNode(FDoc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
    }

private:
    testsupport::TempDir FDir;
    TXMLDocument FDoc;
};

// Initialises factory from registry: "" on success, else the failed call's description.
inline std::string Init(ILintraFactory* factory, IXMLDOMNode* registry) {
    ComRef<IXMLDefinable> definable =
        QueryOrRaise<IXMLDefinable>(ComRef<ILintraFactory>(factory), __uuidof(IXMLDefinable));
    HRESULT hr = definable->InitFromXML(registry);
    if (SUCCEEDED(hr)) return "";
    return testsupport::Raised([&] { OleCheck(hr); });
}

inline std::string AliasPath(ILintraFactory* factory, const std::string& alias) {
    BStr path;
    unsigned char found = 0;
    BStr a(AnsiToWide(alias));
    OleCheck(factory->GetFileSpecByAlias(a.Get(), path.Put(), &found));
    return found ? BstrToAnsi(path.Get()) : "<not found>";
}

inline int FileCount(ILintraFactory* factory) {
    long n = -1;
    OleCheck(factory->GetFileCount(&n));
    return static_cast<int>(n);
}

inline TLintraFileRecord FileAt(ILintraFactory* factory, int index) {
    TLintraFileInfo info = {};
    unsigned char given = 0;
    OleCheck(factory->GetFileInfo(index, &info, &given));
    return TakeFileInfo(info);
}

inline std::vector<std::string> Aliases(ILintraFactory* factory) {
    std::vector<std::string> out;
    for (int i = 0, n = FileCount(factory); i < n; ++i) out.push_back(FileAt(factory, i).Alias);
    return out;
}

}  // namespace registrytest
