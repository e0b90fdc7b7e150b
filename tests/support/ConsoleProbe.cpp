// A windowed program that logs two lines; its standard handles are none.
#include "UConsoleUtils.h"
#include "TestSupport.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);  // as a program started from the shell has
    std::vector<std::string> params = CmdLineParams();
    if (params.empty() || IsConsoleProcess()) return 2;
    try {
        SetLogFile(params[0]);
        ConsoleLog(testsupport::Cp1251(u8"Привет"));
        ConsoleLog("2");
        SetLogFile("");
    } catch (...) {
        return 1;
    }
    return 0;
}
