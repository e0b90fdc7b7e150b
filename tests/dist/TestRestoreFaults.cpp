// Faults while a file is restored from its distributive, on real processes and real
// file systems (driven by restore-faults.sh):
//   kill DIR RUNS     the restoring process is killed at random points, RUNS times: the
//                     installed file is always the old file or the whole new content, and
//                     no temporary is left once the next start-up's check has run;
//   restore DIR       (the child of "kill") restores DIR\bin\big.dll;
//   full DIR OTHER    DIR is a 1 MB file system: the new content does not fit;
//   readonly DIR      DIR is a read-only file system holding the old file;
//   links DIR OUTSIDE links at the names of temporaries and of a lock, into OUTSIDE;
//   fifo DIR          a Unix pipe as the source of a copy;
//   stalelock DIR     a lock file left behind that cannot be deleted (read-only) at the
//                     lock name of DIR\x.dll: the restore ends at the lock's deadline,
//                     saying so, without spinning;
//   deadlink DIR      a link that leads nowhere at that lock name: refused at once;
//   waitlog DIR       a restore waiting for another's lock says so in the log, once;
//   kinds DIR         what stands at each name restore-faults.sh planted in DIR, as the
//                     open of a side file and of a distributive tells it, without a wait.
// Exit 0 when every check holds, 1 otherwise.
#include "DistFixture.h"
#include "TestSupport.h"
#include "UConsoleUtils.h"
#include "UDist.h"
#include "UFileKind.h"
#include "UFileLock.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"

#include <windows.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace distfixture;
using testsupport::FilesIn;

namespace {

int failures = 0;
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

std::string Read(const std::string& name) { return FileExistsA(name) ? ReadFileBytes(name) : "<missing>"; }
void Write(const std::string& name, const std::string& bytes) {
    TFileStream f(name, TFileMode::Create);
    f.Write(bytes.data(), bytes.size());
}

// A verifier of the RSA key in keyFile and, under the strong policy, of the strong key in
// ed25519.pub beside it: every restore here runs with both checks.
std::unique_ptr<TDistPacker> Verifier(const std::string& keyFile) {
    auto dp = std::make_unique<TDistPacker>(Packer(testsupport::BuiltFile(PACKER_DLL).c_str()));
    dp->DigSign().PublicKey()->LoadFromFile(keyFile);
    dp->Verifier().SetStrongKey(ReadFileBytes(ExtractFilePath(keyFile) + "ed25519.pub"));
    return dp;
}

// The test's public keys written into folder, and a verifier that loaded them from there.
std::unique_ptr<TDistPacker> VerifierWithKeyIn(const std::string& folder) {
    TMemoryStream key;
    Signer().PublicKey()->SaveToStream(key);
    Write(folder + "public.key", key.Bytes());
    Write(folder + "ed25519.pub", StrongPublicKeyFile());
    return Verifier(folder + "public.key");
}

// The distributive of dp with its side file.
void WriteDist(const TDistPacker& dp, const std::string& bytes) {
    Write(dp.DistFileSpec, bytes);
    Write(StrongSideFileName(dp.DistFileSpec), SideFileFor(bytes, DistRelativeName(dp.DistFileSpec), dp.FileVerStr));
}

std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing raised>";
}

const size_t kBig = 24 << 20;

int Restore(const std::string& dir) {
    auto dp = Verifier(dir + "public.key");
    dp->SetTarget(dir + "bin\\big.dll", "5.1.2.3", "", dir + "bin\\");
    Write(dir + "started", "");
    static_cast<void>(dp->CheckAndReplace(true));  // restores or raises
    Write(dir + "finished", "");
    return 0;
}

