// The factory layer's units, in start-up order: the splash switches, the factory's
// container holders, and the access unit (which in an executable gives the published
// factory back at shut-down).
#pragma once

#include "LintraLib_TLB_PREPARED.h"
#include "ULintraContainers.h"
#include "USplashForm.h"
#include "UUnits.h"

inline constexpr TUnitEntry kLintraUnits[] = {
    {"USplashForm", USplashForm_Initialize, USplashForm_Finalize},
    {"ULintra", nullptr, ReleaseLintraContainerHolders},
    {"LintraLib_TLB_PREPARED", LintraLib_Initialize, LintraLib_FinalizeModule},
};
