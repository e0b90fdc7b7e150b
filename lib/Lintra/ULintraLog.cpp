#include "ULintraLog.h"

#include "UConsoleUtils.h"
#include "UDateTimeUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"

#include <windows.h>

namespace {

// The process's executable, not the module holding this code: the logs belong to the
// application whichever of its modules created the factory.
std::string ExeLogFileName(const char* ext) { return ChangeFileExt(GetAppFileName(), ext); }

// Logging must never end a start-up: a disk that is full or a log file that vanished
// under us loses the line in the file, not the initialisation.
void LogQuietly(const std::string& text) {
    try {
        ConsoleLog(text);
    } catch (...) {}
}

// A line at the end of a log file that is no longer the current one, converted as
// ConsoleLog converts; only to a file that exists.
void AppendQuietly(const std::string& fileName, const std::string& text) {
    TFileHandle file(CreateFileA(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string bytes = StrToOem(text) + "\r\n";
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

std::string LintraDebugLogFileName() { return ExeLogFileName(".lintra.log"); }
std::string LintraErrorLogFileName() { return ExeLogFileName(".lintra.error.log"); }

void OpenLintraDebugLog() { SetLogFile(LintraDebugLogFileName()); }

void LintraLogTimed(const std::string& text) { LogQuietly(DateTimeToStrSep(':', '.', NowDateTime()) + ": " + text); }

void LintraLogLine(const std::string& text) { LogQuietly(text); }

void WriteLintraErrorLog(const std::string& message, bool toDebugLog) {
    const std::string line = "TLintraFactory.Init: " + message;
    SetLogFile(LintraErrorLogFileName());
    LogQuietly(line);
    if (toDebugLog) AppendQuietly(LintraDebugLogFileName(), DateTimeToStrSep(':', '.', NowDateTime()) + ": " + line);
}
