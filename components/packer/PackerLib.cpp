// PackerLib.dll: the packer component's unit table, entry point and COM exports.
#include "UComModule.h"
#include "UOleSupport.h"
#include "UPacker.h"

namespace {

const TUnitEntry kUnits[] = {
    {"COM server support", ComServerSupport_Initialize, ComServerSupport_Finalize},
    {"UPacker", UPacker_Initialize, nullptr},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    return ComModuleDllMain(reason, reserved, kUnits, sizeof kUnits / sizeof kUnits[0]);
}

ORVEL_COM_SERVER_EXPORTS()
