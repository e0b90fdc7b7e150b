#include "UAnsiCase.h"

#include <windows.h>

std::string AnsiUpperCase(const std::string& text) {
    std::string up = text;
    if (!up.empty()) CharUpperBuffA(&up[0], static_cast<DWORD>(up.size()));
    return up;
}

std::string AnsiLowerCase(const std::string& text) {
    std::string low = text;
    if (!low.empty()) CharLowerBuffA(&low[0], static_cast<DWORD>(low.size()));
    return low;
}
