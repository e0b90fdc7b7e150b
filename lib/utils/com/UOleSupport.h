// Start-up and shut-down of the platform units a module relies on: COM server support
// and OLE for the loading thread (browser-control hosting needs it).
#pragma once

void ComServerSupport_Initialize();
void ComServerSupport_Finalize();
// Saves the floating-point control word and initialises OLE for the loading thread.
void BrowserSupport_Initialize();
// Restores the control word; uninitialises OLE when the start-up initialised it.
void BrowserSupport_Finalize();
