// Console log lines (OEM bytes on the standard stream and in the log file), switches of
// the command line, duration and time texts.
#include "TestSupport.h"
#include "UConsoleUtils.h"
#include "UDateTimeUtils.h"
#include "UHandle.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Cp1251;
using testsupport::Hex;
using testsupport::StdRedirect;

}  // namespace

TEST(ConsoleLog, OemBytesOnStdoutAndInTheLogFile) {
    testsupport::TempDir dir;
    std::string text = Cp1251(u8"Привет, ёЁ № 1");
    const std::string expected = "8F E0 A8 A2 A5 E2 2C 20 F1 F0 20 FC 20 31 0D 0A";  // code page 866
    {
        StdRedirect out(STD_OUTPUT_HANDLE, dir.File("stdout.txt"));
        SetLogFile(dir.File("run.log"));
        ConsoleLog(text);
        ConsoleLog("second");
        ConsoleWrite("to stderr", 0, false, true, FOREGROUND_RED);  // not a console: plain write
        SetLogFile("");
    }
    EXPECT_EQ(expected + " 73 65 63 6F 6E 64 0D 0A", Hex(testsupport::ReadFile(dir.File("stdout.txt"))));
    EXPECT_EQ(expected + " 73 65 63 6F 6E 64 0D 0A " + Hex("to stderr"),
              Hex(testsupport::ReadFile(dir.File("run.log"))));
    EXPECT_EQ("", GetLogFileName());
}

TEST(ConsoleLog, LogFileIsCreatedAnewAndReadableWhileOpen) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("run.log"), "old content of the file");
    StdRedirect out(STD_OUTPUT_HANDLE, dir.File("stdout.txt"));
    const testsupport::CurrentDirScope inDir(dir.Path());
    SetLogFile("run.log");
    EXPECT_EQ(dir.File("run.log"), GetLogFileName());  // made a full path
    ConsoleLog("line");
    EXPECT_EQ("line\r\n", testsupport::ReadFile(dir.File("run.log")));  // shared for reading
    SetLogFile(dir.File("other.log"));                                  // the first one is closed
    ConsoleLog("next");
    SetLogFile("");
    EXPECT_EQ("line\r\n", testsupport::ReadFile(dir.File("run.log")));
    EXPECT_EQ("next\r\n", testsupport::ReadFile(dir.File("other.log")));
}

TEST(ConsoleLog, LogFileThatCannotBeCreatedIsNoError) {
    testsupport::TempDir dir;
    StdRedirect out(STD_OUTPUT_HANDLE, dir.File("stdout.txt"));
    EXPECT_NO_THROW(SetLogFile(dir.File("no\\such\\folder\\run.log")));
    EXPECT_NO_THROW(ConsoleLog("still on the console"));
    SetLogFile("");
    EXPECT_EQ("still on the console\r\n", testsupport::ReadFile(dir.File("stdout.txt")));
}

TEST(ConsoleLog, ConsoleProcessWithoutStdoutRaises) {
    ASSERT_TRUE(IsConsoleProcess());
    HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
    EXPECT_THROW(ConsoleLog("x"), EOSError);
    SetStdHandle(STD_OUTPUT_HANDLE, old);
}

// A windowed program without standard handles still writes its lines to the log file.
TEST(ConsoleLog, ProcessWithoutConsoleWritesTheLogFile) {
    testsupport::TempDir dir;
    std::string cmd = "\"" + testsupport::ExeDir() + "console_probe.exe\" \"" + dir.File("probe.log") + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
        << GetLastError();
    TKernelHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.Get(), 30000);
    DWORD code = 99;
    GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("8F E0 A8 A2 A5 E2 0D 0A 32 0D 0A", Hex(testsupport::ReadFile(dir.File("probe.log"))));
}

TEST(CmdLine, SwitchesAndValues) {
    const std::vector<std::string> params = {"-DEBUG", "-debugger", "-shared", "C:\\a b", "-last"};
    struct Case {
        const char* Switch;
        bool WithValue;
        bool Found;
        const char* Value;
    };
    const Case cases[] = {
        {"-debug", false, true, ""},     // letter case ignored
        {"-debugge", false, false, ""},  // only whole parameters
        {"-debugger", false, true, ""}, {"-shared", true, true, "C:\\a b"},
        {"-shared", false, true, ""},   {"-last", true, true, ""},  // last parameter: no value
        {"debug", false, false, ""},                                // the "-" belongs to the switch
        {"-missing", true, false, ""},
    };
    for (const Case& c : cases) {
        std::string value = "stale";
        EXPECT_EQ(c.Found, GetCmdLineSwitchValue(params, c.Switch, c.WithValue, value)) << c.Switch;
        EXPECT_EQ(c.Value, value) << c.Switch;
    }
    // quotes group and are dropped, no escapes
    EXPECT_EQ((std::vector<std::string>{"-a", "C:\\x y\\z", "bc", "-q"}),
              ParseCmdLineParams("\"C:\\prog dir\\app.exe\"  -a \"C:\\x y\"\\z b\"\"c \t-q "));
}

