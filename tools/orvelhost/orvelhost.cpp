// orvelhost: the host application of page scripts. It shows a main window and numbered
// slave windows, runs a page script with the global object `host`, and hands its main
// form to the page utility object the script creates (IMainForm).
#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UHostGreeter.h"
#include "UOleSupport.h"
#include "UScriptHost.h"
#include "ULintraUnits.h"

#include <shellapi.h>

#include <fstream>
#include <sstream>

namespace {

const wchar_t kUsage[] =
    L"Usage: orvelhost.exe [options] SCRIPT.js [ARGS...]\r\n"
    L"Runs a page script (JScript) in the host's windows.\r\n"
    L"  --slaves KINDS   slave windows 1..N, comma-separated kinds: html (an HTML page),\r\n"
    L"                   none (no document), text (a document that is not HTML);\r\n"
    L"                   default html,html,html\r\n"
    L"  --title TEXT     first title of the main window (default \"orvelhost\")\r\n"
    L"  --hold MS        keep the windows shown MS milliseconds after the script\r\n"
    L"  --no-factory     do not create the component factory at start-up: the first\r\n"
    L"                   module that asks for it creates it\r\n"
    L"  --help, /?       this text\r\n"
    L"  -debug, -full-check, -no-check-crc, -no-splash, -show-splash\r\n"
    L"                   switches of the factory's start-up (also after the script)\r\n"
    L"The script sees the object `host`: host.MainForm, host.Echo(text), host.Arguments(i),\r\n"
    L"host.ArgumentCount, host.Title, host.ClosedSlaves, host.WindowTitle,\r\n"
    L"host.ScriptFullName, host.Quit([code]), host.CreateObject(classPath) (an object made\r\n"
    L"by the component factory from the application's registry).\r\n"
    L"Exit code: 0 when the script ran to its end (or host.Quit's code), 1 on an error,\r\n"
    L"2 on a usage error.\r\n";

const TUnitEntry kHostUnits[] = {
    {"UHostGreeter", UHostGreeter_Initialize, nullptr},
};

// The executable's units: its COM server support with the classes of its own type
// library, then the factory's; the published factory is given back at shut-down, before
// the server goes.
const TUnitList kUnits[] = {kComServerUnits, kHostUnits, kLintraUnits};

// host.CreateObject: by class path through the process's factory.
ComRef<IDispatch> CreateByClassPath(const std::string& classPath) {
    // The reference is local to the call, so each host.CreateObject fetches the factory anew and
    // holds no lasting reference to it in this function.
    ComRef<ILintraFactory> factory = LintraFactory();
    ComRef<IUnknown> object;
    BStr path(AnsiToWide(classPath));
    // A failure code raises here, so the request for IDispatch below is made only after the
    // factory reported success; an object without IDispatch raises there instead.
    OleCheck(factory->CreateObject(path.Get(), object.Put()));
    return QueryOrRaise<IDispatch>(object);
}

// The initial values are the defaults shown in the usage text. An option given twice keeps its
// last value, since parsing simply overwrites the field.
struct TOptions {
    std::vector<TSlaveKind> Slaves{TSlaveKind::Html, TSlaveKind::Html, TSlaveKind::Html};
    std::wstring Title = L"orvelhost";
    DWORD HoldMs = 0;
    bool NoFactory = false;
    std::wstring Script;
    std::vector<std::wstring> Arguments;
    bool Help = false;
};

// Not derived from std::exception, so the handlers in Run and around it in main would let it pass;
// only the one around ParseCommandLine takes it.
struct EUsage {
    std::wstring Text;
};

// Kinds keep the order of the list: "html,none" gives two entries, the first for html. An unknown
// word raises at once, before the check for a trailing comma.
std::vector<TSlaveKind> ParseSlaves(const std::wstring& list) {
    std::vector<TSlaveKind> kinds;
    std::wstring word;
    std::wstringstream in(list);
    while (std::getline(in, word, L',')) {
        TSlaveKind kind;
        if (!ParseSlaveKind(WideToAnsi(word), kind))
            throw EUsage{L"unknown slave window kind \"" + word + L"\" (html, none or text)"};
        kinds.push_back(kind);
    }
    // getline yields no word for an empty list or after a final comma, so the loop alone would
    // accept "html," as one window.
    if (list.empty() || (!list.empty() && list.back() == L','))
        throw EUsage{L"--slaves needs a list of kinds such as html,none,text"};
    return kinds;
}

// The factory's start-up switches ("-debug", ...), in any letter case.
bool IsFactorySwitch(const std::wstring& arg) {
    // The whole argument must match: "-DEBUG" does, "-debug=1" does not and ends as an unknown
    // option.
    for (const wchar_t* sw : {L"-debug", L"-full-check", L"-no-check-crc", L"-no-splash", L"-show-splash"})
        if (_wcsicmp(arg.c_str(), sw) == 0) return true;
    return false;
}

// Options end at the first argument that is not one; the rest belongs to the script. "--hold 500
// page.js --title x" gives HoldMs 500, Script "page.js" and the arguments "--title" and "x". A
// help switch returns at once, so no script is required and later arguments go unchecked.
TOptions ParseCommandLine(int argc, wchar_t** argv) {
    TOptions o;
    int i = 1;
    for (; i < argc; ++i) {
        std::wstring a = argv[i];
        // The usual question of a Windows program, never a script's name.
        if (a == L"/?") {
            o.Help = true;
            return o;
        }
        // A lone "-" is too short to be an option and is taken as the script's name.
        if (a.size() < 2 || a[0] != L'-') break;
        std::wstring name = a, value;
        bool inlineValue = false;
        // Only double-dash options split, at the first "=": "--title=a=b" has the value "a=b".
        size_t eq = a.find(L'=');
        if (a.compare(0, 2, L"--") == 0 && eq != std::wstring::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        // Taking the next argument advances the loop's own index, so the value isn't parsed again
        // as an option. It is taken even when it starts with a dash; "--title=" counts as a given,
        // empty value.
        auto needValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw EUsage{name + L" needs a value"};
            return std::wstring(argv[++i]);
        };
        if (name == L"--help" || name == L"-h" || name == L"-?") {
            o.Help = true;
            return o;
        } else if (name == L"--slaves") {
            o.Slaves = ParseSlaves(needValue());
        } else if (name == L"--title") {
            o.Title = needValue();
        } else if (name == L"--hold") {
            std::wstring v = needValue();
            wchar_t* end = nullptr;
            // For an empty value wcstoul isn't called and end stays null, so the test below must
            // check for emptiness before reading *end. "500ms" stops at "m" and is refused; an
            // overflowing number comes back as ULONG_MAX and fails the upper limit.
            unsigned long ms = v.empty() ? 0 : wcstoul(v.c_str(), &end, 10);
            if (v.empty() || *end || ms > 3600000) throw EUsage{L"--hold needs milliseconds (0..3600000)"};
            o.HoldMs = static_cast<DWORD>(ms);
        } else if (name == L"--no-factory") {
            o.NoFactory = true;
        } else if (IsFactorySwitch(name)) {
            // The factory reads its switches from the command line itself.
        } else if (name == L"--") {
            // break skips the loop's increment, so "--" is stepped over here. This lets a script's
            // name begin with a dash, as in "-- -page.js".
            ++i;
            break;
        } else {
            throw EUsage{L"unknown option " + name};
        }
    }
    if (i >= argc) throw EUsage{L"no script given"};
    o.Script = argv[i++];
    for (; i < argc; ++i) o.Arguments.push_back(argv[i]);
    return o;
}

// An empty file succeeds with empty bytes. After a failed read, bytes may hold the part already
// read, so the result must be checked first.
bool ReadWholeFile(const std::wstring& name, std::string& bytes) {
    TFileHandle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    bytes.clear();
    char buf[65536];
    DWORD got = 0;
    // Zero bytes with success means the end of the file: 70000 bytes arrive as 65536, 4464 and
    // then 0.
    bool ok = true;
    while ((ok = ReadFile(h.Get(), buf, sizeof buf, &got, nullptr) != FALSE) && got) bytes.append(buf, got);
    return ok;
}

int Run(const TOptions& o) {
    std::wstring script = ExpandFileNameW(o.Script);
    DWORD attrs = GetFileAttributesW(script.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        WriteTextLine(STD_ERROR_HANDLE, L"orvelhost: script file not found: " + script);
        return 2;
    }
    std::string bytes;
    if (!ReadWholeFile(script, bytes)) {
        WriteTextLine(STD_ERROR_HANDLE,
                      L"orvelhost: cannot read " + script + L": " + AnsiToWide(SysErrorMessage(GetLastError())));
        return 2;
    }

    // The application creates the process's factory from its bootstrap XML when it has
    // one; the page utility library then finds and shares it.
    try {
        if (!o.NoFactory && FileExistsA(GetLintraXmlFileName())) LintraFactory();
    } catch (const std::exception& e) {
        WriteTextLine(STD_ERROR_HANDLE, L"orvelhost: " + AnsiToWide(e.what()));
        return 1;
    }

    TScriptOutcome outcome;
    {
        ComRef<THostMainForm> form(new THostMainForm(WideToAnsi(o.Title), o.Slaves));
        // Without a display the form lives without windows and the script still runs.
        static_cast<void>(form->CreateWindows());
        TScriptJob job;
        job.FileName = script;
        job.Text = DecodeScriptText(bytes);
        job.Arguments = o.Arguments;
        job.MainForm = ComRef<IDispatch>(static_cast<IDispatch*>(form.Get()));
        job.Form = form.Get();
        job.CreateObject = &CreateByClassPath;
        outcome = RunScript(job);
        if (o.HoldMs) form->Hold(o.HoldMs);
    }
    if (outcome.Failed) {
        WriteTextLine(STD_ERROR_HANDLE, outcome.Message);
        return 1;
    }
    return outcome.ExitCode;
}

}  // namespace

