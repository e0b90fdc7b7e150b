// The copy of distributives from the registry's shared folder during initialisation:
// the copy lines on standard output and in an open log file, every file copied (also
// one without a version), the first failure logged once and no copy after it, a shared
// distributive that is damaged, cut or no file at all never taking the local one's
// place, and a source that really blocks cut at the time limit while initialisation
// goes on. The distributives are signed with the test's key, which loader.exe beside
// the test program carries while a test runs (the tests here take turns).
#include "DistFixture.h"
#include "RegistryFixture.h"
#include "UConsoleUtils.h"
#include "UDist.h"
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

// A signed distributive of content at the file's version; without a version there is
// none, and any bytes stand for it.
std::string DistBytes(const TDistFile& f, const std::string& content) {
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
class SharedCopy : public ::testing::Test {
protected:
    SharedCopy()
        : FApp(testsupport::ExeDir()),
          FRel(FApp.Path().substr(testsupport::ExeDir().size())),
          FLocalDist(ParentOf(testsupport::ExeDir()) + ".dist\\" + FRel) {
        CopyFileA(testsupport::BuiltFile(LOADER_EXE).c_str(), Loader().c_str(), FALSE);
        EXPECT_TRUE(distfixture::EmbedPublicKey(Loader(), distfixture::PublicKeyRecord()));
    }
    ~SharedCopy() override {
        SetLogFile("");
        TempDir::RemoveTree(FLocalDist);
        DeleteFileA(Loader().c_str());
    }
    static std::string Loader() { return testsupport::ExeDir() + "loader.exe"; }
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
        WriteWithFolders(SharedDist(shared, f), DistBytes(f, std::string("content of ") + f.File));
        expected += CopyLine(SharedDist(shared, f), LocalDist(f));
    }
    SetLogFile(FOut.File("open.log"));  // a log file of the process, without "-debug"
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    SetLogFile("");
    EXPECT_EQ(expected, Output());
    EXPECT_EQ(expected, ReadFile(FOut.File("open.log")));
    for (const TDistFile& f : kFiles) EXPECT_EQ(ReadFile(SharedDist(shared, f)), ReadFile(LocalDist(f))) << f.File;
    EXPECT_EQ(3, FileCount(FFactory.Get()));
}

