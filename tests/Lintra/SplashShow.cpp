// Shows the splash window for a screenshot: "progress" (a short message and progress
// 3 of 8) or "wide" (a message wider than the label). Prints the window's place and
// the label's text, holds the window for the given milliseconds, then clears it.
//   splash_show.exe progress|wide HOLD_MS
#include "USplashForm.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: splash_show progress|wide HOLD_MS\n");
        return 2;
    }
    USplashForm_Initialize();
    // The pointer away from the window: over it, the hint would cover the label.
    SetCursorPos(0, 0);
    const bool wide = std::strcmp(argv[1], "wide") == 0;
    if (wide)
        TSplashForm::Display("Восстанавливаем C:\\Program Files\\Tavrix\\bin\\components\\reports.dll из дистрибутива");
    else
        TSplashForm::Display("Проверка файлов", 3, 8);
    HWND form = FindWindowA(kSplashFormClassName, kSplashFormCaption);
    if (!form) {
        std::printf("no splash window\n");
        return 1;
    }
    RECT r;
    GetWindowRect(form, &r);
    char label[512] = "";
    GetWindowTextA(FindWindowExA(form, nullptr, "Static", nullptr), label, sizeof label);
    std::printf("shown %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::printf("label %s\n", label);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    TSplashForm::Clear();
    std::printf("cleared %d\n", IsWindowVisible(form) ? 0 : 1);
    USplashForm_Finalize();
    return 0;
}
