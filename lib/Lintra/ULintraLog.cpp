#include "ULintraLog.h"

#include "UConsoleUtils.h"
#include "UDateTimeUtils.h"
#include "UFileUtils.h"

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

}  // namespace

std::string LintraDebugLogFileName() { return ExeLogFileName(".lintra.log"); }
std::string LintraErrorLogFileName() { return ExeLogFileName(".lintra.error.log"); }

void OpenLintraDebugLog() { SetLogFile(LintraDebugLogFileName()); }

void LintraLogTimed(const std::string& text) { LogQuietly(DateTimeToStrSep(':', '.', NowDateTime()) + ": " + text); }

void LintraLogLine(const std::string& text) { LogQuietly(text); }

void WriteLintraErrorLog(const std::string& message) {
    SetLogFile(LintraErrorLogFileName());
    LogQuietly("TLintraFactory.Init: " + message);
}
