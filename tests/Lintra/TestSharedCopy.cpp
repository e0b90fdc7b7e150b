// The copy of distributives from the registry's shared folder during initialisation:
// the copy lines on standard output and in an open log file, every file copied (also
// one without a version), the first failure logged once and no copy after it, and a
// source that really blocks cut at the time limit while initialisation goes on.
#include "RegistryFixture.h"
#include "UConsoleUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"


using namespace registrytest;
using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::StdRedirect;
using testsupport::TempDir;

namespace {

void WriteWithFolders(const std::string& path, const std::string& bytes) {
    for (size_t p = 3; (p = path.find('\\', p)) != std::string::npos; ++p)
        CreateDirectoryA(path.substr(0, p).c_str(), nullptr);
    testsupport::WriteFile(path, bytes);
}

struct TDistFile {
    const char* File;
    const char* Ver;
};
const TDistFile kFiles[] = {{"a.txt", "1.0.0.1"}, {"b.txt", ""}, {"c.txt", "2.0.0.0"}};

// The application's files lie below the test executable's folder, since distributive
// names are relative to the application folder (the executable's); its local
// distributives go to ".dist" beside that folder.
class SharedCopy : public ::testing::Test {
protected:
    SharedCopy()
        : FApp(testsupport::ExeDir()),
          FRel(FApp.Path().substr(testsupport::ExeDir().size())),
          FLocalDist(ParentOf(testsupport::ExeDir()) + ".dist\\" + FRel) {}
    ~SharedCopy() override {
        SetLogFile("");
        TempDir::RemoveTree(FLocalDist);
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
    std::string InitWith(const std::string& sharedElement) {
        std::string files;
        for (const TDistFile& f : kFiles) {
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

std::string SharedElement(const std::string& path, const std::string& timeout = "") {
    return "<shared-path" + (timeout.empty() ? "" : " timeout=\"" + timeout + "\"") + ">" + path + "</shared-path>";
}

}  // namespace

TEST_F(SharedCopy, EveryFileIsCopiedAlsoOneWithoutAVersionAndLoggedToAnOpenLogFile) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    std::string expected;
    for (const TDistFile& f : kFiles) {
        WriteWithFolders(SharedDist(shared, f), std::string("distributive of ") + f.File);
        expected += CopyLine(SharedDist(shared, f), LocalDist(f));
    }
    SetLogFile(FOut.File("open.log"));  // a log file of the process, without "-debug"
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    SetLogFile("");
    EXPECT_EQ(expected, Output());
    EXPECT_EQ(expected, ReadFile(FOut.File("open.log")));
    for (const TDistFile& f : kFiles)
        EXPECT_EQ(std::string("distributive of ") + f.File, ReadFile(LocalDist(f))) << f.File;
    EXPECT_EQ(3, FileCount(FFactory.Get()));
}

TEST_F(SharedCopy, FirstFailureIsLoggedOnceAndNoFurtherCopyIsTried) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    WriteWithFolders(SharedDist(shared, kFiles[1]), "present, but never asked for");
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    const std::string out = Output();
    const std::string first = CopyLine(SharedDist(shared, kFiles[0]), LocalDist(kFiles[0]));
    ASSERT_EQ(0u, out.find(first)) << out;
    const std::string error = out.substr(first.size());
    // One line: the copy's own error text, naming the missing source.
    EXPECT_EQ(error.size() - 2, error.find("\r\n")) << error;
    EXPECT_NE(std::string::npos, error.find(StrToOem(SharedDist(shared, kFiles[0])))) << error;
    EXPECT_FALSE(FileExistsA(LocalDist(kFiles[1])));
    EXPECT_EQ(3, FileCount(FFactory.Get())) << "initialisation went on";
}

TEST_F(SharedCopy, SourceThatBlocksIsCutAtTheTimeLimitAndInitialisationGoesOn) {
    const struct { const char* timeout; int seconds; } cases[] = {{"", 5}, {"0:00:02", 2}};
    for (const auto& c : cases) {
        // The shared folder is a pipe's name: its first distributive is a pipe whose
        // writer never sends, so the copy blocks inside the system.
        const std::string shared = Format("\\\\.\\pipe\\orvel-shared-%lu-%d", GetCurrentProcessId(), c.seconds);
        const std::string pipe = SharedDist(shared, kFiles[0]);
        // Closed at the end of the round: the abandoned copy ends with a broken pipe.
        TFileHandle server(CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                            4096, 0, nullptr));
        ASSERT_TRUE(server) << pipe;
        EXPECT_EQ("", InitWith(SharedElement(shared, c.timeout)));
        const std::string expected =
            CopyLine(pipe, LocalDist(kFiles[0])) +
            StrToOem(Format(Cp1251(u8"Копирование прервано из-за превышения лимита ожидания (%d сек)").c_str(), c.seconds)) +
            "\r\n";
        EXPECT_EQ(expected, Output()) << "timeout \"" << c.timeout << "\"";
        EXPECT_EQ(3, FileCount(FFactory.Get()));
    }
}