int Kill(const std::string& dir, int runs) {
    const std::string bin = dir + "bin\\", file = bin + "big.dll";
    CheckDirAccess(bin);
    const std::string oldContent = Content(kBig, 1);
    TDistSpec spec;
    spec.Content = Content(kBig, 2);
    auto dp = VerifierWithKeyIn(dir);
    dp->SetTarget(file, "5.1.2.3", "", bin);
    CheckDirAccess(ExtractFilePath(dp->DistFileSpec));
    WriteDist(*dp, MakeDistBytes(Packer(testsupport::BuiltFile(PACKER_DLL).c_str()), spec));

    const std::string self = GetAppFileName();
    std::mt19937 rnd(20261222);
    double restoreMs = 0;
    int killedMidway = 0, oldSeen = 0, newSeen = 0, tempsLeft = 0;
    for (int run = 0; run <= runs; ++run) {  // run 0 measures an uninterrupted restore
        Write(file, oldContent);
        DeleteFileA((dir + "started").c_str());
        DeleteFileA((dir + "finished").c_str());
        // No backslash before the closing quote: it would escape it.
        std::string cmd = "\"" + self + "\" restore \"" + ExcludeTrailingBackslash(dir) + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            Check(false, "child not started");
            return 1;
        }
        TKernelHandle process(pi.hProcess), thread(pi.hThread);
        for (int i = 0; i < 30000 && !FileExistsA(dir + "started"); ++i) {
            if (WaitForSingleObject(process.Get(), 1) == WAIT_OBJECT_0) break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (run == 0) {
            WaitForSingleObject(process.Get(), 60000);
            restoreMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            Check(Read(file) == spec.Content, "the uninterrupted restore gives the content");
            continue;
        }
        Sleep(static_cast<DWORD>(std::uniform_real_distribution<double>(0, restoreMs * 1.1)(rnd)));
        TerminateProcess(process.Get(), 99);
        WaitForSingleObject(process.Get(), 60000);
        if (!FileExistsA(dir + "finished")) ++killedMidway;
        const std::string now = Read(file);
        const bool isOld = now == oldContent, isNew = now == spec.Content;
        oldSeen += isOld;
        newSeen += isNew;
        Check(isOld || isNew, "run " + std::to_string(run) +
                                  ": the installed file is neither the old nor the new one (" +
                                  std::to_string(now.size()) + " bytes)");
        tempsLeft += !RestoreTemps(file).empty();
        // The next start-up: the decision's cleanup, then the check (and the restore when
        // the kill came before the new file was in place).
        auto next = Verifier(dir + "public.key");
        next->SetTarget(file, "5.1.2.3", "", bin);
        next->RemoveStaleRestoreFiles(file);
        static_cast<void>(next->CheckAndReplace(true));  // restores or raises
        Check(Read(file) == spec.Content, "run " + std::to_string(run) + ": the next start-up restores the file");
        const std::vector<std::string> left = FilesIn(bin);
        Check(left.size() == 1 && left[0] == "big.dll",
              "run " + std::to_string(run) +
                  ": files besides big.dll left in the folder: " + std::to_string(left.size() - 1));
    }
    std::printf(
        "%d runs (restore of %u MB takes %.0f ms): %d killed before the restore ended, installed file old %d, "
        "new %d; a temporary left by the kill in %d runs, removed by the next start-up\n",
        runs, static_cast<unsigned>(kBig >> 20), restoreMs, killedMidway, oldSeen, newSeen, tempsLeft);
    Check(killedMidway > 0, "no kill landed inside a restore");
    return failures ? 1 : 0;
}

// Restores dir\x.dll from a distributive of content kept under other; the error raised.
std::string RestoreInto(const std::string& dir, const std::string& other, const std::string& content) {
    auto dp = VerifierWithKeyIn(other);
    dp->SetTarget(dir + "x.dll", "5.1.2.3", other, dir);
    CheckDirAccess(ExtractFilePath(dp->DistFileSpec));
    TDistSpec spec;
    spec.Content = content;
    WriteDist(*dp, MakeDistBytes(Packer(testsupport::BuiltFile(PACKER_DLL).c_str()), spec));
    return Raised([&] { static_cast<void>(dp->CheckAndReplace(true)); });
}

int Full(const std::string& dir, const std::string& other) {
    const std::string file = dir + "x.dll";
    const std::string oldContent = Content(100000, 3);
    Write(file, oldContent);
    // More than the 1 MB file system holds.
    const std::string error = RestoreInto(dir, other, Content(3 << 20, 4));
    std::printf("full disk: %s\n", error.c_str());
    Check(error.find("Cannot replace file \"" + ShortFileName(file) + "\", error:\r\n") == 0, "full disk: " + error);
    Check(error.find(SysErrorMessage(ERROR_DISK_FULL)) != std::string::npos,
          "full disk: the system's disk-full text is missing: " + error);
    Check(Read(file) == oldContent, "full disk: the old file is not whole");
    const std::vector<std::string> left = FilesIn(dir);
    Check(left.size() == 1 && left[0] == "x.dll", "full disk: a temporary was left");
    return failures ? 1 : 0;
}

