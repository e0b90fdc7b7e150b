// Console and log-file output of diagnostic lines, and command-line switches. Lines
// reach the process's standard stream when it has one and the current log file when
// one is open; ConsoleLog converts them to the console's OEM code page first.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// Makes fileName (made a full path) the current log file, created anew; empty closes it.
// A file that cannot be created leaves logging to the console only, without an error.
void SetLogFile(const std::string& fileName);
std::string GetLogFileName();

// stream: 0 standard error, 1 standard output. newLineBefore only when the console's
// cursor is away from the first column; attributes 0 keeps the console's colours.
void ConsoleWrite(const std::string& text, int stream, bool newLineAfter, bool newLineBefore, WORD attributes);
// text (ANSI) in the OEM code page on standard output, with a new line after.
void ConsoleLog(const std::string& text);

// The process's command-line parameters after the program name.
std::vector<std::string> CmdLineParams();
// Parameters of a command line (the program name first, not among them): blanks
// separate, double quotes group and are dropped.
std::vector<std::string> ParseCmdLineParams(const std::string& commandLine);
// A parameter equal to sw (ASCII case ignored; sw includes its "-"). With withValue,
// value is the parameter after it (empty when sw is the last one).
bool GetCmdLineSwitchValue(const std::vector<std::string>& params, const std::string& sw, bool withValue,
                           std::string& value);
bool GetCmdLineSwitchValue(const std::string& sw, bool withValue, std::string& value);
bool HasCmdLineSwitch(const std::string& sw);

// Whether the executable is a console program.
bool IsConsoleProcess();

// Start-up installs the console control handler; shut-down closes the log file.
void UConsoleUtils_Initialize();
void UConsoleUtils_Finalize();
