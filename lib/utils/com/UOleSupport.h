// Start-up and shut-down of the platform units a module relies on: COM server support
// and OLE for the thread of the module's first call (browser-control hosting needs it).
#pragma once

#include "UUnits.h"

void ComServerSupport_Initialize();
void ComServerSupport_Finalize();
// Saves the floating-point control word and initialises OLE for the calling thread (the
// thread of the module's first call).
void BrowserSupport_Initialize();
// Restores the control word; uninitialises OLE when the start-up initialised it, on the
// thread that did (on another thread it would take a count that thread never gave).
void BrowserSupport_Finalize();

// Every module's first unit: the server object that the later units add their classes to.
inline constexpr TUnitEntry kComServerUnits[] = {
    {"COM server support", ComServerSupport_Initialize, ComServerSupport_Finalize},
};
// A module that hosts browser controls starts this right after the server.
inline constexpr TUnitEntry kBrowserSupportUnits[] = {
    {"browser-control support", BrowserSupport_Initialize, BrowserSupport_Finalize},
};
