// Many start-ups at once on one application folder whose component needs restoring: each
// is a process of its own (IntegrityApp.h), all released at the same moment. Every one
// succeeds, the file is whole and no temporary or lock is left; with one of them killed at
// a random point of its restore the others still succeed and nothing is half-written.
// The soak (make soak, not part of make test) runs 500 start-ups four at a time with
// random faults and prints its counts.
#include "IntegrityApp.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace integrityapp;

namespace {

// The start-ups, created suspended and released together; with kill >= 0 that one is
// killed killAfterMs after the release. The answers in order ("<killed>" for that one).
std::vector<std::string> StartTogether(TIntegrityApp& app, int count, int kill = -1, double killAfterMs = 0,
                                       const std::string& answerFolder = std::string()) {
    struct TChild {
        TKernelHandle Process, Thread;
        std::string Answer;
    };
    std::vector<TChild> children(count);
    for (int i = 0; i < count; ++i) {
        children[i].Answer =
            (answerFolder.empty() ? app.T.Path() : answerFolder) + "answer-" + std::to_string(i) + ".txt";
        DeleteFileA(children[i].Answer.c_str());
        SetEnvironmentVariableA(kAnswerVar, children[i].Answer.c_str());
        std::string cmd = "\"" + app.Bin() +
                          "app.exe\" --gtest_also_run_disabled_tests --gtest_filter=" + TIntegrityApp::CurrentTest();
        // Their output (copy lines, test lines) goes nowhere.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        TFileHandle nul(
            CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = nul.Get();
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                   app.Bin().c_str(), &si, &pi));
        children[i].Process.Reset(pi.hProcess);
        children[i].Thread.Reset(pi.hThread);
    }
    SetEnvironmentVariableA(kAnswerVar, nullptr);
    for (TChild& c : children) ResumeThread(c.Thread.Get());
    if (kill >= 0) {
        Sleep(static_cast<DWORD>(killAfterMs));
        TerminateProcess(children[kill].Process.Get(), 99);
    }
    std::vector<std::string> answers;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(children[i].Process.Get(), 90000)) << "start-up " << i;
        if (i == kill) {
            answers.push_back("<killed>");
        } else {
            answers.push_back(FileOrDirExists(children[i].Answer) ? ReadFile(children[i].Answer) : "<no answer>");
        }
    }
    return answers;
}

// The files of folder that are none of expected.
std::vector<std::string> Unexpected(const std::string& folder, const std::set<std::string>& expected) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    TFindHandle h(FindFirstFileA((folder + "*").c_str(), &d));
    if (!h) return names;
    do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !expected.count(d.cFileName))
            names.push_back(d.cFileName);
    } while (FindNextFileA(h.Get(), &d));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

const std::set<std::string> kAppFiles = {"app.exe",    "PackerLib.dll", "loader.exe",
                                         "loader.ini", "registry.xml",  "big.bin"};

class RestoreLoad : public ::testing::Test {
protected:
    // A child runs the start-up and nothing else (a skip would be read as the test's).
    void SetUp() override {
        Child = ChildMode();
        if (Child) return;
        App = std::make_unique<TIntegrityApp>();
        Good = Content(40 << 20, 21);
        App->Component("big.bin", Good);
        // No "@unpacked-version": every start-up checks the file.
        App->Registry("", std::string(kPacker) + "<file ver=\"5.1.2.3\">big.bin</file>");
    }
    void Damage(unsigned round) {
        if (round % 2) {
            DeleteFileA(File().c_str());
        } else {
            std::string damaged = Good;
            damaged[round * 1000] ^= 0x55;
            WriteFile(File(), damaged);
        }
    }
    std::string File() const { return App->Bin() + "big.bin"; }

    bool Child = false;
    std::unique_ptr<TIntegrityApp> App;
    std::string Good;
};

const int kStartUps = 8, kRounds = 5;

