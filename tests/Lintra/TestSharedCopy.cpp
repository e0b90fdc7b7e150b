// The copy of distributives from the registry's shared folder during initialisation:
// the copy lines on standard output and in an open log file, every file copied (also
// one without a version), a source that does not answer logged once and no copy after
// it, a file the source lacks skipped, a current local pair not read again, a re-packed
// one picked up, a huge unversioned one refused, a pair swapped meanwhile never mixed, a
// shared distributive that is damaged, cut or no file at all never taking the local
// one's place, and a source that really blocks cut at the time limit while
// initialisation goes on. The distributives are signed with the test's key, which
// loader.exe beside the test program carries while a test runs (the tests here take
// turns).
#include "SharedCopyFixture.h"
#include "UConsoleUtils.h"
#include "UDist.h"
#include "UHandle.h"
#include "ULintraSharedCopy.h"
#include "UStrUtils.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace registrytest;
using namespace sharedcopytest;
using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::StdRedirect;
using testsupport::TempDir;

namespace {

class SharedCopy : public sharedcopytest::TSharedCopyTest {};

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

// A shared folder that does not answer ends copying at its first file, with the copy's
// own error text once.
TEST_F(SharedCopy, SourceThatDoesNotAnswerIsLoggedOnceAndNoFurtherCopyIsTried) {
    const std::string shared = FShared.File("not-there");
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    const std::string out = Output();
    const std::string first = CopyLine(SharedDist(shared, kFiles[0]), LocalDist(kFiles[0]));
    ASSERT_EQ(0u, out.find(first)) << out;
    const std::string error = out.substr(first.size());
    // One line: the copy's own error text, naming the unreachable source.
    EXPECT_EQ(error.size() - 2, error.find("\r\n")) << error;
    EXPECT_NE(std::string::npos, error.find(StrToOem(SharedDist(shared, kFiles[0])))) << error;
    EXPECT_EQ(3, FileCount(FFactory.Get())) << "initialisation went on";
}

// A shared folder that answers but lacks the first file's distributive (the packer
// library listed first, say) is no source out of reach: that file is skipped with a line
// that says so, and the files after it are still copied.
TEST_F(SharedCopy, FileTheSourceLacksIsSkippedAndTheNextFilesAreCopied) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    for (size_t i = 1; i < 3; ++i) WriteWithFolders(SharedDist(shared, kFiles[i]), DistBytes(kFiles[i], "next"));
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    const std::string expected =
        StrToOem(Format(Cp1251(u8"В источнике нет файла \"%s\": \"%s\" не обновляется, копируем следующие").c_str(),
                        SharedDist(shared, kFiles[0]).c_str(), LocalDist(kFiles[0]).c_str())) +
        "\r\n" + CopyLine(SharedDist(shared, kFiles[1]), LocalDist(kFiles[1])) +
        CopyLine(SharedDist(shared, kFiles[2]), LocalDist(kFiles[2]));
    EXPECT_EQ(expected, Output());
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(DistBytes(kFiles[i], "next"), ReadFile(LocalDist(kFiles[i])));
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

namespace {

// The file's identity on its volume: the same number while it is the same file.
std::string FileIdentity(const std::string& path) {
    TFileHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !GetFileInformationByHandle(h.Get(), &info)) return "<none>";
    return std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
}

void SetWriteTime(const std::string& path, uint64_t fileTime) {
    TFileHandle h(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    FILETIME t{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    ASSERT_TRUE(h && SetFileTime(h.Get(), nullptr, nullptr, &t)) << path;
}

}  // namespace

// A start-up after one that copied everything reads no content byte of the source: each
// local distributive stays the file it was (the same file identity), a line says it is
// current, and source distributives held shut against reading do not delay it. A
// distributive re-packed at the same version (new bytes, a new last-write time) is then
// copied again.
TEST_F(SharedCopy, CurrentCopiesAreNotReadAgainAndARepackedOneIsPickedUp) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    for (const TDistFile& f : kFiles)
        WriteWithFolders(SharedDist(shared, f), DistBytes(f, std::string("content of ") + f.File));
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    std::string identities, expected;
    std::vector<TFileHandle> holders;
    for (const TDistFile& f : kFiles) {
        identities += FileIdentity(LocalDist(f)) + " ";
        expected += StrToOem(Format(Cp1251(u8"Локальная копия \"%s\" совпадает с \"%s\": не копируем").c_str(),
                                    LocalDist(f).c_str(), SharedDist(shared, f).c_str())) +
                    "\r\n";
        holders.emplace_back(CreateFileA(SharedDist(shared, f).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holders.back()) << f.File;
    }
    ASSERT_EQ("", InitWith(SharedElement(shared, "0:00:02")));
    EXPECT_EQ(expected, Output()) << "nothing copied, and no copy waited for the locked sources";
    std::string after;
    for (const TDistFile& f : kFiles) after += FileIdentity(LocalDist(f)) + " ";
    EXPECT_EQ(identities, after);
    holders.clear();

    // pack --force at the same version: the same name, new bytes and a new last-write time.
    const std::string repacked = DistBytes(kFiles[2], "CONTENT OF C.TXT");
    WriteWithFolders(SharedDist(shared, kFiles[2]), repacked);
    SetWriteTime(SharedDist(shared, kFiles[2]), 0x01DB000000000000ULL);
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    EXPECT_NE(std::string::npos, Output().find(CopyLine(SharedDist(shared, kFiles[2]), LocalDist(kFiles[2]))))
        << Output();
    EXPECT_TRUE(ReadFile(LocalDist(kFiles[2])) == repacked);
}

// An unversioned distributive (nothing verifies it) larger than the limit is not copied,
// and the files after it are.
TEST_F(SharedCopy, HugeUnversionedDistributiveIsRefusedAndTheNextFilesAreCopied) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    for (const TDistFile& f : kFiles) WriteWithFolders(SharedDist(shared, f), DistBytes(f, "small"));
    {
        // Sparse: its size is what counts, before any byte is read.
        TFileHandle h(CreateFileA(SharedDist(shared, kFiles[1]).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size;
        size.QuadPart = TSharedCopy::kUnversionedLimit + 1;
        ASSERT_TRUE(h && SetFilePointerEx(h.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(h.Get()));
    }
    ASSERT_EQ("", InitWith(SharedElement(shared)));
    const std::string out = Output();
    EXPECT_NE(std::string::npos, out.find(StrToOem(Format(Cp1251(u8"Файл \"%s\" без версии больше 64 МБ").c_str(),
                                                          SharedDist(shared, kFiles[1]).c_str()))))
        << out;
    EXPECT_FALSE(FileOrDirExists(LocalDist(kFiles[1])));
    EXPECT_EQ(DistBytes(kFiles[2], "small"), ReadFile(LocalDist(kFiles[2])));
    TempDir::RemoveTree(AddPathDelimiter(shared) + ".dist\\");
}

// Under the strong policy, a shared pair swapped for another one (of the same file and
// version) while start-ups copy it never leaves a local distributive with the other's
// side file: the local pair is always one of the two shared pairs, or none.
TEST_F(SharedCopy, PairSwappedDuringCopiesNeverLeavesAMismatchedLocalPair) {
    ASSERT_TRUE(distfixture::EmbedStrongKey(Loader()));
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    const TDistFile& f = kFiles[0];
    const std::string rel = FRel + f.File;
    const std::string dists[2] = {DistBytes(f, "first release of a.txt"), DistBytes(f, "second, longer release of a")};
    const std::string sides[2] = {distfixture::SideFileFor(dists[0], rel, f.Ver),
                                  distfixture::SideFileFor(dists[1], rel, f.Ver)};
    const std::string dist = SharedDist(shared, f), side = dist + ".sig";
    WriteWithFolders(dist, dists[0]);
    WriteWithFolders(side, sides[0]);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The administrator's swap: the distributive, then its side file, written in place.
        for (int i = 1; !stop; ++i) {
            testsupport::WriteFile(dist, dists[i % 2]);
            Sleep(1);
            testsupport::WriteFile(side, sides[i % 2]);
            Sleep(1);
        }
    });
    // At least 25 rounds, and on until one has copied a pair: on a loaded machine every
    // copy of a stretch of rounds may meet a half-swapped pair and be refused.
    int copied = 0;
    for (int round = 0; round < 150 && (round < 25 || copied == 0); ++round) {
        EXPECT_EQ("", InitWith(SharedElement(shared)));
        if (!FileOrDirExists(LocalDist(f))) continue;
        const std::string d = ReadFile(LocalDist(f)), s = ReadFile(LocalDist(f) + ".sig");
        const bool matched = (d == dists[0] && s == sides[0]) || (d == dists[1] && s == sides[1]);
        EXPECT_TRUE(matched) << "round " << round << ": a mismatched local pair";
        copied += matched;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(copied, 0) << "no round copied a pair at all";
}

// A local file of the pair held open (shut to a rename over it, as a restore holds the
// distributive while it reads it) while a start-up copies a new pair. The distributive goes
// first: held, it is refused and the old pair stays whole, never the new side file with the
// old distributive. The side file held, the new distributive stands and the line names the
// side file as what stayed as it was. Either way the next start-up brings the new pair.
TEST_F(SharedCopy, LocalPairHeldOpenDuringACopyIsLeftWholeOrSaidSo) {
    const std::string shared = ExcludeTrailingBackslash(FShared.Path());
    const TDistFile& f = kFiles[0];
    const std::string localSide = LocalDist(f) + ".sig";
    const auto publish = [&](const std::string& content, const std::string& side) {
        WriteWithFolders(SharedDist(shared, f), DistBytes(f, content));
        WriteWithFolders(SharedDist(shared, f) + ".sig", side);
    };
    const struct {
        const char* Name;
        std::string Held;
        std::string Line;  // "": the old pair or the new one, whole
    } cases[] = {
        {"the distributive held", LocalDist(f), ""},
        {"the side file held", localSide,
         Cp1251(u8"Файл \"") + SharedDist(shared, f) + Cp1251(u8".sig\" не принят, \"") + localSide +
             Cp1251(u8"\" остаётся прежним")},
    };
    for (const auto& c : cases) {
        publish("release one", "side file one");
        ASSERT_EQ("", InitWith(SharedElement(shared))) << c.Name;
        ASSERT_EQ("side file one", ReadFile(localSide)) << c.Name << "\n" << Output();
        Sleep(20);
        publish("release two", "side file two");
        {
            TFileHandle held(CreateFileA(c.Held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.Valid()) << c.Name;
            ASSERT_EQ("", InitWith(SharedElement(shared, "00:00:02"))) << c.Name;
        }
        const std::string dist = ReadFile(LocalDist(f)), side = ReadFile(localSide);
        if (c.Line.empty()) {
            const bool one = dist == DistBytes(f, "release one") && side == "side file one";
            const bool two = dist == DistBytes(f, "release two") && side == "side file two";
            EXPECT_TRUE(one || two) << c.Name << ": side " << side << "\n" << Output();
        } else {
            EXPECT_NE(std::string::npos, Output().find(StrToOem(c.Line))) << c.Name << "\n" << Output();
            EXPECT_EQ("side file one", side) << c.Name;
        }
        // Let go: the next start-up brings the new pair whole.
        ASSERT_EQ("", InitWith(SharedElement(shared))) << c.Name;
        EXPECT_EQ(DistBytes(f, "release two"), ReadFile(LocalDist(f))) << c.Name << "\n" << Output();
        EXPECT_EQ("side file two", ReadFile(localSide)) << c.Name;
    }
}