// The strong signature's side file comes with its distributive, logged like it; a
// distributive without one in the shared folder is copied alone, and a side file that
// cannot be copied is a failed copy like any other.
TEST_F(SharedCopy, SideFilesComeWithTheirDistributives) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    std::string expected;
    for (const TDistFile& f : kFiles) {
        WriteWithFolders(SharedDist(shared, f), DistBytes(f, std::string("content of ") + f.File));
        expected += CopyLine(SharedDist(shared, f), LocalDist(f));
        if (f.File == std::string("b.txt")) continue;
        WriteWithFolders(SharedDist(shared, f) + ".sig", std::string("side file of ") + f.File);
        expected += CopyLine(SharedDist(shared, f) + ".sig", LocalDist(f) + ".sig");
    }
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    EXPECT_EQ(expected, Output());
    for (const TDistFile& f : kFiles) {
        EXPECT_EQ(DistBytes(f, std::string("content of ") + f.File), ReadFile(LocalDist(f))) << f.File;
        if (f.File == std::string("b.txt"))
            EXPECT_FALSE(FileOrDirExists(LocalDist(f) + ".sig"));
        else
            EXPECT_EQ(std::string("side file of ") + f.File, ReadFile(LocalDist(f) + ".sig")) << f.File;
    }

    // A folder where a's side file should go: that copy fails, and nothing after it is copied.
    TempDir::RemoveTree(FLocalDist);
    WriteWithFolders(LocalDist(kFiles[0]) + ".sig\\blocker", "x");
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    const std::string out = Output();
    const std::string lines = CopyLine(SharedDist(shared, kFiles[0]), LocalDist(kFiles[0])) +
                              CopyLine(SharedDist(shared, kFiles[0]) + ".sig", LocalDist(kFiles[0]) + ".sig");
    ASSERT_EQ(0u, out.find(lines)) << out;
    EXPECT_GT(out.size(), lines.size()) << "the failure is logged";
    EXPECT_EQ(std::string::npos, out.find("b.txt")) << out;
    EXPECT_FALSE(FileExistsA(LocalDist(kFiles[1])));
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
    const struct {
        const char* timeout;
        int seconds;
    } cases[] = {{"", 5}, {"0:00:02", 2}};
    for (const auto& c : cases) {
        // The first shared distributive is held shut by another process (as while it is
        // being replaced there): the copy waits for it until the limit. A shared folder
        // per round: the copy given up in the round before may still be ending.
        const std::string shared = FShared.File(std::to_string(c.seconds));
        WriteWithFolders(SharedDist(shared, kFiles[0]), DistBytes(kFiles[0], "a"));
        TFileHandle holder(CreateFileA(SharedDist(shared, kFiles[0]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_EQ("", InitWith(SharedElement(shared, c.timeout)));
        const std::string expected =
            CopyLine(SharedDist(shared, kFiles[0]), LocalDist(kFiles[0])) +
            StrToOem(
                Format(Cp1251(u8"Копирование прервано из-за превышения лимита ожидания (%d сек)").c_str(), c.seconds)) +
            "\r\n";
        EXPECT_EQ(expected, Output()) << "timeout \"" << c.timeout << "\"";
        EXPECT_FALSE(FileOrDirExists(LocalDist(kFiles[0])));
        EXPECT_EQ(3, FileCount(FFactory.Get()));
    }
}

// A shared distributive that does not verify, or is no file at all, is a failed copy
// with a line that says why; the good local distributive stays as it was and no
// temporary is left beside it.
TEST_F(SharedCopy, BadSharedDistributiveNeverReplacesTheGoodLocalOne) {
    const std::string good = DistBytes(kFiles[0], "good content");
    std::string flipped = good;
    flipped[good.size() / 2] ^= 1;
    const std::string pipeShared = Format("\\\\.\\pipe\\orvel-shared-%lu", GetCurrentProcessId());
    const std::string notAFile = Cp1251(u8": это не файл, а канал, устройство или папка");
    const std::string refused = Cp1251(u8"\" не принят, \"");
    const struct {
        const char* name;
        std::string bytes;  // the shared distributive's bytes; empty: a pipe or a folder
        bool pipe;
        std::string why;  // in the line after the copy line
    } cases[] = {
        {"cut in half", good.substr(0, good.size() / 2), false, refused},
        {"one byte flipped", flipped, false, refused},
        {"empty", std::string(), false, refused},
        {"a folder", std::string(), false, notAFile},
        {"a pipe", std::string(), true, notAFile},
    };
    for (const auto& c : cases) {
        WriteWithFolders(LocalDist(kFiles[0]), good);
        const std::string shared = c.pipe ? pipeShared : ExcludeTrailingBackslash(FShared.Path());
        const std::string source = SharedDist(shared, kFiles[0]);
        TFileHandle server;
        if (c.pipe) {
            server.Reset(CreateNamedPipeA(source.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                          4096, 0, nullptr));
            ASSERT_TRUE(server) << source;
        } else if (std::string(c.name) == "a folder") {
            WriteWithFolders(source + "\\inside", "x");
        } else {
            WriteWithFolders(source, c.bytes);
        }
        EXPECT_EQ("", InitWith(SharedElement(shared))) << c.name;
        const std::string out = Output();
        const std::string first = CopyLine(source, LocalDist(kFiles[0]));
        ASSERT_EQ(0u, out.find(first)) << c.name << "\n" << out;
        const std::string why = out.substr(first.size());
        EXPECT_NE(std::string::npos, why.find(StrToOem(c.why))) << c.name << "\n" << why;
        EXPECT_EQ(why.size() - 2, why.find("\r\n")) << c.name << ": one line, and no copy after it\n" << why;
        EXPECT_TRUE(ReadFile(LocalDist(kFiles[0])) == good) << c.name << ": the local distributive was touched";
        EXPECT_TRUE(distfixture::RestoreTemps(LocalDist(kFiles[0])).empty()) << c.name;
        EXPECT_EQ(3, FileCount(FFactory.Get())) << c.name;
        if (!c.pipe) TempDir::RemoveTree(AddPathDelimiter(shared) + ".dist\\");
    }
}
