// Page scripts in the host: JScript through the system's script engine, with one global
// object `host` that gives the script the main form, output and its arguments.
#pragma once

#include "UHostForm.h"

#include <functional>
#include <string>
#include <vector>

// One line of text to a standard handle: in the console's code page when the handle is
// a console, else in the OEM code page.
void WriteTextLine(DWORD stdHandle, const std::wstring& text);

struct TScriptOutcome {
    bool Failed = false;   // the script ended with an error
    std::wstring Message;  // the error as shown to the user
    int ExitCode = 0;      // host.Quit's code when the script asked for one
};

struct TScriptJob {
    std::wstring FileName;  // full path, as host.ScriptFullName gives it
    std::wstring Text;
    std::vector<std::wstring> Arguments;
    ComRef<IDispatch> MainForm;  // the form object (answers IMainForm)
    THostMainForm* Form = nullptr;
    // host.CreateObject(classPath): an object made by the process's component factory;
    // raises with the factory's message.
    std::function<ComRef<IDispatch>(const std::string& classPath)> CreateObject;
};

// Runs the script to its end (or to host.Quit) on the calling thread, which has COM
// initialised as an apartment.
TScriptOutcome RunScript(const TScriptJob& job);

// Script text from file bytes: UTF-16 or UTF-8 with their byte-order marks, else the
// ANSI code page (as the system's script host reads scripts).
std::wstring DecodeScriptText(const std::string& bytes);