TEST_F(RestoreLoad, EightStartUpsAtOnceRestoreTheFileOnceAndAllSucceed) {
    if (Child) return;
    for (int round = 0; round < kRounds; ++round) {
        Damage(round);
        const std::vector<std::string> answers = StartTogether(*App, kStartUps);
        for (int i = 0; i < kStartUps; ++i) EXPECT_EQ("", answers[i]) << "round " << round << ", start-up " << i;
        EXPECT_TRUE(ReadFile(File()) == Good) << "round " << round << ": the file is not whole";
        EXPECT_EQ("", Joined(Unexpected(App->Bin(), kAppFiles))) << "round " << round << ": left in the folder";
    }
}

TEST_F(RestoreLoad, OneStartUpKilledMidRestoreTheOthersSucceed) {
    if (Child) return;
    // How long one start-up with a restore takes: the kills land within it.
    Damage(1);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ("", App->Start());
    const double startUpMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rnd(20261224);
    for (int round = 0; round < kRounds; ++round) {
        Damage(round);
        const int victim = static_cast<int>(rnd() % kStartUps);
        const double at = std::uniform_real_distribution<double>(0, startUpMs)(rnd);
        const std::vector<std::string> answers = StartTogether(*App, kStartUps, victim, at);
        for (int i = 0; i < kStartUps; ++i) {
            if (i == victim) continue;
            EXPECT_EQ("", answers[i]) << "round " << round << ", start-up " << i << " (killed " << victim << " after "
                                      << at << " ms)";
        }
        EXPECT_TRUE(ReadFile(File()) == Good) << "round " << round << ": the file is not whole";
        // The killed one may leave its temporary; the next start-up that checks removes it.
        EXPECT_EQ("", App->Start()) << "round " << round;
        EXPECT_EQ("", Joined(Unexpected(App->Bin(), kAppFiles))) << "round " << round << ": left in the folder";
    }
}

// ---- The soak: 500 start-ups, four at a time, each round with random faults: the
// installed file damaged or missing, the shared distributive damaged, missing or cut
// short, one start-up killed, and one round on a full disk (when make soak could give the
// application a small file system of its own: ORVEL_SOAK_FOLDER). After every round the
// file is whole, or a start-up that found it broken said why; at the end no temporary or
// lock is left.
std::string SoakFolder() {
    char buf[MAX_PATH] = "";
    return GetEnvironmentVariableA("ORVEL_SOAK_FOLDER", buf, MAX_PATH) ? AddPathDelimiter(buf) : std::string();
}

