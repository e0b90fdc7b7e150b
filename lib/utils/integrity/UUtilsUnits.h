// The units of lib/utils with start-up or shut-down work, in the order a module's table
// joins them (after COM server support, UOleSupport.h, and the containers' units).
#pragma once

#include "UCRC32Calc.h"
#include "UConsoleUtils.h"
#include "UFileVer.h"
#include "UUnits.h"

inline constexpr TUnitEntry kUtilsUnits[] = {
    {"UFileVer", nullptr, UFileVer_Finalize},
    {"UCRC32Calc", UCRC32Calc_Initialize, nullptr},
    {"UConsoleUtils", UConsoleUtils_Initialize, UConsoleUtils_Finalize},
};