int main() {
    int argc = 0;
    // Plain main receives narrow arguments; splitting the wide command line keeps characters
    // outside the ANSI code page.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    TLocalMem argvOwner(argv);
    TOptions options;
    try {
        options = ParseCommandLine(argc, argv);
    } catch (const EUsage& e) {
        WriteTextLine(STD_ERROR_HANDLE, L"orvelhost: " + e.Text + L"\r\nTry orvelhost.exe --help.");
        return 2;
    }
    // The options hold their own string copies, so the argument array is no longer needed.
    argvOwner.Reset();
    if (options.Help) {
        std::wstring text = kUsage;
        // Drops the closing "\r\n", because WriteTextLine is given a line without its end; kUsage
        // must therefore keep ending in that pair.
        text.resize(text.size() - 2);
        WriteTextLine(STD_OUTPUT_HANDLE, text);
        return 0;
    }

    // The result is kept because CoUninitialize must balance only a successful call; S_FALSE, for
    // COM already initialised on the thread, counts as one.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int code = 1;
    try {
        // Inside the try so that a unit failing to start is reported like an error from Run, and
        // FinalizeUnits still follows.
        InitializeUnits(kUnits);
        code = Run(options);
    } catch (const std::exception& e) {
        WriteTextLine(STD_ERROR_HANDLE, L"orvelhost: " + AnsiToWide(e.what()));
        code = 1;
    }
    // The factory goes back before COM unloads the libraries that may hold its code.
    FinalizeUnits();
    if (SUCCEEDED(hr)) CoUninitialize();
    return code;
}