// Fills the file system that holds folder: the file written until the disk is full.
void FillDisk(const std::string& file) {
    TFileHandle h(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<char> block(1 << 20, 0);
    DWORD put = 0;
    while (h && WriteFile(h.Get(), block.data(), static_cast<DWORD>(block.size()), &put, nullptr) && put > 0) {}
    for (DWORD n = 4096; h && n > 0; n /= 2)
        while (WriteFile(h.Get(), block.data(), n, &put, nullptr) && put == n) {}
}

TEST(RestoreSoak, DISABLED_FiveHundredStartUpsWithRandomFaults) {
    if (ChildMode()) return;
    const std::string folder = SoakFolder();
    TIntegrityApp app(folder);
    const std::string good = Content(8 << 20, 31);
    app.Component("big.bin", good);
    const std::string file = app.Bin() + "big.bin", localDist = app.Dist("big.bin", "5.1.2.3");
    const std::string localBytes = ReadFile(localDist);
    // The shared folder mirrors the local distributives; the files before big.bin copy well.
    const std::string shared = app.T.File("Shared"), sharedDist = app.SharedDistWithTheFilesBefore(shared);
    app.Registry("", "<shared-path>" + shared + "</shared-path>" + std::string(kPacker) +
                         "<file ver=\"5.1.2.3\">big.bin</file>");

    // The answers lie outside the small file system: a full disk would cut them to nothing.
    TempDir answersDir("orvsoak");
    const int kTotal = 500, kAtOnce = 4;
    const int fullDiskRound = folder.empty() ? -1 : 40;
    std::mt19937 rnd(20261225);
    std::map<std::string, int> counts;
    double startUpMs = 300;
    for (int round = 0; round * kAtOnce < kTotal; ++round) {
        // The faults of this round.
        const unsigned installed = rnd() % 3, sharedFault = rnd() % 4;
        const bool kill = rnd() % 4 == 0;
        if (installed == 1) {
            std::string damaged = good;
            damaged[rnd() % damaged.size()] ^= 0x20;
            WriteFile(file, damaged);
        } else if (installed == 2) {
            DeleteFileA(file.c_str());
        }
        if (sharedFault == 0) {
            WriteFile(sharedDist + "big.bin.5.1.2.3.dist", localBytes);
        } else if (sharedFault == 1) {
            std::string damaged = localBytes;
            damaged[rnd() % damaged.size()] ^= 0x01;
            WriteFile(sharedDist + "big.bin.5.1.2.3.dist", damaged);
        } else if (sharedFault == 2) {
            DeleteFileA((sharedDist + "big.bin.5.1.2.3.dist").c_str());
        } else {
            WriteFile(sharedDist + "big.bin.5.1.2.3.dist", localBytes.substr(0, rnd() % localBytes.size()));
        }
        const bool fullDisk = round == fullDiskRound;
        if (fullDisk) FillDisk(folder + "ballast");
        const int victim = kill ? static_cast<int>(rnd() % kAtOnce) : -1;
        const double at = std::uniform_real_distribution<double>(0, startUpMs)(rnd);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<std::string> answers = StartTogether(app, kAtOnce, victim, at, answersDir.Path());
        if (round == 0)
            startUpMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (fullDisk) DeleteFileA((folder + "ballast").c_str());
        std::string reasons;
        for (const std::string& a : answers) {
            if (a == "<killed>")
                ++counts["killed"];
            else if (a.empty())
                ++counts["succeeded"];
            else {
                ++counts[fullDisk ? "failed, saying why (full disk)" : "failed, saying why"];
                reasons += a + "\n";
            }
        }
        ++counts[installed == 0 ? "rounds with the file intact" : "rounds with the file damaged or missing"];
        ++counts[sharedFault == 0 ? "rounds with a good shared distributive"
                                  : "rounds with a damaged, missing or cut shared distributive"];
        const bool whole = FileOrDirExists(file) && ReadFile(file) == good;
        EXPECT_TRUE(whole || !reasons.empty()) << "round " << round << ": the file is broken and nobody said why";
        if (!whole) ++counts["rounds that left the file broken, with the reason given"];
        EXPECT_TRUE(ReadFile(localDist) == localBytes) << "round " << round << ": the local distributive was replaced";
        if (!reasons.empty() && !fullDisk) std::printf("round %d: %s", round, reasons.c_str());
    }
    // One start-up more, on a quiet folder: it restores what a last fault left and sweeps.
    EXPECT_EQ("", app.Start());
    EXPECT_TRUE(ReadFile(file) == good);
    std::set<std::string> expected = kAppFiles;
    expected.insert("app.lintra.error.log");  // the start-ups that failed wrote their lines
    EXPECT_EQ("", Joined(Unexpected(app.Bin(), expected))) << "left in the application folder";
    EXPECT_EQ("", Joined(Unexpected(app.T.File("App\\.dist\\"),
                                    {"big.bin.5.1.2.3.dist", "PackerLib.dll..dist", "loader.ini.7.0.0.0.dist"})))
        << "left in the distributive folder";
    std::printf("soak: %d start-ups, %d at a time%s\n", kTotal, kAtOnce,
                folder.empty() ? " (no small file system: no full-disk round)" : ", one round on a full disk");
    for (const auto& c : counts) std::printf("  %-60s %d\n", c.first.c_str(), c.second);
}

}  // namespace