TEST(TimeTexts, DurationToStr) {
    const double ms = 1.0 / kMSecsPerDay;
    struct Case {
        double Span;
        const char* Compact;
        const char* CompactBare;
        const char* Full;
        const char* FullBare;
    };
    const Case cases[] = {
        {5250 * ms, "5s:250ms", "5:250", "00h:00m:05s:250ms", "00:00:05:250"},
        {(3723000 + 4) * ms, "1h:02m:03s:004ms", "1:02:03:004", "01h:02m:03s:004ms", "01:02:03:004"},
        {0, "0ms", "0ms", "00h:00m:00s:000ms", "00:00:00:000"},
        {7 * ms, "7ms", "7", "00h:00m:00s:007ms", "00:00:00:007"},
        {25.0 / 24, "1h:00m:00s:000ms", "1:00:00:000", "01h:00m:00s:000ms", "01:00:00:000"},  // day dropped
        {61000.4 * ms, "1m:01s:000ms", "1:01:000", "00h:01m:01s:000ms", "00:01:01:000"},      // rounded
        {59999.6 * ms, "1m:00s:000ms", "1:00:000", "00h:01m:00s:000ms", "00:01:00:000"},
        {(23 * 3600000.0 + 59 * 60000 + 59999) * ms, "23h:59m:59s:999ms", "23:59:59:999", "23h:59m:59s:999ms",
         "23:59:59:999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Compact, DurationToStr(true, true, c.Span));
        EXPECT_EQ(c.CompactBare, DurationToStr(true, false, c.Span));
        EXPECT_EQ(c.Full, DurationToStr(false, true, c.Span));
        EXPECT_EQ(c.FullBare, DurationToStr(false, false, c.Span));
    }
}

// The Russian locale of the test prefix: dd.MM.yyyy and H:mm:ss.
TEST(TimeTexts, DateTimeToStrSep) {
    EXPECT_EQ("19.12.2026 12:51:45", DateTimeToStrSep(':', '.', EncodeDateTime(2026, 12, 19, 12, 51, 45)));
    EXPECT_EQ("05/01/1999 17-08-09", DateTimeToStrSep('-', '/', EncodeDateTime(1999, 1, 5, 17, 8, 9, 400)));
    EXPECT_EQ("19.12.2026", DateTimeToStrSep(':', '.', EncodeDateTime(2026, 12, 19)));  // midnight
    EXPECT_EQ("01.03.2000 10:00:01", DateTimeToStrSep(':', '.', EncodeDateTime(2000, 3, 1, 10, 0, 1)));
    EXPECT_EQ("28.02.1900 23:00:00", DateTimeToStrSep(':', '.', EncodeDateTime(1900, 2, 28, 23)));
    EXPECT_EQ("29'02'2024 23'59'59", DateTimeToStrSep('\'', '\'', EncodeDateTime(2024, 2, 29, 23, 59, 59)));
}

TEST(TimeTexts, StrToTimeSep) {
    const double s = 1.0 / 86400;
    struct Case {
        const char* Text;
        char Sep;
        double Expected;
    };
    const Case cases[] = {
        {"0:00:05", ':', 5 * s}, {"1:30", ':', 5400 * s},    {" 2:03:04 ", ':', 7384 * s},
        {"12", ':', 0.5},        {"1.02.03", '.', 3723 * s}, {"0:00:01.250", ':', 1.25 * s},
        {"12:00 PM", ':', 0.5},  {"12:00 AM", ':', 0},       {"23:59:59", ':', 86399 * s},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.Expected, StrToTimeSep(c.Text, c.Sep), 1e-9) << c.Text;
    for (const char* bad : {"", "abc", "24:00", "1:60", "1:2:3:4", "1;30", "13:00 PM", "1:30x"}) {
        try {
            StrToTimeSep(bad, ':');
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(Format("'%s' is not a valid time", bad), e.Message());
        }
    }
}

// With the handler installed, Ctrl+C does not end the process (the system's default
// handler would). A probe handler registered after ours runs first, on the system's
// handler thread, and passes the event on; the test waits for that thread to be done
// before it unregisters anything, so no handler runs while the process winds down.
namespace {
TEventHandle gProbeSeen;
TKernelHandle gHandlerThread;  // the thread that runs the handlers, kept by the probe
BOOL WINAPI ProbeCtrlHandler(DWORD) {
    gHandlerThread.Reset(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
    SetEvent(gProbeSeen.Get());
    return FALSE;
}
}  // namespace

TEST(ConsoleLog, ControlHandlerKeepsTheProcess) {
    bool allocated = false;
    if (!GetConsoleWindow()) {
        FreeConsole();
        if (!AllocConsole()) GTEST_SKIP() << "no console: error " << GetLastError();
        allocated = true;
    }
    gProbeSeen.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(gProbeSeen);
    UConsoleUtils_Initialize();
    SetConsoleCtrlHandler(ProbeCtrlHandler, TRUE);
    bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    DWORD err = GetLastError();
    bool seen = sent && WaitForSingleObject(gProbeSeen.Get(), 20000) == WAIT_OBJECT_0;
    // Our handler runs right after the probe, on the same thread: that thread's end is
    // awaited before anything is unregistered.
    bool done = seen && gHandlerThread && WaitForSingleObject(gHandlerThread.Get(), 20000) == WAIT_OBJECT_0;
    gHandlerThread.Reset();
    SetConsoleCtrlHandler(ProbeCtrlHandler, FALSE);
    UConsoleUtils_Finalize();
    gProbeSeen.Reset();  // no handler can signal it any more
    if (allocated) FreeConsole();
    if (!sent) GTEST_SKIP() << "no console to send the event to (error " << err << ")";
    EXPECT_TRUE(seen) << "the control event never reached the handlers";
    EXPECT_TRUE(done) << "the handlers' thread did not end";
}