int ReadOnly(const std::string& dir, const std::string& other) {
    const std::string file = dir + "x.dll";
    const std::string oldContent = Read(file);
    const std::string error = RestoreInto(dir, other, "the new content");
    std::printf("read-only folder: %s\n", error.c_str());
    Check(error.find("Cannot replace file \"" + ShortFileName(file) + "\", error:\r\n") == 0, "read-only: " + error);
    Check(error.size() > std::string("Cannot replace file \"\", error:\r\n").size() + ShortFileName(file).size(),
          "read-only: no reason given");
    Check(Read(file) == oldContent && oldContent == "old read-only content", "read-only: the old file is not whole");
    return failures ? 1 : 0;
}

// DIR\bin holds links that restore-faults.sh planted at the names of restore
// temporaries of x.dll and at the lock name of y.dll, pointing into OUTSIDE: a start-up's
// clean-up and restores leave every link's target as it was.
int Links(const std::string& dir, const std::string& outside) {
    const std::string bin = dir + "bin\\";
    const struct {
        const char* file;
        const char* content;
    } targets[] = {{"a.txt", "outside a"}, {"b.txt", "outside b"}, {"c.txt", "outside c"}};
    auto targetsWhole = [&](const std::string& when) {
        for (const auto& t : targets)
            Check(Read(outside + t.file) == t.content, when + ": the link's target " + t.file + " was touched");
    };
    targetsWhole("before");
    // What the platform does with a link where we must not follow one (shown, not
    // relied on): the file a link opened "as itself" resolves to, and what the plain
    // delete of a link removes (its own target d.txt, outside).
    {
        TFileHandle link(CreateFileA((bin + "x.dll.~dist.tmp").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        char path[MAX_PATH] = "";
        if (link) GetFinalPathNameByHandleA(link.Get(), path, MAX_PATH, FILE_NAME_NORMALIZED);
        DeleteFileA((bin + "d.tmp").c_str());
        std::printf("platform: a link opened as itself is the file %s; deleting the link d.tmp %s its target\n", path,
                    FileExistsA(outside + "d.txt") ? "kept" : "removed");
    }
    // A plain stale temporary beside the links: that one goes.
    const std::string stale = bin + "x.dll.7-7" + TDistPacker::kRestoreTempSuffix;
    Write(stale, "half");
    auto dp = VerifierWithKeyIn(dir);
    TDistSpec spec;
    spec.Content = Content(200000, 5);
    for (const char* name : {"x.dll", "y.dll"}) {
        dp->SetTarget(bin + name, "5.1.2.3", "", bin);
        CheckDirAccess(ExtractFilePath(dp->DistFileSpec));
        WriteDist(*dp, MakeDistBytes(Packer(testsupport::BuiltFile(PACKER_DLL).c_str()), spec));
    }
    dp->SetTarget(bin + "x.dll", "5.1.2.3", "", bin);
    dp->RemoveStaleRestoreFiles(bin + "x.dll");
    Check(!FileExistsA(stale), "the plain stale temporary is left");
    targetsWhole("after the clean-up");
    const std::string restored = Raised([&] { static_cast<void>(dp->CheckAndReplace(true)); });
    Check(restored == "<nothing raised>" && Read(bin + "x.dll") == spec.Content, "x.dll not restored: " + restored);
    targetsWhole("after the restore");
    // Nobody can lock y.dll through the link at its lock name: its restore fails, saying so.
    dp->SetTarget(bin + "y.dll", "5.1.2.3", "", bin);
    const std::string refused = Raised([&] { static_cast<void>(dp->CheckAndReplace(true)); });
    std::printf("a link at the lock name: %s\n", refused.c_str());
    Check(refused.find("Cannot replace file \"" + ShortFileName(bin + "y.dll") + "\", error:\r\nCannot lock file") == 0,
          "y.dll: " + refused);
    Check(!FileExistsA(bin + "y.dll"), "y.dll written without its lock");
    targetsWhole("after the refused restore");
    return failures ? 1 : 0;
}

// DIR\shared.dist is a Unix pipe (restore-faults.sh made it): opening it would wait for a
// writer for ever. A copy from it is refused at once as no file, the target untouched.
int Fifo(const std::string& dir) {
    Write(dir + "local.dist", "good local");
    std::string error;
    const bool copied = CopyFileWithTimeout(dir + "shared.dist", dir + "local.dist", 600.0 / 86400, error);
    std::printf("a Unix pipe as the source: %s\n", error.c_str());
    Check(!copied && error.find("\": ") != std::string::npos && !error.empty(), "the pipe was not refused: " + error);
    Check(Read(dir + "local.dist") == "good local", "the target was touched");
    // A side file that is a pipe with a live writer: the conditional copy of the shared
    // copy refuses it before opening it, well inside its (long) limit.
    TCopyOutcome outcome = TCopyOutcome::Copied;
    TConditionalCopy condition;
    condition.SourceRoot = dir;
    condition.SkipWhenCurrent = true;
    const bool temp = CopyToTempIfChanged(dir + "shared.dist.sig", dir + "local.dist.sig", ".~dist.tmp", condition,
                                          600.0 / 86400, outcome, error) != nullptr;
    std::printf("a Unix pipe with a writer as the side file: %s\n", error.c_str());
    Check(!temp && outcome == TCopyOutcome::Failed && error.find("\": ") != std::string::npos,
          "the side-file pipe was not refused: " + error);
    return failures ? 1 : 0;
}

// The restore of dir\x.dll from a good distributive, with the lock's deadline given; the
// error raised.
std::string RestoreWithLockDeadline(const std::string& dir, uint32_t deadlineMs) {
    auto dp = VerifierWithKeyIn(dir);
    dp->SetTarget(dir + "x.dll", "5.1.2.3", dir, dir);
    dp->RestoreLockTimeoutMs = deadlineMs;
    CheckDirAccess(ExtractFilePath(dp->DistFileSpec));
    TDistSpec spec;
    spec.Content = "the new content";
    WriteDist(*dp, MakeDistBytes(Packer(testsupport::BuiltFile(PACKER_DLL).c_str()), spec));
    return Raised([&] { static_cast<void>(dp->CheckAndReplace(true)); });
}

// Seconds of processor time the process has used.
double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto s = [](const FILETIME& t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
    };
    return s(kernel) + s(user);
}

// dir\x.dll.~dist.lock is a plain file that restore-faults.sh left read-only: nobody holds
// it, nobody can delete it. The restore waits for it like for a held lock, pausing, and
// ends at the deadline with a message that says what stands in its way.
int StaleLock(const std::string& dir) {
    const uint32_t deadlineMs = 3000;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    const std::string error = RestoreWithLockDeadline(dir, deadlineMs);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("read-only stale lock: %.1f s, %.2f s of processor time: %s\n", wall, cpu, error.c_str());
    Check(error.find("Cannot lock file \"" + dir +
                     "x.dll.~dist.lock\": a lock file left there could not be removed "
                     "for 3 s (error: ") != std::string::npos,
          "read-only stale lock: " + error);
    Check(wall >= deadlineMs / 1000.0, "read-only stale lock: given up before the deadline");
    // A wait that pauses uses a small part of its time; a loop that spins uses all of it.
    Check(cpu < wall / 2, "read-only stale lock: the wait spins");
    Check(!FileExistsA(dir + "x.dll"), "read-only stale lock: x.dll written without its lock");
    return failures ? 1 : 0;
}

// dir\x.dll.~dist.lock is a link to a file that does not exist: no process can hold a
// lock through it, so the restore is refused at once, with the full deadline left.
int DeadLink(const std::string& dir) {
    const std::string error = RestoreWithLockDeadline(dir, TDistPacker::kRestoreLockTimeoutMs);
    std::printf("a link that leads nowhere at the lock name: %s\n", error.c_str());
    Check(error.find("Cannot lock file \"" + dir +
                     "x.dll.~dist.lock\": the name is taken by a link that leads "
                     "nowhere") != std::string::npos,
          "dangling link: " + error);
    Check(!FileExistsA(dir + "x.dll"), "dangling link: x.dll written without its lock");
    return failures ? 1 : 0;
}

// Another holder keeps the lock of dir\x.dll for a second and a half; the restore waits,
// writes one line about it into the log, and then restores.
int WaitLog(const std::string& dir) {
    SetLogFile(dir + "restore.log");
    std::string error;
    {
        auto holder = std::make_unique<TFileLock>(dir + "x.dll", 1000);
        std::thread release([&] {
            Sleep(1500);
            holder.reset();
        });
        error = RestoreWithLockDeadline(dir, 60000);
        release.join();
    }
    SetLogFile("");
    const std::string log = Read(dir + "restore.log");
    std::printf("the log of a restore that waited:\n%s", log.c_str());
    Check(error == "<nothing raised>" && Read(dir + "x.dll") == "the new content", "not restored: " + error);
    const std::string line = ": TDistPacker: waiting for the restore of \"" + ShortFileName(dir + "x.dll") +
                             "\" by another process (its lock " + ShortFileName(dir + "x.dll.~dist.lock") +
                             " is held since ";
    const size_t first = log.find(line);
    Check(first != std::string::npos, "no line about the wait in the log");
    Check(first == std::string::npos || log.find("waiting for the restore", first + line.size()) == std::string::npos,
          "the wait is logged more than once");
    return failures ? 1 : 0;
}

// DIR holds what restore-faults.sh planted: a file, links to it (one of the same last
// name in another folder), a Unix pipe without and with a writer, a link to the one with
// the writer, a folder, a link to a device, a link that leads nowhere. Each is opened as a
// side file (links refused) and as a distributive (links followed): what is no regular
// file is refused at once with what it is; nothing waits for a pipe's writer.
int Kinds(const std::string& dir) {
    const struct {
        const char* name;
        const char* asItself;  // the side file's verdict: "" opens, else the kind refused
        const char* followed;  // the distributive's
    } cases[] = {
        {"file", "", ""},
        {"link", kLinkKind, ""},
        {"same\\file", kLinkKind, ""},  // its last name is that of the file it leads to
        {"pipe", "a pipe", "a pipe"},
        {"pipe-written", "a pipe", "a pipe"},
        {"link-to-pipe", "a pipe", "a pipe"},  // the system follows a Unix link, even when asked not to
        {"folder", "a folder", "a folder"},
        {"link-to-device", "a device", "a device"},
        {"NUL", "a device", "a device"},
    };
    for (const auto& c : cases)
        for (const bool follow : {false, true}) {
            const std::string name = dir + c.name, want = follow ? c.followed : c.asItself;
            const std::string what = Format("%s (%s)", c.name, follow ? "followed" : "as itself");
            const auto start = std::chrono::steady_clock::now();
            std::string kind = "<opened>", bytes;
            try {
                TFileHandle h = OpenRegularFileForRead(name, FILE_SHARE_READ, follow);
                Check(static_cast<bool>(h), what + ": no handle, error " + std::to_string(GetLastError()));
                char buf[16];
                DWORD got = 0;
                if (h && ReadFile(h.Get(), buf, sizeof buf, &got, nullptr)) bytes.assign(buf, got);
            } catch (const ENotAFile& e) {
                kind = e.Kind();
                Check(e.what() == name + " is " + kind + ", not a file", what + ": the message " + e.what());
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            Check(took.count() < 10, what + ": took " + std::to_string(took.count()) + " s");
            if (want.empty())
                Check(kind == "<opened>" && bytes == "the file", what + ": " + kind + ", read \"" + bytes + "\"");
            else
                Check(kind == want, what + ": " + kind + " instead of " + want);
        }
    // Nothing there (also behind a link that leads nowhere): no handle, and the system's
    // error, which the callers tell apart.
    for (const char* name : {"dangling", "nothing"})
        for (const bool follow : {false, true}) {
            const TFileHandle h = OpenRegularFileForRead(dir + name, FILE_SHARE_READ, follow);
            const DWORD err = GetLastError();
            Check(!h && err == ERROR_FILE_NOT_FOUND, std::string(name) + ": error " + std::to_string(err));
        }
    // A distributive another process still writes: shut to us, and said so (the caller
    // waits for it).
    {
        TFileHandle writer(CreateFileA((dir + "file").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        Check(static_cast<bool>(writer), "file: no writer");
        const TFileHandle h = OpenRegularFileForRead(dir + "file", FILE_SHARE_READ, true);
        const DWORD err = GetLastError();
        Check(!h && err == ERROR_SHARING_VIOLATION, "file being written: error " + std::to_string(err));
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string mode = argc > 1 ? argv[1] : "";
    auto dirArg = [&](int i) { return AddPathDelimiter(argc > i ? argv[i] : ""); };
    try {
        if (mode == "restore") return Restore(dirArg(2));
        if (mode == "kill") return Kill(dirArg(2), argc > 3 ? std::atoi(argv[3]) : 20);
        if (mode == "full") return Full(dirArg(2), dirArg(3));
        if (mode == "links") return Links(dirArg(2), dirArg(3));
        if (mode == "fifo") return Fifo(dirArg(2));
        if (mode == "readonly") return ReadOnly(dirArg(2), dirArg(3));
        if (mode == "stalelock") return StaleLock(dirArg(2));
        if (mode == "deadlink") return DeadLink(dirArg(2));
        if (mode == "waitlog") return WaitLog(dirArg(2));
        if (mode == "kinds") return Kinds(dirArg(2));
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
    std::printf("usage: test_restore_faults kill|restore|full|readonly DIR [...]\n");
    return 2;
}
