// The application folder, its shared folder and the start-ups of the shared-copy tests
// (folder and web sources): three files, the second without a version; a fresh factory
// initialised per start-up with its standard output caught.
#pragma once

#include "DistFixture.h"
#include "RegistryFixture.h"
#include "UConsoleUtils.h"
#include "UDist.h"
#include "UStrUtils.h"
#include "UWebSource.h"

#include <gtest/gtest.h>

#include <string>

namespace sharedcopytest {

using namespace registrytest;
using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::StdRedirect;
using testsupport::TempDir;

inline void WriteWithFolders(const std::string& path, const std::string& bytes) {
    for (size_t p = 3; (p = path.find('\\', p)) != std::string::npos; ++p)
        CreateDirectoryA(path.substr(0, p).c_str(), nullptr);
    testsupport::WriteFile(path, bytes);
}

struct TDistFile {
    const char* File;
    const char* Ver;
};
inline const TDistFile kFiles[] = {{"a.txt", "1.0.0.1"}, {"b.txt", ""}, {"c.txt", "2.0.0.0"}};

// A signed distributive of content at the file's version; without a version there is
// none, and any bytes stand for it.
inline std::string DistBytes(const TDistFile& f, const std::string& content) {
    if (!*f.Ver) return content;
    distfixture::TDistSpec spec;
    spec.Content = content;
    TVersionParts parts;
    StrToVersion(f.Ver, parts);
    for (int i = 0; i < 4; ++i) spec.Version[i] = parts[i];
    return distfixture::MakeDistBytes(distfixture::Packer(testsupport::BuiltFile(PACKER_DLL).c_str()), spec);
}

// The application's files lie below the test executable's folder, since distributive
// names are relative to the application folder (the executable's); its local
// distributives go to ".dist" beside that folder.
class TSharedCopyTest : public ::testing::Test {
protected:
    TSharedCopyTest()
        : FApp(testsupport::ExeDir()),
          FRel(FApp.Path().substr(testsupport::ExeDir().size())),
          FLocalDist(ParentOf(testsupport::ExeDir()) + ".dist\\" + FRel) {
        CopyFileA(testsupport::BuiltFile(LOADER_EXE).c_str(), Loader().c_str(), FALSE);
        EXPECT_TRUE(distfixture::EmbedPublicKey(Loader(), distfixture::PublicKeyRecord()));
    }
    ~TSharedCopyTest() override {
        SetLogFile("");
        TempDir::RemoveTree(FLocalDist);
        DeleteFileA(Summary().c_str());
        DeleteFileA(Loader().c_str());
    }
    static std::string Loader() { return testsupport::ExeDir() + "loader.exe"; }
    // The summary of a web source's validators of the local copies.
    static std::string Summary() {
        return ParentOf(testsupport::ExeDir()) + ".dist\\" + TWebSource::kValidatorsSummary;
    }
    static std::string ParentOf(const std::string& dir) {
        std::string d = dir.substr(0, dir.size() - 1);
        return d.substr(0, d.rfind('\\') + 1);
    }
    // "<shared>\.dist\<path below the executable's folder>.<version>.dist"
    std::string SharedDist(const std::string& shared, const TDistFile& f) const {
        return shared + "\\.dist\\" + FRel + f.File + "." + f.Ver + ".dist";
    }
    std::string LocalDist(const TDistFile& f) const { return FLocalDist + f.File + "." + f.Ver + ".dist"; }
    static std::string CopyLine(const std::string& from, const std::string& to) {
        return StrToOem(Cp1251(u8"Копируем \"") + from + "\" => \"" + to + "\"") + "\r\n";
    }
    // Initialises a fresh factory from a registry of the three files; "" or the error.
    std::string InitWith(const std::string& sharedElement) { return InitWith(sharedElement, kFiles); }
    // The same for another list of files.
    template <size_t N>
    std::string InitWith(const std::string& sharedElement, const TDistFile (&list)[N]) {
        std::string files;
        for (const TDistFile& f : list) {
            FApp.Put(f.File, f.File);
            files += *f.Ver ? std::string("<file no-check-dist=\"1\" ver=\"") + f.Ver + "\">" + f.File + "</file>"
                            : std::string("<file>") + f.File + "</file>";
        }
        TXMLNode registry = FApp.Registry("<lintra id=\"LintraRegistry\">" + sharedElement + files + "</lintra>");
        FFactory = TLintraFactory::Create();
        StdRedirect out(STD_OUTPUT_HANDLE, FOut.File("stdout.txt"));
        return Init(FFactory.Get(), registry.Get());
    }
    std::string Output() const { return ReadFile(FOut.File("stdout.txt")); }

    TApp FApp;
    std::string FRel;        // the application folder below the executable's, with "\"
    std::string FLocalDist;  // where its local distributives go
    TempDir FShared{"orvshared"};
    TempDir FOut{"orvout"};
    ComRef<ILintraFactory> FFactory;
};

inline std::string SharedElement(const std::string& path, const std::string& timeout = "") {
    return "<shared-path" + (timeout.empty() ? "" : " timeout=\"" + timeout + "\"") + ">" + path + "</shared-path>";
}

}  // namespace sharedcopytest
