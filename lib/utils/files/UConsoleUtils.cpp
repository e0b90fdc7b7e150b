/*
 * Sends diagnostic text to a standard stream and the log file, and reads switches from the command
 * line. ConsoleWrite chooses the handle and line breaks, then WriteText delivers the same bytes to
 * both places. The handle and saved colours are shared with the control handler, which can restore
 * them during a coloured write. Switch lookups parse the command line afresh on each call, unless
 * the caller passes its own parameters.
 */
#include "UConsoleUtils.h"

#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"
#include "USysUtils.h"

namespace {

// Process-wide log and console state (used from the thread that starts the factory).
std::string gLogFileName;
HANDLE gCurOutHandle = INVALID_HANDLE_VALUE;
WORD gSavedAttributes = 0;
volatile bool gColorChanged = false;

// Made on first use, not by a static initialiser.
TFileHandle& LogFile() {
    static TFileHandle file;
    return file;
}

// A failed write to the stream is ignored, but a failed or short write to the log raises.
void WriteText(const std::string& text) {
    DWORD written = 0;
    if (gCurOutHandle != INVALID_HANDLE_VALUE && gCurOutHandle != nullptr)
        WriteFile(gCurOutHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (LogFile()) {
        if (!WriteFile(LogFile().Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size())
            RaiseLastOSError();
    }
}

// Puts the console's colours back when an event arrives in the middle of a coloured
// write; the event counts as handled.
BOOL WINAPI ConsoleCtrlHandler(DWORD) {
    if (gColorChanged) SetConsoleTextAttribute(gCurOutHandle, gSavedAttributes);
    // TRUE ends the handler chain, so Ctrl+C does not reach the default handler that would end the
    // process.
    return TRUE;
}

}  // namespace

void SetLogFile(const std::string& fileName) {
    gLogFileName = fileName;
    LogFile().Reset();
    if (fileName.empty()) return;
    gLogFileName = ExpandFileName(fileName);
    // The name stays set even when the creation fails, so GetLogFileName does not prove that a log
    // is open.
    LogFile().Reset(CreateFileA(gLogFileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string GetLogFileName() { return gLogFileName; }

void ConsoleWrite(const std::string& text, int stream, bool newLineAfter, bool newLineBefore, WORD attributes) {
    gCurOutHandle = GetStdHandle(stream == 0 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    std::string out = text;
    if (gCurOutHandle == INVALID_HANDLE_VALUE || gCurOutHandle == nullptr) {
        // Having no stream is an error only for a console program; a windowed one normally has
        // none.
        if (IsConsoleProcess()) RaiseLastOSError();
        // No console: only the log file receives the line, still as a line.
        if (newLineAfter) out += "\r\n";
        WriteText(out);
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The query fails when output is redirected to a file or pipe, so no leading break is added
    // there and, below, no colours are set.
    if (newLineBefore && GetConsoleScreenBufferInfo(gCurOutHandle, &info) && info.dwCursorPosition.X != 0)
        out = "\r\n" + out;
    if (newLineAfter) out += "\r\n";
    if (attributes != 0 && GetConsoleScreenBufferInfo(gCurOutHandle, &info)) {
        // Saved before the flag is raised, because the handler restores this value as soon as it
        // sees the flag.
        gSavedAttributes = info.wAttributes;
        SetConsoleTextAttribute(gCurOutHandle, attributes);
        gColorChanged = true;
        try {
            WriteText(out);
        } catch (...) {
            // WriteText can raise on a log failure; without this the console would keep the
            // temporary colours.
            SetConsoleTextAttribute(gCurOutHandle, gSavedAttributes);
            gColorChanged = false;
            throw;
        }
        SetConsoleTextAttribute(gCurOutHandle, gSavedAttributes);
        gColorChanged = false;
    } else {
        WriteText(out);
    }
}

// The conversion comes before the split to stream and log, so the log file receives OEM text too.
void ConsoleLog(const std::string& text) { ConsoleWrite(StrToOem(text), 1, true, false, 0); }

std::vector<std::string> ParseCmdLineParams(const std::string& commandLine) {
    std::vector<std::string> params;
    size_t i = 0;
    const size_t n = commandLine.size();
    bool first = true;
    // The cast to unsigned char keeps ANSI letters above 127 from counting as negative and so as
    // blanks.
    for (;;) {
        while (i < n && static_cast<unsigned char>(commandLine[i]) <= ' ') ++i;
        if (i >= n) break;
        std::string p;
        bool quoted = false;
        // Quotes may open inside a word: a"b c"d gives ab cd, and "" gives an empty parameter. An
        // unclosed quote runs to the end of the line.
        for (; i < n && (quoted || static_cast<unsigned char>(commandLine[i]) > ' '); ++i) {
            if (commandLine[i] == '"')
                quoted = !quoted;
            else
                p += commandLine[i];
        }
        // The program name goes through the same quote rules, so a quoted path with blanks is
        // dropped as one piece.
        if (!first) params.push_back(p);
        first = false;
    }
    return params;
}

std::vector<std::string> CmdLineParams() { return ParseCmdLineParams(GetCommandLineA()); }

bool GetCmdLineSwitchValue(const std::vector<std::string>& params, const std::string& sw, bool withValue,
                           std::string& value) {
    value.clear();
    for (size_t i = 0; i < params.size(); ++i) {
        if (!SameTextAscii(params[i], sw)) continue;
        // The first match decides, and the next parameter is taken as it is, even if it looks like
        // a switch: -a -b gives -b as the value of -a.
        if (withValue && i + 1 < params.size()) value = params[i + 1];
        return true;
    }
    return false;
}

bool GetCmdLineSwitchValue(const std::string& sw, bool withValue, std::string& value) {
    return GetCmdLineSwitchValue(CmdLineParams(), sw, withValue, value);
}

bool HasCmdLineSwitch(const std::string& sw) {
    std::string value;
    return GetCmdLineSwitchValue(sw, false, value);
}

bool IsConsoleProcess() {
    // A null name gives the executable's module even when this code runs in a DLL; its headers are
    // read from the loaded image, with e_lfanew as the offset to the NT headers.
    auto base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

void UConsoleUtils_Initialize() { SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE); }

void UConsoleUtils_Finalize() {
    SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
    // The empty name closes the log and clears the stored name; later writes go to the stream
    // alone.
    SetLogFile(std::string());
}
