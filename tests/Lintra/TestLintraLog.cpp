// The factory's log files beside the executable: names, truncation, the timestamp of
// timed lines against the system clock, the one-line error log, OEM bytes, and a log
// file that cannot be created.
#include "LogLines.h"
#include "TestSupport.h"
#include "UConsoleUtils.h"
#include "ULintraLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>

namespace {

using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::StdRedirect;
using testsupport::TempDir;

class LintraLog : public ::testing::Test {
protected:
    void SetUp() override { DeleteLintraLogs(); }
    void TearDown() override {
        SetLogFile("");
        DeleteLintraLogs();
        RemoveDirectoryA(BesideExe(".lintra.log").c_str());
    }
    // Standard output into the test's folder, then the debug log opened and its first
    // timed line written.
    void StartDebugLog() {
        FOut.emplace(STD_OUTPUT_HANDLE, FDir.File("stdout.txt"));
        OpenLintraDebugLog();
        LintraLogTimed("TLintraFactory.Init: started");
    }
    TempDir FDir;
    std::optional<StdRedirect> FOut;
};

}  // namespace

TEST_F(LintraLog, FilesAreNamedAfterTheExecutable) {
    EXPECT_EQ(BesideExe(".lintra.log"), LintraDebugLogFileName());
    EXPECT_EQ(BesideExe(".lintra.error.log"), LintraErrorLogFileName());
}

TEST_F(LintraLog, DebugLogIsTruncatedAndTimedLinesCarryTheLocalTime) {
    testsupport::WriteFile(BesideExe(".lintra.log"), "a line of an earlier run\r\n");
    StartDebugLog();
    LintraLogLine(Cp1251(u8"Копируем \"a\" => \"b\""));
    ConsoleLog("a later console line");  // the log stays the current one
    SetLogFile("");
    const std::string log = ReadFile(BesideExe(".lintra.log"));
    EXPECT_EQ(log, ReadFile(FDir.File("stdout.txt")));
    const size_t eol = log.find("\r\n");
    ASSERT_NE(std::string::npos, eol) << log;
    const std::string first = log.substr(0, eol);
    // "19.12.2026 12:51:45: TLintraFactory.Init: started"
    EXPECT_LE(SecondsFromNow(first), 5) << first;
    EXPECT_GE(SecondsFromNow(first), 0) << first;
    const size_t tail = first.find(": TLintraFactory.Init: started");
    ASSERT_NE(std::string::npos, tail) << first;
    EXPECT_EQ(first.size(), tail + std::string(": TLintraFactory.Init: started").size());
    EXPECT_EQ('.', first[2]);
    EXPECT_EQ('.', first[5]);
    EXPECT_EQ(':', first[tail - 3]);
    EXPECT_EQ(':', first[tail - 6]);
    // The copy line in the OEM code page (866): "Копируем" is 8A AE AF A8 E0 E3 A5 AC.
    EXPECT_EQ(log.substr(eol + 2), "\x8A\xAE\xAF\xA8\xE0\xE3\xA5\xAC \"a\" => \"b\"\r\na later console line\r\n");
}

TEST_F(LintraLog, ErrorLogHoldsExactlyTheFailureLine) {
    testsupport::WriteFile(BesideExe(".lintra.error.log"), "an old failure\r\nand more\r\n");
    StartDebugLog();
    WriteLintraErrorLog(Cp1251(u8"Файл не найден"));
    SetLogFile("");
    // "Файл не найден" in 866.
    const std::string line = "TLintraFactory.Init: \x94\xA0\xA9\xAB \xAD\xA5 \xAD\xA0\xA9\xA4\xA5\xAD\r\n";
    EXPECT_EQ(line, ReadFile(BesideExe(".lintra.error.log")));
    const std::string debug = ReadFile(BesideExe(".lintra.log"));
    EXPECT_EQ(std::string::npos, debug.find("TLintraFactory.Init: \x94"))
        << "the failure belongs to the error log only";
}

TEST_F(LintraLog, LogThatCannotBeCreatedLeavesStandardOutput) {
    // A folder where the log file would be: the file cannot be created.
    ASSERT_TRUE(CreateDirectoryA(BesideExe(".lintra.log").c_str(), nullptr));
    StdRedirect out(STD_OUTPUT_HANDLE, FDir.File("stdout.txt"));
    OpenLintraDebugLog();
    LintraLogLine("still on standard output");
    LintraLogTimed("TLintraFactory.Init: started");
    SetLogFile("");
    const std::string text = ReadFile(FDir.File("stdout.txt"));
    EXPECT_EQ(0u, text.find("still on standard output\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find(": TLintraFactory.Init: started\r\n")) << text;
}
