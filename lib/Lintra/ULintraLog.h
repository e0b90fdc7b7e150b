// The factory's log files beside the host executable: the debug log "<exe>.lintra.log"
// (start-up with "-debug") and the error log "<exe>.lintra.error.log" (a failed
// start-up). Every line goes through ConsoleLog: standard output when the process has
// one, and the current log file while one is open. A log file that cannot be created
// leaves the lines on standard output only; nothing here fails because of a log file.
#pragma once

#include <string>

// "<exe>.lintra.log" and "<exe>.lintra.error.log": the process's executable path with
// its extension replaced.
std::string LintraDebugLogFileName();
std::string LintraErrorLogFileName();

// Makes the debug log the current log file, truncated.
void OpenLintraDebugLog();
// timestamp + ": " + text, e.g. LintraLogTimed("TLintraFactory.Init: started"). The
// timestamp is the local date and time with "." between the date parts and ":"
// between the time parts (19.12.2026 12:51:45 under a Russian locale).
void LintraLogTimed(const std::string& text);
// text as it is (the shared-path copy lines, written with or without "-debug").
void LintraLogLine(const std::string& text);
// Makes the error log the current log file, truncated, and writes the one line
// "TLintraFactory.Init: " + message. With toDebugLog the debug log (when there is one)
// ends with the same line, timestamped; standard output gets it once.
void WriteLintraErrorLog(const std::string& message, bool toDebugLog = false);
