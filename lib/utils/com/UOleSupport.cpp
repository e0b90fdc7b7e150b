#include "UOleSupport.h"

#include "UComServer.h"
#include "UHandle.h"

#include <float.h>
#include <ole2.h>

namespace {
unsigned gSavedControlWord = 0;
bool gOleInitialized = false;
DWORD gOleThread = 0;  // the thread whose OLE the start-up initialised

// Kept loaded while the units run; made on first use, not by a static initialiser, and
// never destroyed at process exit: a library must not be freed from inside the
// loader's shut-down. The units' shut-down gives it back.
TModuleHandle& OleAut() {
    static TModuleHandle* module = new TModuleHandle;
    return *module;
}

}  // namespace

void ComServerSupport_Initialize() {
    OleAut().Reset(LoadLibraryA("oleaut32.dll"));
    TComServer::Create();
}

void ComServerSupport_Finalize() {
    TComServer::Destroy();
    OleAut().Reset();
}

void BrowserSupport_Initialize() {
    gSavedControlWord = _controlfp(0, 0);
    HRESULT hr = OleInitialize(nullptr);
    // S_FALSE: already initialised on this thread, still one count to give back.
    gOleInitialized = hr == S_OK || hr == S_FALSE;
    gOleThread = GetCurrentThreadId();
}

void BrowserSupport_Finalize() {
    _controlfp(gSavedControlWord, _MCW_EM | _MCW_RC | _MCW_PC);
    if (gOleInitialized && gOleThread == GetCurrentThreadId()) OleUninitialize();
    gOleInitialized = false;
}
