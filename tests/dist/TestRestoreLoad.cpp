// Many start-ups at once on one application folder whose component needs restoring: each
// is a process of its own (IntegrityApp.h), all released at the same moment. Every one
// succeeds, the file is whole and no temporary or lock is left; with one of them killed at
// a random point of its restore the others still succeed and nothing is half-written.
#include "IntegrityApp.h"

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace integrityapp;

namespace {

// The start-ups, created suspended and released together; with kill >= 0 that one is
// killed killAfterMs after the release. The answers in order ("<killed>" for that one).
std::vector<std::string> StartTogether(TIntegrityApp& app, int count, int kill = -1, double killAfterMs = 0) {
    struct TChild {
        TKernelHandle Process, Thread;
        std::string Answer;
    };
    std::vector<TChild> children(count);
    for (int i = 0; i < count; ++i) {
        children[i].Answer = app.T.File("answer-" + std::to_string(i) + ".txt");
        DeleteFileA(children[i].Answer.c_str());
        SetEnvironmentVariableA(kAnswerVar, children[i].Answer.c_str());
        std::string cmd = "\"" + app.Bin() + "app.exe\" --gtest_also_run_disabled_tests --gtest_filter=" +
                          TIntegrityApp::CurrentTest();
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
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
        if (i == kill) answers.push_back("<killed>");
        else answers.push_back(FileOrDirExists(children[i].Answer) ? ReadFile(children[i].Answer) : "<no answer>");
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
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !expected.count(d.cFileName)) names.push_back(d.cFileName);
    } while (FindNextFileA(h.Get(), &d));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

const std::set<std::string> kAppFiles = {"app.exe", "PackerLib.dll", "loader.exe", "loader.ini", "registry.xml",
                                         "big.bin"};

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
        for (int i = 0; i < kStartUps; ++i)
            if (i != victim) EXPECT_EQ("", answers[i]) << "round " << round << ", start-up " << i << " (killed " << victim
                                                        << " after " << at << " ms)";
        EXPECT_TRUE(ReadFile(File()) == Good) << "round " << round << ": the file is not whole";
        // The killed one may leave its temporary; the next start-up that checks removes it.
        EXPECT_EQ("", App->Start()) << "round " << round;
        EXPECT_EQ("", Joined(Unexpected(App->Bin(), kAppFiles))) << "round " << round << ": left in the folder";
    }
}

}  // namespace
